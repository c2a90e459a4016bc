#include "engine/presence/screen_environment_request_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

class ScreenEnvironmentRequestLoopTest : public ::testing::Test {
protected:
  ScreenEnvironmentRequestLoopTest() {
    loop_->request = [this](const Uuid& peer) { asked_.push_back({clock_.now(), peer}); };
  }

  struct Asked {
    double at;
    Uuid peer;
    bool operator==(const Asked&) const = default;
  };

  ManualScheduler clock_{50};
  std::shared_ptr<ScreenEnvironmentRequestLoop> loop_ = ScreenEnvironmentRequestLoop::make(clock_, 1);
  std::vector<Asked> asked_;
  const Uuid a_ = Uuid::random();
  const Uuid b_ = Uuid::random();
};

TEST_F(ScreenEnvironmentRequestLoopTest, ANewTargetIsAskedAtOnceThenEverySecondAndTheSameTargetKeepsThePhase) {
  loop_->setTarget(a_);
  clock_.advance(1.5);
  loop_->setTarget(a_);
  clock_.advance(1);
  EXPECT_EQ(asked_, (std::vector<Asked>{{50, a_}, {51, a_}, {52, a_}}));
}

TEST_F(ScreenEnvironmentRequestLoopTest, SwitchingTargetsNeverAsksTheOldOneAgain) {
  loop_->setTarget(a_);
  clock_.advance(0.5);
  loop_->setTarget(b_);
  clock_.advance(2);
  EXPECT_EQ(asked_, (std::vector<Asked>{{50, a_}, {50.5, b_}, {51.5, b_}, {52.5, b_}}));
}

TEST_F(ScreenEnvironmentRequestLoopTest, NoTargetStopsAskingAndAMissingRequestKeepsTheTimer) {
  loop_->setTarget(a_);
  loop_->setTarget(std::nullopt);
  loop_->setTarget(std::nullopt);
  clock_.advance(3);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(clock_.pendingCount(), 0u);

  loop_->request = nullptr;
  loop_->setTarget(b_);
  clock_.advance(2);
  EXPECT_EQ(clock_.pendingCount(), 1u);
  loop_->request = [this](const Uuid& peer) { asked_.push_back({clock_.now(), peer}); };
  clock_.advance(1);
  EXPECT_EQ(asked_.back(), (Asked{56, b_}));
}

TEST_F(ScreenEnvironmentRequestLoopTest, ADestroyedLoopAsksNothing) {
  loop_->setTarget(a_);
  loop_.reset();
  clock_.advance(5);
  EXPECT_EQ(asked_.size(), 1u);
}

}  // namespace
}  // namespace quandrel
