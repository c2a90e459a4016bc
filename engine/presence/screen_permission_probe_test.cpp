#include "engine/presence/screen_permission_probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

using Result = ScreenPermissionProbe::Result;

class ScreenPermissionProbeTest : public ::testing::Test {
protected:
  ScreenPermissionProbeTest() {
    probe_ = ScreenPermissionProbe::make({
        .preflight = [this] { return preflight_; },
        .request = [this](std::function<void()> done) { requests_.push_back(std::move(done)); },
        .probe = [this](std::function<void(bool)> answer) { answers_.push_back(std::move(answer)); },
        .deadline =
            [this](std::function<void()> handler) -> std::function<void()> {
          auto item = clock_.after(ScreenPermissionProbe::kDeadline, std::move(handler));
          return [item] { item->cancel(); };
        },
    });
  }

  std::function<void(Result)> record() {
    return [this](Result result) { results_.push_back(result); };
  }

  ManualScheduler clock_{0};
  std::shared_ptr<ScreenPermissionProbe> probe_;
  bool preflight_ = true;
  std::vector<std::function<void()>> requests_;
  std::vector<std::function<void(bool)>> answers_;
  std::vector<Result> results_;
};

TEST_F(ScreenPermissionProbeTest, AnAnswerInTimeIsVerifiedAndALateDeadlineDoesNothing) {
  EXPECT_TRUE(probe_->begin(false, record()));
  EXPECT_FALSE(probe_->begin(false, record())) << "one probe at a time";
  EXPECT_TRUE(probe_->isPending());
  ASSERT_EQ(answers_.size(), 1u);
  answers_[0](true);
  clock_.advance(10);
  EXPECT_EQ(results_, std::vector<Result>{Result::verified(true)});
  EXPECT_FALSE(probe_->isPending());
}

TEST_F(ScreenPermissionProbeTest, NoAnswerWithinEightSecondsTimesOutAndTheLateAnswerIsIgnored) {
  probe_->begin(false, record());
  clock_.advance(7.9);
  EXPECT_TRUE(results_.empty());
  clock_.advance(0.1);
  answers_[0](true);
  EXPECT_EQ(results_, std::vector<Result>{Result::timedOut(true)});
}

TEST_F(ScreenPermissionProbeTest, ARefusedRequestIsVerifiedFalseAtOnceWithoutTheTest) {
  probe_->begin(true, record());
  EXPECT_TRUE(answers_.empty()) << "nothing before the request finished";
  preflight_ = false;
  requests_[0]();
  EXPECT_EQ(results_, std::vector<Result>{Result::verified(false)});
  EXPECT_TRUE(answers_.empty());
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

TEST_F(ScreenPermissionProbeTest, ACancelledProbeNeverCompletesAndANewOneMayStart) {
  probe_->begin(true, record());
  probe_->cancel();
  EXPECT_TRUE(probe_->begin(true, record()));
  requests_[0]();  // the first request finishing belongs to a cancelled probe
  EXPECT_TRUE(answers_.empty());
  requests_[1]();
  ASSERT_EQ(answers_.size(), 1u);
  answers_[0](false);
  EXPECT_EQ(results_, std::vector<Result>{Result::verified(false)});
}

TEST_F(ScreenPermissionProbeTest, ASynchronousAnswerCompletesBeforeBeginReturns) {
  auto probe = ScreenPermissionProbe::make({
      .preflight = [] { return true; },
      .request = [](std::function<void()> done) { done(); },
      .probe = [](std::function<void(bool)> answer) { answer(false); },
      .deadline = [this](std::function<void()> handler) -> std::function<void()> {
        auto item = clock_.after(ScreenPermissionProbe::kDeadline, std::move(handler));
        return [item] { item->cancel(); };
      },
  });
  EXPECT_TRUE(probe->begin(false, record()));
  EXPECT_EQ(results_, std::vector<Result>{Result::verified(false)});
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

TEST(ScreenPermissionProbeResult, SettingsMayOpenUnlessTheRequestItselfTimedOut) {
  EXPECT_FALSE(Result::timedOut(false).mayOpenSettings());
  EXPECT_TRUE(Result::timedOut(true).mayOpenSettings());
  EXPECT_TRUE(Result::verified(true).mayOpenSettings());
  EXPECT_TRUE(Result::verified(false).mayOpenSettings());
  for (int bits = 0; bits < 8; ++bits) {
    EXPECT_EQ(ScreenPermissionProbe::preservesVerifiedAccess(bits & 1, bits & 2, bits & 4), bits == 7);
  }
}

}  // namespace
}  // namespace quandrel
