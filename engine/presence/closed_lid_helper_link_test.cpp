#include "engine/presence/closed_lid_helper_link.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"

// The closed-lid client on the platform's power helper link (the fake
// platform, its queue decorator and the main queue), as the program runs it.

namespace quandrel {
namespace {

using Status = ClosedLidKeepAwake::Status;
using LinkRegistration = platform::PowerHelperLink::Registration;

class ClosedLidHelperLinkTest : public ::testing::Test {
protected:
  std::shared_ptr<ClosedLidKeepAwake> make() {
    auto made = platform_.createPowerHelperLink(queue_);
    EXPECT_TRUE(made);
    auto client = ClosedLidKeepAwake::make(closedLidLink(std::move(*made)), clock_);
    queue_.drain();
    return client;
  }
  platform::FakePowerHelperLink& helper() { return platform_.powerHelperLink(); }

  platform::FakePlatform platform_;
  DrainableMainQueue queue_;
  ManualScheduler clock_{0};
};

TEST_F(ClosedLidHelperLinkTest, ALeaseIsGrantedAndABrokenConnectionIsReleasedAndClosed) {
  auto client = make();
  client->configure(true, false);
  ASSERT_EQ(helper().waitingCount(), 1u);
  helper().answer(true);
  EXPECT_EQ(client->status(), Status::off) << "the reply arrives through the queue";
  queue_.drain();
  EXPECT_EQ(client->status(), Status::active);

  ASSERT_TRUE(helper().invalidate(0));
  queue_.drain();
  EXPECT_EQ(client->status(), Status::unavailable);
  clock_.advance(ClosedLidKeepAwake::kInvalidationDelay);
  queue_.drain();
  EXPECT_EQ(helper().openConnectionCount(), 0u);

  // The next renewal opens a new connection.
  helper().answerAtOnce(true);
  clock_.advance(ClosedLidKeepAwake::kRefreshInterval);
  queue_.drain();
  EXPECT_EQ(helper().connectionCount(), 2u);
  EXPECT_EQ(client->status(), Status::active);
}

TEST_F(ClosedLidHelperLinkTest, AFailedRequestFailsTheConnection) {
  auto client = make();
  client->configure(true, false);
  helper().answer(std::nullopt);
  queue_.drain();
  EXPECT_EQ(client->status(), Status::unavailable);
  // The release request went to the failed connection.
  ASSERT_EQ(helper().requests().size(), 2u);
  EXPECT_FALSE(helper().requests()[1].enabled);
}

TEST_F(ClosedLidHelperLinkTest, EachRegistrationReachesTheClient) {
  struct Case {
    LinkRegistration registration;
    ClosedLidKeepAwake::Registration seen;
    Status status;
  };
  const Case cases[] = {
      {LinkRegistration::enabled, ClosedLidKeepAwake::enabled, Status::off},
      {LinkRegistration::notRegistered, ClosedLidKeepAwake::notRegistered, Status::approval},
      {LinkRegistration::requiresApproval, ClosedLidKeepAwake::requiresApproval, Status::approval},
      {LinkRegistration::notFound, ClosedLidKeepAwake::notFound, Status::approval},
  };
  for (const auto& c : cases) {
    helper().setRegistration(c.registration);
    auto client = make();
    EXPECT_EQ(client->registrationStatus(), c.seen);
    EXPECT_EQ(client->status(), c.status);
  }
}

TEST_F(ClosedLidHelperLinkTest, ApprovalOnASystemWithoutAnApprovalPlace) {
  // Not installed: registering cannot help.
  helper().setRegistration(LinkRegistration::notRegistered);
  helper().setInstalled(false);
  auto client = make();
  client->approve();
  EXPECT_EQ(client->status(), Status::unavailable);
  EXPECT_EQ(helper().registerCount(), 0);

  // Masked: the person is pointed at the (logged) approval place.
  helper().setRegistration(LinkRegistration::requiresApproval);
  helper().setInstalled(true);
  client->approve();
  EXPECT_EQ(helper().approvalSettingsCount(), 1);
  EXPECT_EQ(client->status(), Status::approval);
}

TEST_F(ClosedLidHelperLinkTest, WithoutSupportOrWithoutALinkTheStatusIsUnsupported) {
  helper().setSupported(false);
  auto client = make();
  client->configure(true, true);
  EXPECT_EQ(client->status(), Status::unsupported);
  EXPECT_EQ(helper().connectionCount(), 0u);

  auto linkless = ClosedLidKeepAwake::make(unsupportedClosedLidLink(), clock_);
  linkless->configure(true, true);
  linkless->approve();
  EXPECT_EQ(linkless->status(), Status::unsupported);
}

}  // namespace
}  // namespace quandrel
