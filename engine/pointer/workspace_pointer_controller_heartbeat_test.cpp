#include <gtest/gtest.h>

#include "engine/pointer/workspace_pointer_controller_test_support.h"

namespace quandrel {
namespace {

using testing::WorkspacePointerControllerTest;

using testing::kHeartbeat;

TEST_F(WorkspacePointerControllerTest, HeartbeatsLeaveAtOnceThenEveryTwoHundredMillisecondsOnTheRouteNumbers) {
  update({target(a, leaseA)});
  ASSERT_EQ(to(a, kHeartbeat).size(), 1u);
  advance(0.6);
  const auto beats = to(a, kHeartbeat);
  ASSERT_EQ(beats.size(), 4u);
  for (std::size_t i = 0; i < beats.size(); ++i) {
    EXPECT_EQ(beats[i].sequence, i + 1);
    EXPECT_EQ(beats[i].lease, leaseA);
    EXPECT_FALSE(beats[i].input);
    EXPECT_FALSE(beats[i].epoch);
  }
}

TEST_F(WorkspacePointerControllerTest, APeerThatStopsAnsweringLosesItsRouteAtTheLivenessLimit) {
  startRoutes(true);
  const std::size_t builds = capture().updates.size();
  // B keeps answering; A falls silent after its confirmation.
  for (int i = 0; i < 7; ++i) {
    advance(0.2);
    controller->acknowledged(b, leaseB, std::nullopt);
  }
  settle();
  EXPECT_TRUE(events.empty());
  sent.clear();
  advance(0.2);  // the first tick at least 1.5 s after A's acknowledgement
  EXPECT_EQ(events, std::vector<std::string>{"lost:A"});
  EXPECT_TRUE(to(a).empty()) << "no heartbeat and no controlEnd to an expired peer";
  EXPECT_EQ(capture().updates.size(), builds + 1);
  EXPECT_EQ(capture().updates.back().targets.size(), 1u);
  // B's route goes on, and A's late acknowledgement changes nothing.
  controller->acknowledged(a, leaseA, std::nullopt);
  advance(0.4);
  EXPECT_FALSE(to(b, kHeartbeat).empty());
  EXPECT_TRUE(to(a).empty());
  EXPECT_EQ(events, std::vector<std::string>{"lost:A"});
}

// Confirmed routes with nothing under way for 2 s rest: a heartbeat every
// 4 s, and 9 s of silence before a route is dropped. Input sent wakes the
// 200 ms cadence at once, with the 1.5 s limit counted from the wake.
TEST_F(WorkspacePointerControllerTest, AtRestHeartbeatsSlowDownUntilInputGoesOut) {
  startRoutes();
  answerFor(2.2);
  sent.clear();
  advance(8.0);
  EXPECT_EQ(to(a, kHeartbeat).size(), 2u);
  EXPECT_TRUE(events.empty());

  sent.clear();
  capture().packet(a, key(4));  // its answer is now up to 8 s old
  settle();
  EXPECT_EQ(kinds(a), (std::vector<std::string>{"controlInput", "controlHeartbeat"}));
  advance(1.4);
  EXPECT_EQ(to(a, kHeartbeat).size(), 8u);
  EXPECT_TRUE(events.empty());
  advance(0.2);
  EXPECT_EQ(events, (std::vector<std::string>{"lost:A", "status:waiting"}));
}

TEST_F(WorkspacePointerControllerTest, AtRestASilentPeerLosesItsRouteAfterNineSeconds) {
  startRoutes();
  answerFor(2.2);  // the last answer; resting ticks follow 4 and 8 s after 2.0 s
  advance(8.7);
  EXPECT_TRUE(events.empty());
  advance(4.0);  // the first resting tick at least 9 s after the answer
  EXPECT_EQ(events, (std::vector<std::string>{"lost:A", "status:waiting"}));
}

TEST_F(WorkspacePointerControllerTest, ThePointerOnAPeerKeepsTheFastCadence) {
  startRoutes();
  capture().activate(a);
  answerFor(4.0);
  sent.clear();
  advance(1.0);
  EXPECT_EQ(to(a, kHeartbeat).size(), 5u);
}

TEST_F(WorkspacePointerControllerTest, StaleOrForeignAcknowledgementsChangeNothing) {
  startRoutes(false, false);
  const Uuid oldLease = leaseA;
  leaseA = Uuid::random();
  update({target(a, leaseA)});
  events.clear();
  // The previous lease, another peer, a lease never given: all ignored.
  for (int i = 0; i < 8; ++i) {
    controller->acknowledged(a, oldLease, 1);
    controller->entryAcknowledged(a, oldLease, Uuid::random());
    controller->acknowledged(b, leaseA, 1);
    controller->inputApplied(a, oldLease, 1, 1, 1);
    advance(0.2);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"lost:A", "status:waiting"}))
      << "the route stayed unconfirmed and expired";
  EXPECT_TRUE(capture().confirmed.empty());
}

