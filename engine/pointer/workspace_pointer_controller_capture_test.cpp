#include <gtest/gtest.h>

#include "engine/pointer/workspace_pointer_controller_test_support.h"

namespace quandrel {
namespace {

using testing::WorkspacePointerControllerTest;

constexpr std::string_view kDeactivate = "controlDeactivate";
using testing::kEnd;
const std::string kNeedsPermission = "status:needsPermission";

TEST_F(WorkspacePointerControllerTest, AFailedStartIsRetriedEverySecondUntilTheCaptureMayRun) {
  // The route stays alive throughout.
  const auto keepAlive = [this](double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 10 + 0.5); ++i) {
      controller->acknowledged(a, leaseA, std::nullopt);
      advance(0.1);
    }
  };
  permissions.setTrusted(false);
  update({target(a, leaseA)});
  capture().finishStart(false);
  settle();
  EXPECT_EQ(events, std::vector<std::string>{kNeedsPermission});
  keepAlive(1.5);
  EXPECT_EQ(events, (std::vector<std::string>{kNeedsPermission, kNeedsPermission}));
  EXPECT_EQ(captures.size(), 1u);
  // Secure input on: silent retries.
  secureInput = true;
  permissions.setTrusted(true);
  keepAlive(2);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(captures.size(), 1u);
  secureInput = false;
  keepAlive(1);
  ASSERT_EQ(captures.size(), 2u);
  capture().finishStart(true);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{kNeedsPermission, kNeedsPermission, "ready:A", "status:ready"}));
  // No further attempt once a capture runs.
  keepAlive(2);
  EXPECT_EQ(captures.size(), 2u);
}

// Captured input reaches the controller without a hop between threads: each
// capture, the rebuilt one too, runs in the controller's own queue.
TEST_F(WorkspacePointerControllerTest, EveryCaptureRunsOnTheControllersQueue) {
  update({target(a, leaseA)});
  capture().stopped();
  settle();
  update({target(a, leaseA)});
  ASSERT_EQ(captures.size(), 2u);
  ASSERT_NE(captures[0]->host, nullptr);
  EXPECT_EQ(captures[1]->host, captures[0]->host);
}

TEST_F(WorkspacePointerControllerTest, NoCaptureFromTheTargetsMeansWaiting) {
  refuseCapture = true;
  update({target(a, leaseA)});
  EXPECT_EQ(events, std::vector<std::string>{"status:waiting"});
  advance(2);
  EXPECT_EQ(built.size(), 1u) << "no retry until the next update";
}

TEST_F(WorkspacePointerControllerTest, ALostCaptureReleasesEveryRoute) {
  startRoutes(true);
  capture().stopped();
  settle();
  EXPECT_EQ(to(a, kEnd).size(), 1u);
  EXPECT_EQ(to(b, kEnd).size(), 1u);
  EXPECT_EQ(events.size(), 2u);
  sent.clear();
  advance(2);
  EXPECT_TRUE(sent.empty()) << "no timer and no new capture";
  EXPECT_EQ(captures.size(), 1u);
}

TEST_F(WorkspacePointerControllerTest, ActivationAndReturnDeactivateThePreviousPeerAndReachTheMainQueueInOrder) {
  startRoutes(true);
  capture().activate(a);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"display", "activated:A"}));
  capture().activate(a);  // same peer again: no deactivation
  settle();
  EXPECT_TRUE(to(a, kDeactivate).empty());
  events.clear();
  // A to B without a return, both still pending on the main queue: only B
  // is announced, and A is deactivated.
  capture().activate(b);
  queue.drain();
  capture().returnFrom(b);
  capture().activate(b);
  settle();
  EXPECT_EQ(to(a, kDeactivate).size(), 1u);
  EXPECT_EQ(to(b, kDeactivate).size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"display", "activated:B"}));
  events.clear();
  capture().returnFrom(b);
  settle();
  EXPECT_EQ(to(b, kDeactivate).size(), 2u);
  EXPECT_EQ(events, std::vector<std::string>{"returned:B"});
}

TEST_F(WorkspacePointerControllerTest, EventsOfAReplacedCaptureNeverReachTheMainQueue) {
  startRoutes();
  auto old = captures.back();
  old->activate(a);
  queue.drain();
  // A lost capture and a new one bound before the announcement runs.
  old->stopped();
  queue.drain();
  update({target(a, Uuid::random())});
  EXPECT_EQ(captures.size(), 2u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "activated:A"), 0);
  old->returnFrom(a);
  settle();
  EXPECT_EQ(std::count(events.begin(), events.end(), "returned:A"), 0);
}

