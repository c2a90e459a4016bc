#include "core/pointer_handoff_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "core/core_test_support.h"

namespace quandrel {

void PrintTo(const PointerHandoffResult& r, std::ostream* os) {
  switch (r.kind()) {
    case PointerHandoffResult::Kind::remote: *os << "remote"; break;
    case PointerHandoffResult::Kind::returned: *os << "returned"; break;
    case PointerHandoffResult::Kind::local: *os << "local"; return;
  }
  *os << "(" << r.point().x << ", " << r.point().y << ")";
}

void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

using Result = PointerHandoffResult;

PointerHandoffState make(Size source, Size target, HandoffEdge edge) {
  auto state = PointerHandoffState::make(source, target, edge);
  EXPECT_TRUE(state.has_value());
  return *state;
}

TEST(PointerHandoffState, MakeRefusesDimensionsThatAreNotFiniteAndPositive) {
  for (double bad : {0.0, -1.0, kInf, kNaN}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PointerHandoffState::make({bad, 900}, {1920, 1080}, HandoffEdge::right));
    EXPECT_FALSE(PointerHandoffState::make({1440, bad}, {1920, 1080}, HandoffEdge::right));
    EXPECT_FALSE(PointerHandoffState::make({1440, 900}, {bad, 1080}, HandoffEdge::right));
    EXPECT_FALSE(PointerHandoffState::make({1440, 900}, {1920, bad}, HandoffEdge::right));
  }
  const auto state = PointerHandoffState::make({1440, 900}, {1920, 1080}, HandoffEdge::top);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->source(), (Size{1440, 900}));
  EXPECT_EQ(state->target(), (Size{1920, 1080}));
  EXPECT_EQ(state->edge(), HandoffEdge::top);
  EXPECT_FALSE(state->remotePoint());
}

