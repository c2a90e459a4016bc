// Edge snapping, the return rules of a pointer on a peer, and the
// presentation gate that orders activation and return events.

#include "engine/pointer/workspace_edge_activation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/pointer/workspace_pointer_return.h"
#include "engine/pointer/workspace_presentation_gate.h"

namespace quandrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Size kDisplay{1440, 900};

void expectPoint(Point actual, Point expected, const std::string& name) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x) << name;
  EXPECT_DOUBLE_EQ(actual.y, expected.y) << name;
}

TEST(WorkspaceEdgeActivation, SnapsOntoTheEdgeThePointerIsPushedAgainst) {
  struct Case {
    const char* name;
    Point point, movement;
    Size size;
    double inset;
    Point expected;
  };
  const std::vector<Case> cases{
      {"past the left edge moving left", {-3, 10}, {-2, 0}, kDisplay, 1, {0, 10}},
      {"within the inset of the right edge", {1439, 10}, {1, 0}, kDisplay, 1, {1440, 10}},
      {"short of the inset", {1438, 10}, {1, 0}, kDisplay, 1, {1438, 10}},
      {"top and bottom", {5, -1}, {0, -1}, kDisplay, 1, {5, 0}},
      {"bottom within the inset", {5, 899.5}, {3, 2}, kDisplay, 1, {5, 900}},
      {"no movement leaves the coordinate", {-3, 901}, {0, 0}, kDisplay, 1, {-3, 901}},
      {"moving inward at the edge", {0, 10}, {1, 0}, kDisplay, 1, {0, 10}},
      {"zero size", {-3, 10}, {-2, 0}, {0, 900}, 1, {-3, 10}},
      {"negative inset", {-3, 10}, {-2, 0}, kDisplay, -1, {-3, 10}},
      {"non-finite movement", {-3, 10}, {kNaN, 0}, kDisplay, 1, {-3, 10}},
  };
  for (const auto& c : cases) {
    expectPoint(WorkspaceEdgeActivation::snapped(c.point, c.movement, c.size, c.inset), c.expected, c.name);
  }
}

TEST(WorkspacePointerReturn, ComesBackOnlyAcrossTheFacingEdge) {
  const DisplayPacket peer{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    DevicePlacement placement;
    Point position, movement;
    bool expected;
  };
  const std::vector<Case> cases{
      {"right peer at x 0 moving left", DevicePlacement::right, {0, 500}, {-1, 0}, true},
      {"right peer without horizontal movement", DevicePlacement::right, {0, 500}, {0, 3}, false},
      {"right peer half a point inside", DevicePlacement::right, {0.5, 500}, {-1, 0}, false},
      {"left peer past its right edge", DevicePlacement::left, {1920, 10}, {2, 0}, true},
      {"peer below at its top moving up", DevicePlacement::bottom, {10, 0}, {0, -1}, true},
      {"peer above at its bottom moving down", DevicePlacement::top, {10, 1080}, {0, 1}, true},
      {"top-left peer through the corner", DevicePlacement::topLeft, {1920, 1080}, {1, 1}, true},
      {"top-left peer across the side only", DevicePlacement::topLeft, {1920, 500}, {1, 1}, false},
      {"top-left peer at the corner moving only right", DevicePlacement::topLeft, {1920, 1080}, {1, 0}, false},
      {"non-finite position", DevicePlacement::right, {kNaN, 0}, {-1, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkspacePointerReturn::shouldReturn(c.position, c.movement, c.placement, peer), c.expected) << c.name;
  }
  EXPECT_FALSE(WorkspacePointerReturn::shouldReturn({0, 5}, {-1, 0}, DevicePlacement::right, {0, 0, 0, 1080}));
}

TEST(WorkspacePointerReturn, ReappearsWhereThePointerLeftThePeer) {
  const DisplayPacket source{0, 0, 1440, 900};
  const DisplayPacket peer{0, 0, 1920, 1080};
  const std::vector<LocalWorkspaceDisplay> displays{
      {"local", "", false, source, 0, 0}, {"local:2", "", false, {1440, 0, 1440, 900}, 1, 0}};
  struct Case {
    const char* name;
    DevicePlacement placement;
    std::string sourceId;
    DisplayPacket sourceDisplay, targetDisplay;
    Point position;
    Point expected;
  };
  const std::vector<Case> cases{
      {"overshoot past the facing edge", DevicePlacement::right, "local", source, peer, {-4, 540}, {1436, 450}},
      {"at the facing edge keeps the margin", DevicePlacement::right, "local", source, peer, {0, 0}, {1439, 1}},
      {"proportional along the shared edge", DevicePlacement::bottom, "local", source, peer, {960, -2}, {720, 898}},
      {"left peer measured from the left edge", DevicePlacement::left, "local", source, peer, {1925, 108}, {5, 90}},
      // Relative to local:2 at (1, 0), a peer at (1, -1) lies straight above.
      {"placement made relative to the source display's cell", *DevicePlacement::make(1, -1), "local:2", source,
       peer, {960, 1082}, {720, 2}},
      {"unknown source uses the placement as it is", DevicePlacement::right, "gone", source, peer, {-4, 540},
       {1436, 450}},
      {"tiny source uses half its smaller side as margin", DevicePlacement::right, "local", {0, 0, 1, 100}, peer,
       {0, 0}, {0.5, 0.5}},
      {"peer display without size gives the centre", DevicePlacement::right, "local", source, {0, 0, 0, 1080},
       {-4, 540}, {720, 450}},
      {"non-finite position gives the centre", DevicePlacement::right, "local", source, peer, {kNaN, 5}, {720, 450}},
  };
  for (const auto& c : cases) {
    expectPoint(WorkspacePointerReturn::returnPoint(c.position, c.placement, c.targetDisplay, c.sourceId,
                                                    c.sourceDisplay, displays),
                c.expected, c.name);
  }
}

TEST(WorkspacePointerReturn, RecordsTheReasonPlusOne) {
  DiagnosticRecorder recorder;
  recorder.setEnabled(true);
  const Uuid peer = Uuid::random();
  WorkspacePointerReturn::recordReturn(recorder, peer, ReturnReason::incomingPointer);
  WorkspacePointerReturn::recordReturn(recorder, peer, ReturnReason::edge);
  auto events = recorder.drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].peer, peer);
  EXPECT_EQ(events[0].event.code, DiagnosticCode::handoffHidden);
  EXPECT_EQ(events[0].event.lane, 20);
  EXPECT_EQ(events[0].event.value, 5);
  EXPECT_EQ(events[1].event.value, 1);
}

TEST(WorkspacePresentationGate, OnlyTheNewestEventOfTheCurrentBindingIsDelivered) {
  WorkspacePresentationGate gate;
  const Uuid first = gate.bind();
  const auto a = gate.stamp(first);
  const auto b = gate.stamp(first);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(gate.isCurrent(first, *a));
  EXPECT_TRUE(gate.isCurrent(first, *b));

  const auto stale = gate.stamp(first);
  const Uuid second = gate.bind();
  EXPECT_FALSE(gate.isCurrent(first, *stale));
  EXPECT_EQ(gate.stamp(first), std::nullopt);
  EXPECT_EQ(gate.stamp(second), 1u);
  EXPECT_TRUE(gate.isCurrent(second, 1));
}

}  // namespace
}  // namespace quandrel