TEST_F(WorkspacePointerControllerTest, EntryAcknowledgementsKeepARouteAliveWithoutConfirmingIt) {
  startRoutes(false, false);
  const Uuid token = Uuid::random();
  for (int i = 0; i < 10; ++i) {
    controller->entryAcknowledged(a, leaseA, token);
    advance(0.2);
  }
  EXPECT_TRUE(events.empty()) << "alive after 2 s, and not ready";
  EXPECT_EQ(capture().confirmed.size(), 10u);
  EXPECT_EQ(capture().confirmed[0], std::make_pair(a, token));
  // Commanded entry still needs a confirmed route.
  std::optional<bool> started;
  controller->enterDesktop(a, {5, 5}, [&](bool ok) { started = ok; });
  settle();
  EXPECT_EQ(started, false);
}

TEST_F(WorkspacePointerControllerTest, ReadinessIsAnnouncedOnceWhenBothConfirmationAndCaptureAreThere) {
  update({target(a, leaseA), target(b, leaseB, DevicePlacement::left)});
  // Confirmed before the capture runs: announced when it starts.
  controller->acknowledged(a, leaseA, std::nullopt);
  controller->acknowledged(a, leaseA, std::nullopt);
  settle();
  EXPECT_TRUE(events.empty());
  capture().finishStart(true);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"ready:A", "status:ready"}));
  events.clear();
  controller->acknowledged(b, leaseB, std::nullopt);
  controller->acknowledged(b, leaseB, std::nullopt);
  settle();
  EXPECT_EQ(events, std::vector<std::string>{"ready:B"});
}

TEST_F(WorkspacePointerControllerTest, RoutesExpiringTogetherAreDroppedInOnePass) {
  startRoutes(true, false);
  const std::size_t updates = capture().updates.size();
  advance(1.4);
  EXPECT_TRUE(events.empty());
  advance(0.2);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].substr(0, 5), "lost:");
  EXPECT_EQ(events[1].substr(0, 5), "lost:");
  // With no target left the capture is stopped, once, and no timer remains.
  EXPECT_EQ(capture().updates.size(), updates);
  EXPECT_EQ(capture().stops, 1);
  EXPECT_EQ(events[2], "status:waiting");
  sent.clear();
  advance(1);
  EXPECT_TRUE(sent.empty());
}

TEST_F(WorkspacePointerControllerTest, DisconnectionDropsARouteSilently) {
  startRoutes(true);
  const std::size_t updates = capture().updates.size();
  controller->disconnected(Uuid::random(), kSource);
  settle();
  EXPECT_EQ(capture().updates.size(), updates) << "an unknown peer changes nothing";
  controller->disconnected(a, kSource);
  settle();
  EXPECT_EQ(capture().updates.size(), updates + 1);
  advance(0.4);
  EXPECT_TRUE(to(a).empty());
  EXPECT_FALSE(to(b).empty());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace quandrel
