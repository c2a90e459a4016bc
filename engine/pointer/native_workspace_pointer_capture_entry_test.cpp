#include "engine/pointer/native_workspace_pointer_capture_entry.h"

#include <gtest/gtest.h>

#include "platform/native_event.h"

namespace quandrel {
namespace {

using platform::NativeEvent;

WorkspacePointerTarget target(DevicePlacement placement, DisplayPacket display = DisplayPacket{0, 0, 1920, 1080}) {
  return WorkspacePointerTarget{Uuid::random(), Uuid::random(), placement, display, RemoteScreenScaling::fit, true};
}

TEST(PendingEntry, ResendsTwiceAtTheTicksThenTimesOut) {
  auto entry = PendingEntry::make(target(DevicePlacement::right), DevicePlacement::right, Point{4, 540},
                                  InputPacket(NativeEvent::kLeftMouseDown), 0);
  EXPECT_EQ(entry.packet.type, NativeEvent::kMouseMoved);
  EXPECT_EQ(entry.packet.x, 4);
  using Step = PendingEntry::Step;
  const std::pair<double, Step> ticks[] = {{0.05, Step::none},   {0.1, Step::resend}, {0.15, Step::none},
                                           {0.25, Step::resend}, {0.28, Step::none},  {0.3, Step::timedOut}};
  for (const auto& [now, step] : ticks) EXPECT_EQ(entry.advance(now), step) << now;
  EXPECT_EQ(entry.retries, 2);
}

TEST(PendingEntry, MotionBackOverTheEntryEdgeCancelsElseTheVirtualPointerStaysOnTheDisplay) {
  using Motion = PendingEntry::Motion;
  struct Case {
    const char* name;
    DevicePlacement incoming;
    Point start;
    Point delta;
    Motion motion;
    Point point;
  };
  const Case cases[] = {
      {"back left to x 0 from the left", DevicePlacement::right, {5, 500}, {-5, 0}, Motion::cancelled, {}},
      {"left but not yet at 0", DevicePlacement::right, {5, 500}, {-4, 0}, Motion::moved, {1, 500}},
      {"right beyond the width", DevicePlacement::right, {1900, 500}, {40, 0}, Motion::moved, {1920, 500}},
      {"right short of the width from the right", DevicePlacement::left, {1915, 500}, {4, 0}, Motion::moved,
       {1919, 500}},
      {"back right to the width from the right", DevicePlacement::left, {1915, 500}, {5, 0}, Motion::cancelled, {}},
      {"left beyond 0 from the right", DevicePlacement::left, {3, 500}, {-9, 0}, Motion::moved, {0, 500}},
      {"corner: one axis is not enough", DevicePlacement::bottomRight, {2, 2}, {-3, 0}, Motion::moved, {0, 2}},
      {"corner: both axes back", DevicePlacement::bottomRight, {2, 2}, {-3, -3}, Motion::cancelled, {}},
  };
  for (const auto& c : cases) {
    auto entry = PendingEntry::make(target(DevicePlacement::right, DisplayPacket{100, 0, 1920, 1080}),
                                    c.incoming, c.start, InputPacket(NativeEvent::kMouseMoved), 0);
    EXPECT_EQ(entry.move(c.delta), c.motion) << c.name;
    if (c.motion == Motion::moved) {
      EXPECT_EQ(entry.point, c.point) << c.name;
      EXPECT_EQ(entry.packet.x, 100 + c.point.x) << c.name;
    }
  }
}

TEST(PendingEntry, PlacementDirectionIsTheSignOfEachStep) {
  EXPECT_EQ(placementDirection(0, 0, 2, 0), DevicePlacement::right);
  EXPECT_EQ(placementDirection(1, 0, -3, -2), DevicePlacement::topLeft);
  EXPECT_EQ(placementDirection(2, 1, 2, 1), std::nullopt);
}

}  // namespace
}  // namespace quandrel