TEST(PointerHandoffState, LeavesOnlyWithinTheInsetOfTheEdgeMovingOutward) {
  struct Case {
    const char* name;
    Point at;
    Point movement;
    Result expected;
  };
  const Case cases[] = {
      {"crossing carries the movement on", {1439.5, 450}, {3, 0}, Result::remote({4, 540})},
      {"exactly one inset inside the edge", {1439, 450}, {3, 0}, Result::remote({4, 540})},
      {"on the edge itself", {1440, 900}, {2, 0}, Result::remote({3, 1079})},
      {"just outside the inset", {1438.9, 450}, {3, 0}, Result::local()},
      {"moving along the edge", {1439.5, 450}, {0, 3}, Result::local()},
      {"moving back inward", {1439.5, 450}, {-3, 0}, Result::local()},
      {"at the opposite edge moving out", {0, 450}, {-3, 0}, Result::local()},
      {"just outside the source", {1440.5, 450}, {3, 0}, Result::local()},
      {"above the source", {1439.5, -0.1}, {3, 0}, Result::local()},
      {"NaN position", {kNaN, 450}, {3, 0}, Result::local()},
      {"infinite position", {1439.5, kInf}, {3, 0}, Result::local()},
      {"infinite movement", {1439.5, 450}, {kInf, 0}, Result::local()},
      {"NaN movement across the edge", {1439.5, 450}, {3, kNaN}, Result::local()},
      {"the target bounds a large movement", {1440, 450}, {5000, 0}, Result::remote({1920, 540})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = make({1440, 900}, {1920, 1080}, HandoffEdge::right);
    const Result result = state.observe(c.at, c.movement);
    EXPECT_EQ(result, c.expected);
    if (result.kind() == Result::Kind::remote) {
      EXPECT_EQ(state.remotePoint(), result.point());
    } else {
      EXPECT_FALSE(state.remotePoint());
    }
  }
}

TEST(PointerHandoffState, RemoteMovesReturnOnlyThroughTheFacingEdge) {
  auto state = make({1440, 900}, {1920, 1080}, HandoffEdge::right);
  EXPECT_EQ(state.moveRemote({-10, 0}), Result::local()) << "nothing remote yet";
  ASSERT_EQ(state.observe({1439.5, 450}, {3, 0}), Result::remote({4, 540}));
  EXPECT_EQ(state.observe({1439.5, 450}, {3, 0}), Result::local()) << "already remote";
  EXPECT_EQ(state.remotePoint(), (Point{4, 540}));

  auto further = state;
  EXPECT_EQ(further.moveRemote({5000, 0}), Result::remote({1920, 540}));
  EXPECT_EQ(further.moveRemote({0, -5000}), Result::remote({1920, 0}));
  EXPECT_EQ(further.moveRemote({0, 5000}), Result::remote({1920, 1080}));
  EXPECT_EQ(further.moveRemote({kNaN, 0}), Result::local());
  EXPECT_EQ(further.remotePoint(), (Point{1920, 1080}));

  EXPECT_EQ(state.moveRemote({-10, 0}), Result::returned({1439, 450}));
  EXPECT_FALSE(state.remotePoint());
  EXPECT_EQ(state.moveRemote({-10, 0}), Result::local());
  EXPECT_EQ(state.observe({1439.5, 450}, {3, 0}), Result::remote({4, 540})) << "can leave again";
}

TEST(PointerHandoffState, MappingsForEveryEdge) {
  // Target twice the source in both dimensions: coordinates along the edge
  // double on the way out and halve on the way back.
  struct Case {
    HandoffEdge edge;
    Point leaveAt;
    Point leaveBy;
    Point remoteAt;
    Point backBy;
    Point returnedAt;
    Point centreReturn;
  };
  const Case cases[] = {
      {HandoffEdge::left, {0.5, 100}, {-2, 0}, {1997, 200}, {3, 0}, {1, 100}, {1, 250}},
      {HandoffEdge::right, {999.5, 100}, {2, 0}, {3, 200}, {-3, 0}, {999, 100}, {999, 250}},
      {HandoffEdge::top, {100, 0.5}, {0, -2}, {200, 997}, {0, 3}, {100, 1}, {500, 1}},
      {HandoffEdge::bottom, {100, 499.5}, {0, 2}, {200, 3}, {0, -3}, {100, 499}, {500, 499}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rawValue(c.edge));
    auto state = make({1000, 500}, {2000, 1000}, c.edge);
    EXPECT_EQ(state.localReturnPoint(), c.centreReturn);
    ASSERT_EQ(state.observe(c.leaveAt, c.leaveBy), Result::remote(c.remoteAt));
    EXPECT_EQ(state.localReturnPoint(), c.returnedAt) << "return point of the current remote point";
    // Half the way back stays remote; reaching the facing edge returns.
    const Point half{c.backBy.x / 3, c.backBy.y / 3};
    EXPECT_EQ(state.moveRemote(half).kind(), Result::Kind::remote);
    const Point rest{c.backBy.x - half.x, c.backBy.y - half.y};
    EXPECT_EQ(state.moveRemote(rest), Result::returned(c.returnedAt));
    EXPECT_FALSE(state.remotePoint());
  }
}

TEST(PointerHandoffState, ReturnPassingFarBeyondTheEdgeKeepsTheAlongCoordinate) {
  auto state = make({1000, 500}, {2000, 1000}, HandoffEdge::left);
  ASSERT_EQ(state.observe({0, 500}, {-1, 0}), Result::remote({1998, 999}));
  EXPECT_EQ(state.moveRemote({1e6, -600}), Result::returned({1, 199.5}));
}

TEST(PointerHandoffState, LeftEdgeBoundsTheRemotePointAtZero) {
  auto state = make({1440, 900}, {800, 600}, HandoffEdge::left);
  EXPECT_EQ(state.observe({0, 450}, {-5000, 0}), Result::remote({0, 300}));
}

TEST(PointerHandoffState, TinyTargetShrinksTheInsetForBothDisplays) {
  auto state = make({1440, 900}, {1.5, 1.5}, HandoffEdge::right);
  EXPECT_EQ(state.observe({1439.2, 450}, {0.5, 0}), Result::local()) << "outside an inset of 0.75";
  ASSERT_EQ(state.observe({1439.25, 450}, {0.125, 0}), Result::remote({0.875, 0.75}));
  EXPECT_EQ(state.localReturnPoint(), (Point{1439.25, 450}));
  EXPECT_EQ(state.moveRemote({-1, 0}), Result::returned({1439.25, 450}));
}

}  // namespace
}  // namespace quandrel
