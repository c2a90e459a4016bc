#include "core/control_lease.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/core_test_support.h"

namespace quandrel {
namespace {

const Uuid kPeer = *Uuid::fromString("11111111-1111-4111-8111-111111111111");
const Uuid kOtherPeer = *Uuid::fromString("22222222-2222-4222-8222-222222222222");
const Uuid kLease = *Uuid::fromString("33333333-3333-4333-8333-333333333333");
const Uuid kOtherLease = *Uuid::fromString("44444444-4444-4444-8444-444444444444");

void expectIdle(const ControlLease& lease) {
  EXPECT_FALSE(lease.controller());
  EXPECT_FALSE(lease.leaseID());
  EXPECT_EQ(lease.deadline(), 0);
  EXPECT_TRUE(lease.ownership().pressed().empty());
}

TEST(ControlLease, DeadlineMovesWithEachAdmittedNumberInOrder) {
  ControlLease lease(0.75);
  ASSERT_TRUE(lease.begin(kPeer, kLease, true, 100));
  EXPECT_EQ(lease.controller(), kPeer);
  EXPECT_EQ(lease.leaseID(), kLease);
  EXPECT_EQ(lease.deadline(), 100.75);

  struct Step {
    const char* name;
    std::uint64_t sequence;
    double now;
    bool accepted;
    double deadlineAfter;
  };
  const Step steps[] = {
      {"first number is 1", 1, 100.5, true, 101.25},
      {"duplicate", 1, 100.6, false, 101.25},
      {"gap", 3, 100.6, false, 101.25},
      {"at the deadline", 2, 101.25, false, 101.25},
      {"just before the deadline", 2, 101.2, true, 101.95},
      {"earlier than the last admitted", 3, 101.1, false, 101.95},
      {"same instant as the last admitted", 3, 101.2, true, 101.95},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(lease.accept(kPeer, kLease, s.sequence, true, s.now), s.accepted);
    EXPECT_EQ(lease.deadline(), s.deadlineAfter);
  }
}

TEST(ControlLease, AcceptRefusalsChangeNothing) {
  struct Case {
    const char* name;
    Uuid controller;
    Uuid leaseID;
    std::uint64_t sequence;
    bool authorized;
    double now;
  };
  const Case cases[] = {
      {"not authorized", kPeer, kLease, 1, false, 10.5},
      {"another controller", kOtherPeer, kLease, 1, true, 10.5},
      {"another lease id", kPeer, kOtherLease, 1, true, 10.5},
      {"not a number", kPeer, kLease, 1, true, kNaN},
      {"infinitely late", kPeer, kLease, 1, true, kInf},
      {"before the lease began", kPeer, kLease, 1, true, 9.9},
      {"number 0", kPeer, kLease, 0, true, 10.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlLease lease(0.75);
    ASSERT_TRUE(lease.begin(kPeer, kLease, true, 10));
    EXPECT_FALSE(lease.accept(c.controller, c.leaseID, c.sequence, c.authorized, c.now));
    EXPECT_EQ(lease.deadline(), 10.75);
    EXPECT_TRUE(lease.accept(kPeer, kLease, 1, true, 10.5)) << "number 1 still expected";
  }
  ControlLease idle(0.75);
  EXPECT_FALSE(idle.accept(kPeer, kLease, 1, true, 0));
  expectIdle(idle);
}

TEST(ControlLease, BeginsOnceUntilRevoked) {
  for (double now : {-1.0, kNaN, kInf, -kInf}) {
    SCOPED_TRACE(now);
    ControlLease lease(0.75);
    EXPECT_FALSE(lease.begin(kPeer, kLease, true, now));
    expectIdle(lease);
  }
  ControlLease lease(0.75);
  EXPECT_FALSE(lease.begin(kPeer, kLease, false, 1));
  expectIdle(lease);

  ASSERT_TRUE(lease.begin(kPeer, kLease, true, 0));
  ASSERT_TRUE(lease.accept(kPeer, kLease, 1, true, 0.5));
  EXPECT_FALSE(lease.begin(kPeer, kLease, true, 0.6)) << "same controller and lease id";
  EXPECT_FALSE(lease.begin(kOtherPeer, kOtherLease, true, 0.6));
  EXPECT_EQ(lease.controller(), kPeer);
  EXPECT_EQ(lease.deadline(), 1.25);
  EXPECT_TRUE(lease.accept(kPeer, kLease, 2, true, 0.7)) << "numbering carried on";

  lease.revoke();
  ASSERT_TRUE(lease.begin(kOtherPeer, kOtherLease, true, 5));
  EXPECT_FALSE(lease.accept(kOtherPeer, kOtherLease, 3, true, 5.1));
  EXPECT_TRUE(lease.accept(kOtherPeer, kOtherLease, 1, true, 5.1)) << "numbers restart at 1";
}

TEST(ControlLease, HeldInputsComeBackWhenTheLeaseEnds) {
  const OwnedInput key1 = OwnedInput::key(1);
  const OwnedInput button1 = OwnedInput::button(1);

  ControlLease lease(0.75);
  EXPECT_FALSE(lease.press(key1)) << "idle";
  ASSERT_TRUE(lease.begin(kPeer, kLease, true, 100));
  EXPECT_TRUE(lease.press(key1));
  EXPECT_FALSE(lease.press(key1)) << "already held";
  EXPECT_TRUE(lease.press(button1)) << "button 1 is not key 1";
  EXPECT_TRUE(lease.press(OwnedInput::key(0xFFFF)));
  EXPECT_FALSE(lease.release(OwnedInput::key(2))) << "never pressed";
  EXPECT_TRUE(lease.release(OwnedInput::key(0xFFFF)));

  EXPECT_EQ(lease.expire(100.74), std::nullopt);
  EXPECT_EQ(lease.controller(), kPeer);
  EXPECT_EQ(lease.expire(100.75), (std::set{key1, button1})) << "at exactly the deadline";
  expectIdle(lease);
  EXPECT_EQ(lease.expire(200), std::nullopt) << "idle";
  EXPECT_TRUE(lease.revoke().empty());

  ASSERT_TRUE(lease.begin(kPeer, kLease, true, 300));
  ASSERT_TRUE(lease.press(key1));
  EXPECT_EQ(lease.expire(kNaN), std::set{key1}) << "a time that is not a number ends the lease";
  expectIdle(lease);

  ASSERT_TRUE(lease.begin(kPeer, kLease, true, 400));
  ASSERT_TRUE(lease.press(button1));
  EXPECT_EQ(lease.revoke(), std::set{button1});
  expectIdle(lease);
  EXPECT_FALSE(lease.release(button1));
}

#ifndef NDEBUG
TEST(ControlLeaseDeathTest, TimeoutOutsideItsBoundsIsAProgrammingError) {
  for (double timeout : {0.0, -1.0, 10.01, kNaN, kInf}) {
    SCOPED_TRACE(timeout);
    EXPECT_DEATH(ControlLease{timeout}, "");
  }
  EXPECT_EQ(ControlLease(10).timeout(), 10);
}
#endif

}  // namespace
}  // namespace quandrel
