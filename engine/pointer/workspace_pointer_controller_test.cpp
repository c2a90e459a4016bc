#include "engine/pointer/workspace_pointer_controller.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/pointer/workspace_pointer_controller_test_support.h"

namespace quandrel {
namespace {

using testing::WorkspacePointerControllerTest;

using testing::kEnd;
using testing::kHeartbeat;

TEST_F(WorkspacePointerControllerTest, UpdateKeepsRestartsOrEndsEachRouteByItsLease) {
  struct Case {
    const char* name;
    std::function<WorkspacePointerTarget(WorkspacePointerControllerTest&)> next;  // A's second target, if any
    bool ended;                                                                    // "controlEnd" with the old lease
    bool restarted;                                                                // sequence back at 1, unconfirmed
  };
  const Case cases[] = {
      {"identical", [](auto& t) { return t.target(t.a, t.leaseA); }, false, false},
      {"new lease", [](auto& t) { return t.target(t.a, Uuid::random()); }, false, true},
      {"placement and display changed",
       [](auto& t) {
         auto moved = t.target(t.a, t.leaseA, DevicePlacement::top);
         moved.display = {10, 10, 800, 600};
         return moved;
       },
       false, false},
      {"display with a NaN origin",
       [](auto& t) {
         auto broken = t.target(t.a, t.leaseA);
         broken.display.x = std::nan("");
         return broken;
       },
       true, false},
      {"display of width 0",
       [](auto& t) {
         auto broken = t.target(t.a, t.leaseA);
         broken.display.width = 0;
         return broken;
       },
       true, false},
      {"removed", nullptr, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leaseA = Uuid::random();
    startRoutes();
    const std::size_t buildsBefore = built.size();
    const std::size_t updatesBefore = capture().updates.size();
    advance(0.2);  // one heartbeat: sequence 2 after the confirmation
    std::vector<WorkspacePointerTarget> next;
    if (c.next) next.push_back(c.next(*this));
    next.push_back(target(b, leaseB, DevicePlacement::left));
    sent.clear();
    update(next);
    const auto ends = to(a, kEnd);
    ASSERT_EQ(ends.size(), c.ended ? 1u : 0u);
    if (c.ended) {
      EXPECT_EQ(ends[0].lease, leaseA);
      EXPECT_FALSE(ends[0].sequence);
    }
    // The capture is updated in place every time, never rebuilt.
    EXPECT_EQ(built.size(), buildsBefore);
    EXPECT_EQ(capture().updates.size(), updatesBefore + 1);
    if (!c.ended) {
      const auto beats = to(a, kHeartbeat);
      ASSERT_FALSE(beats.empty());
      EXPECT_EQ(beats[0].sequence, c.restarted ? 1u : 3u);
      // The restarted route must be confirmed again.
      events.clear();
      controller->acknowledged(a, next[0].lease, std::nullopt);
      settle();
      EXPECT_EQ(events, c.restarted ? std::vector<std::string>{"ready:A"} : std::vector<std::string>{});
    }
    controller->stop(false);
    settle();
  }
}

TEST_F(WorkspacePointerControllerTest, EmptyUpdateEndsEveryRouteStopsTheCaptureAndTheHeartbeats) {
  startRoutes(true);
  update({});
  EXPECT_EQ(to(a, kEnd).size(), 1u);
  EXPECT_EQ(to(b, kEnd).size(), 1u);
  EXPECT_EQ(capture().stops, 1);
  EXPECT_EQ(events, std::vector<std::string>{"status:waiting"});
  // Its own stop report comes later and changes nothing.
  capture().stopped();
  sent.clear();
  advance(2);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(WorkspacePointerControllerTest, StopEndsRoutesOnlyWhenAskedAndAlwaysReportsPaused) {
  for (bool sendEnd : {true, false}) {
    SCOPED_TRACE(sendEnd);
    startRoutes(true);
    controller->stop(sendEnd);
    settle();
    EXPECT_EQ(to(a, kEnd).size(), sendEnd ? 1u : 0u);
    EXPECT_EQ(to(b, kEnd).size(), sendEnd ? 1u : 0u);
    EXPECT_EQ(capture().stops, 1);
    EXPECT_EQ(events, std::vector<std::string>{"status:paused"});
    sent.clear();
    advance(2);
    EXPECT_TRUE(sent.empty()) << "no heartbeat after stop";
  }
  // Stopping an idle controller reports the same and does nothing else, so a
  // caller may stop again after a failed start without stale routes.
  events.clear();
  controller->stop(true);
  settle();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(events, std::vector<std::string>{"status:paused"});
  // A later update starts everything again.
  update({target(a, leaseA)});
  ASSERT_EQ(to(a, kHeartbeat).size(), 1u);
  EXPECT_EQ(to(a, kHeartbeat)[0].sequence, 1u);
}

TEST_F(WorkspacePointerControllerTest, KeyboardLayoutIsValidatedAndAnnouncedByOneHeartbeatEach) {
  startRoutes(true);
  capture().activate(a);
  settle();
  sent.clear();
  controller->keyboardLayout(std::string(161, 'x'), {a, b});
  settle();
  ASSERT_EQ(to(a, kHeartbeat).size(), 1u);
  ASSERT_EQ(to(b, kHeartbeat).size(), 1u);
  EXPECT_FALSE(to(a, kHeartbeat)[0].keyboardLayoutID) << "an invalid identifier counts as none";
  EXPECT_EQ(capture().layoutSyncPeers, (std::set<Uuid>{a, b}));
  sent.clear();
  controller->keyboardLayout("com.example.keylayout.German", {a, b});
  settle();
  // Only the peer that has the pointer hears the layout on heartbeats.
  EXPECT_EQ(to(a, kHeartbeat)[0].keyboardLayoutID, "com.example.keylayout.German");
  EXPECT_FALSE(to(b, kHeartbeat)[0].keyboardLayoutID);
}

TEST_F(WorkspacePointerControllerTest, DiagnosticsMeasureSamplesAcknowledgementsAndResetsOfTheCurrentRoute) {
  std::vector<std::map<Uuid, InputDiagnosticSnapshot>> results;
  const auto collect = [this, &results] {
    controller->collectInputDiagnostics([this, &results](std::map<Uuid, InputDiagnosticSnapshot> snapshots) {
      EXPECT_TRUE(main.isCurrent());
      results.push_back(std::move(snapshots));
    });
    settle();
  };
  collect();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].empty()) << "answered once even with no measured peer";
  controller->configureInputDiagnostics({{a, clock.now() + 60}});
  startRoutes();
  InputPacket move(5);
  move.x = 4;
  capture().packet(a, move);
  settle();
  const auto sample = to(a, "controlInput").at(0);
  ASSERT_EQ(sample.inputTiming, true);
  controller->inputApplied(a, Uuid::random(), *sample.sequence, 1, 2);  // stale lease: ignored
  collect();
  EXPECT_EQ(results.back().at(a).pendingACKs, 1);
  controller->inputApplied(a, leaseA, *sample.sequence, 1, 2);
  collect();
  EXPECT_EQ(results.back().at(a).pendingACKs, 0);
  EXPECT_EQ(results.back().at(a).sampleCount, 1);
  EXPECT_EQ(results.back().at(a).resets.at(InputDiagnosticReset::routeChanged), 1);
  advance(1.6);  // no acknowledgement: expired
  collect();
  EXPECT_TRUE(results.back().at(a).heartbeatTimeoutAgeMS.has_value());
}

TEST_F(WorkspacePointerControllerTest, ReleasingTheControllerStopsItsCaptureAndFallsSilent) {
  startRoutes();
  auto capture = captures.back();
  controller.reset();
  advance(2);
  EXPECT_EQ(capture->stops, 1);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace quandrel
