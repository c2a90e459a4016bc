#include "platform/screen_capture.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

ScreenFrame numbered(std::uint64_t sequence, std::uint64_t since, std::vector<PixelRect> changed) {
  ScreenFrame frame;
  frame.sequence = sequence;
  frame.changedSince = since;
  frame.changed = std::move(changed);
  return frame;
}

TEST(ScreenFrameTest, FollowingASkippedFrameReportsTheChangesOfBoth) {
  struct Case {
    const char* name;
    ScreenFrame skipped;
    ScreenFrame next;
    std::uint64_t since;
    std::vector<PixelRect> changed;
  };
  const std::vector<Case> cases = {
      {"a chain", numbered(5, 4, {{1, 1, 2, 2}}), numbered(6, 5, {{8, 8, 1, 1}}), 4, {{1, 1, 2, 2}, {8, 8, 1, 1}}},
      {"the skipped frame knew nothing", numbered(5, 0, {}), numbered(6, 5, {{8, 8, 1, 1}}), 0, {}},
      {"the next frame knows nothing", numbered(5, 4, {{1, 1, 2, 2}}), numbered(6, 0, {}), 0, {}},
      {"not the frame before", numbered(3, 2, {{1, 1, 2, 2}}), numbered(6, 5, {{8, 8, 1, 1}}), 0, {}},
  };
  for (auto c : cases) {
    c.next.follow(c.skipped);
    EXPECT_EQ(c.next.changedSince, c.since) << c.name;
    EXPECT_EQ(c.next.changed, c.changed) << c.name;
  }
}

TEST(ScreenFrameTest, ManyChangesBecomeTheRectangleAroundThem) {
  ScreenFrame skipped = numbered(5, 4, {});
  for (std::int64_t i = 0; i < std::int64_t(ScreenFrame::kMaximumChangedRects); ++i) {
    skipped.changed.push_back({i, 2 * i, 1, 1});
  }
  ScreenFrame next = numbered(6, 5, {{100, 0, 1, 1}});
  next.follow(skipped);
  EXPECT_EQ(next.changedSince, 4u);
  EXPECT_EQ(next.changed, (std::vector<PixelRect>{{0, 0, 101, 63}}));
}

TEST(PixelRectTest, UnitesAndClips) {
  const PixelRect a{0, 0, 4, 4};
  EXPECT_EQ(a.united({10, 2, 2, 8}), (PixelRect{0, 0, 12, 10}));
  EXPECT_EQ(a.united({}), a);
  EXPECT_EQ(PixelRect{}.united(a), a);
  EXPECT_EQ((PixelRect{-2, 3, 4, 4}).clipped(a), (PixelRect{0, 3, 2, 1}));
  EXPECT_TRUE((PixelRect{5, 5, 1, 1}).clipped(a).isEmpty());
  EXPECT_EQ((PixelRect{1, 1, 0, 3}).area(), 0);
}

}  // namespace
}  // namespace quandrel::platform
