#include "engine/presence/closed_lid_keep_awake.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

using Status = ClosedLidKeepAwake::Status;
using Registration = ClosedLidKeepAwake::Registration;

// The helper as the test plays it: every request waits for the test's answer.
struct HelperScript {
  struct Call {
    bool enabled;
    std::function<void(std::optional<bool>)> reply;
  };
  std::vector<Call> calls;
  int opened = 0;
  int closed = 0;
  std::vector<std::function<void()>> invalidations;
  // When set, the helper answers every call with it right after the call.
  std::optional<bool> answer;

  std::vector<bool> enables() const {
    std::vector<bool> out;
    for (const auto& call : calls) out.push_back(call.enabled);
    return out;
  }
};

class FakeConnection final : public ClosedLidKeepAwake::Connection {
public:
  FakeConnection(HelperScript& script, Scheduler& scheduler) : script_(script), scheduler_(scheduler) {}
  ~FakeConnection() override { ++script_.closed; }
  void setEnabled(bool enabled, std::function<void(std::optional<bool>)> reply) override {
    script_.calls.push_back({enabled, reply});
    if (script_.answer) scheduler_.after(0, [reply, answer = script_.answer] { reply(answer); });
  }

private:
  HelperScript& script_;
  Scheduler& scheduler_;
};

class ClosedLidKeepAwakeTest : public ::testing::Test {
protected:
  std::shared_ptr<ClosedLidKeepAwake> make(bool supported = true) {
    auto client = ClosedLidKeepAwake::make(
        {.supported = supported,
         .registration = [this] { return registration_; },
         .connect =
             [this](std::function<void()> invalidated) -> std::unique_ptr<ClosedLidKeepAwake::Connection> {
               ++script_.opened;
               script_.invalidations.push_back(std::move(invalidated));
               return std::make_unique<FakeConnection>(script_, clock_);
             },
         .helperInstalled = [this] { return installed_; },
         .registerHelper =
             [this] {
               ++registrations_;
               registration_ = registerResult_;
               return registerResult_ == Registration::enabled;
             },
         .openApprovalSettings = [this] { ++settingsOpened_; }},
        clock_);
    client->changed = [this] { ++changes_; };
    return client;
  }

  ManualScheduler clock_{0};
  HelperScript script_;
  Registration registration_ = Registration::enabled;
  Registration registerResult_ = Registration::enabled;
  bool installed_ = true;
  int registrations_ = 0;
  int settingsOpened_ = 0;
  int changes_ = 0;
};

TEST_F(ClosedLidKeepAwakeTest, AGrantedLeaseIsRenewedEveryFifteenSecondsWithOneRequestAtATime) {
  auto client = make();
  EXPECT_EQ(client->status(), Status::off);
  client->configure(true, false);
  client->configure(true, false);
  ASSERT_EQ(script_.calls.size(), 1u);
  client->refresh();
  EXPECT_EQ(script_.calls.size(), 1u) << "one request outstanding at most";
  script_.calls[0].reply(true);
  EXPECT_EQ(client->status(), Status::active);
  clock_.advance(15);
  ASSERT_EQ(script_.calls.size(), 2u);
  EXPECT_EQ(script_.opened, 1) << "the connection stays";
  script_.calls[1].reply(false);
  EXPECT_EQ(client->status(), Status::unavailable) << "a refusal";
  clock_.advance(15);
  EXPECT_EQ(script_.enables(), (std::vector<bool>{true, true, true}));
}

TEST_F(ClosedLidKeepAwakeTest, NoReplyWithinFiveSecondsDropsTheConnectionWithARelease) {
  auto client = make();
  client->configure(true, false);
  clock_.advance(5);
  EXPECT_EQ(client->status(), Status::unavailable);
  EXPECT_EQ(script_.enables(), (std::vector<bool>{true, false}));
  script_.calls[0].reply(true);  // late: ignored
  EXPECT_EQ(client->status(), Status::unavailable);
  clock_.advance(3);
  EXPECT_EQ(script_.closed, 1) << "the old connection is closed 3 s later";
  clock_.advance(7);  // the next refresh at 15 s opens a new one
  EXPECT_EQ(script_.opened, 2);
}