TEST_F(WorkspacePointerControllerTest, AnEntryTimeoutGivesUpOnlyThatRoute) {
  startRoutes(true);
  capture().entryTimedOut(a, Uuid::random());  // stale lease
  settle();
  EXPECT_TRUE(sent.empty());
  capture().entryTimedOut(a, leaseA);
  settle();
  ASSERT_EQ(to(a, kEnd).size(), 1u);
  EXPECT_EQ(to(a, kEnd)[0].lease, leaseA);
  EXPECT_EQ(events, (std::vector<std::string>{"status:retrying", "lost:A"}));
  EXPECT_EQ(capture().updates.back().targets.size(), 1u);
  EXPECT_FALSE(capture().updates.back().withSource);
  advance(0.4);
  EXPECT_EQ(to(a).size(), 1u);
  EXPECT_FALSE(to(b, "controlHeartbeat").empty());
}

TEST_F(WorkspacePointerControllerTest, AfterTheOnlyTargetsEntryTimedOutTheNextRouteGetsAFreshRunningCapture) {
  startRoutes();
  auto first = captures.back();
  first->entryTimedOut(a, leaseA);
  settle();
  ASSERT_EQ(first->updates.back().targets.size(), 0u);
  // Left without targets the capture stops itself: nothing more to release.
  first->stopped();
  settle();
  EXPECT_EQ(to(a, kEnd).size(), 1u);
  EXPECT_EQ(events, (std::vector<std::string>{"status:retrying", "lost:A"}));
  events.clear();
  const Uuid renewed = Uuid::random();
  update({target(a, renewed)});
  ASSERT_EQ(captures.size(), 2u);
  ASSERT_TRUE(capture().startCompletion) << "the new capture was not started";
  capture().finishStart(true);
  controller->acknowledged(a, renewed, std::nullopt);
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"status:ready", "ready:A"}));
  EXPECT_EQ(first->stops, 0) << "a stopped capture is not stopped again";
  std::vector<bool> results;
  controller->enterDesktop(a, {10, 10}, [&](bool started) { results.push_back(started); });
  settle();
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(capture().entries, std::vector<Uuid>{a});
}

TEST_F(WorkspacePointerControllerTest, TheEmergencyChordIsReportedAndItsReturnDeactivatesFirst) {
  startRoutes();
  capture().activate(a);
  settle();
  events.clear();
  capture().emergencyStop();
  capture().returnFrom(a);
  capture().stopped();
  settle();
  const auto kinds = this->kinds(a);
  ASSERT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], kDeactivate);
  EXPECT_EQ(kinds[1], kEnd);
  EXPECT_EQ(events, (std::vector<std::string>{"emergency", "returned:A", "lost:A"}));
}

TEST_F(WorkspacePointerControllerTest, CommandedEntryNeedsAConfirmedRouteAndARunningCapture) {
  struct Case {
    const char* name;
    bool confirm;
    bool start;
    bool accept;
    bool expected;
  };
  const Case cases[] = {
      {"confirmed and running", true, true, true, true},
      {"unconfirmed", false, true, true, false},
      {"capture still starting", true, false, true, false},
      {"capture refuses", true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leaseA = Uuid::random();
    update({target(a, leaseA)});
    if (c.start) capture().finishStart(true);
    if (c.confirm) controller->acknowledged(a, leaseA, std::nullopt);
    capture().acceptEntry = c.accept;
    settle();
    std::vector<bool> results;
    controller->enterDesktop(a, {10, 10}, [&](bool started) {
      EXPECT_TRUE(main.isCurrent());
      results.push_back(started);
    });
    settle();
    EXPECT_EQ(results, std::vector<bool>{c.expected});
    const bool asked = c.confirm && c.start;
    EXPECT_EQ(capture().entries.size(), asked ? 1u : 0u);
    controller->stop(false);
    settle();
  }
}

TEST_F(WorkspacePointerControllerTest, CommandedReturnCompletesAfterTheReturnIsReported) {
  int completions = 0;
  controller->returnToLocal(std::nullopt, [&] { ++completions; });
  settle();
  EXPECT_EQ(completions, 1) << "without a capture";
  startRoutes();
  capture().activate(a);
  settle();
  events.clear();
  controller->returnToLocal(Point{3, 4}, [&] {
    ++completions;
    events.push_back("completed");
  });
  settle();
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(events, (std::vector<std::string>{"returned:A", "completed"}));
  EXPECT_EQ(to(a, kDeactivate).size(), 1u);
  controller->returnToLocal(std::nullopt, nullptr);
  settle();
  EXPECT_EQ(capture().cancels, 2);
}

TEST_F(WorkspacePointerControllerTest, CursorPresentationGoesToTheCapture) {
  startRoutes();
  controller->presentSystemCursor(a, false);
  settle();
  EXPECT_EQ(capture().cursor, (std::vector<std::pair<Uuid, bool>>{{a, false}}));
}

}  // namespace
}  // namespace quandrel