TEST_F(ClosedLidKeepAwakeTest, AWithdrawalWaitsOutTheGraceAndANewWishKeepsTheLease) {
  auto client = make();
  script_.answer = true;
  client->configure(true, false);
  clock_.runDue();
  client->configure(false, false);
  clock_.advance(30);
  client->configure(true, false);
  clock_.advance(60);
  for (bool enabled : script_.enables()) EXPECT_TRUE(enabled) << "no release was sent";
  EXPECT_TRUE(client->requested());

  client->configure(false, false);
  clock_.advance(59);
  EXPECT_TRUE(client->requested());
  clock_.advance(1);
  EXPECT_FALSE(client->requested());
  EXPECT_FALSE(script_.enables().back());
  EXPECT_EQ(client->status(), Status::off);
}

TEST_F(ClosedLidKeepAwakeTest, AnImmediateOrGracelessWithdrawalReleasesAtOnceAndAnUnwantedOneDoesNothing) {
  auto client = make();
  client->configure(false, false);
  EXPECT_EQ(clock_.pendingCount(), 0u) << "nothing wanted, nothing scheduled";
  client->configure(true, false);
  client->configure(false, true);
  EXPECT_FALSE(script_.enables().back());
  client->releaseGrace = 0;
  client->configure(true, false);
  client->configure(false, false);
  EXPECT_FALSE(client->requested());
}

TEST_F(ClosedLidKeepAwakeTest, AnUnapprovedHelperAsksForApprovalAndIsWatchedUntilEnabled) {
  registration_ = Registration::notRegistered;
  registerResult_ = Registration::requiresApproval;
  auto client = make();
  EXPECT_EQ(client->status(), Status::approval);
  EXPECT_TRUE(client->needsSetup());
  client->approve();
  EXPECT_EQ(registrations_, 1);
  EXPECT_EQ(settingsOpened_, 1);
  clock_.advance(10);
  EXPECT_EQ(client->status(), Status::approval);
  registration_ = Registration::enabled;
  const int changes = changes_;
  clock_.advance(2);
  EXPECT_EQ(client->status(), Status::off);
  EXPECT_TRUE(client->helperApproved());
  EXPECT_EQ(changes_, changes + 2) << "the status and the registration each announce";
  clock_.advance(600);
  EXPECT_EQ(clock_.pendingCount(), 0u) << "the watch stopped";
}

TEST_F(ClosedLidKeepAwakeTest, ApprovalFailsWhenTheHelperIsMissingAndIsSkippedWhenAlreadyEnabled) {
  auto client = make();
  client->approve();
  EXPECT_EQ(registrations_, 0);
  EXPECT_EQ(settingsOpened_, 0);
  EXPECT_EQ(clock_.pendingCount(), 0u);

  registration_ = Registration::notFound;
  installed_ = false;
  client->approve();
  EXPECT_EQ(client->status(), Status::unavailable);
  EXPECT_EQ(registrations_, 0);
}

TEST_F(ClosedLidKeepAwakeTest, ARegistrationChangeAloneAnnounces) {
  registration_ = Registration::notRegistered;
  auto client = make();
  const int changes = changes_;
  registration_ = Registration::requiresApproval;
  client->refresh();
  EXPECT_EQ(client->status(), Status::approval);
  EXPECT_EQ(changes_, changes + 1);
}

TEST_F(ClosedLidKeepAwakeTest, WithoutAServiceManagerProtectionIsUnsupported) {
  auto client = make(false);
  EXPECT_EQ(client->status(), Status::unsupported);
  client->configure(true, false);
  EXPECT_EQ(script_.opened, 0);
  client->approve();
  EXPECT_EQ(registrations_, 0);
}

TEST_F(ClosedLidKeepAwakeTest, ABrokenConnectionFailsOnlyWhileCurrent) {
  auto client = make();
  client->configure(true, false);
  script_.invalidations[0]();
  EXPECT_EQ(client->status(), Status::unavailable);
  clock_.advance(15);
  script_.invalidations[0]();  // the old connection again: ignored
  EXPECT_EQ(script_.opened, 2);
  script_.calls.back().reply(true);
  EXPECT_EQ(client->status(), Status::active);
}

TEST(ClosedLidKeepAwakeStatus, RawValues) {
  EXPECT_EQ(ClosedLidKeepAwake::rawValue(Status::unavailable), "unavailable");
  EXPECT_EQ(ClosedLidKeepAwake::fromRawValue("approval"), Status::approval);
  EXPECT_FALSE(ClosedLidKeepAwake::fromRawValue("Active").has_value());
}

}  // namespace
}  // namespace quandrel
