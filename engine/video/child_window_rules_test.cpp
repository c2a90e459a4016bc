#include "engine/video/child_window_rules.h"

#include <limits>

#include <gtest/gtest.h>

// The arithmetic of child-window capture: stream sizes, the pixel budget, the
// hidden-child cache on a clock passed in, and where a child is drawn.

namespace quandrel {
namespace {

constexpr double kChildNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kChildInfinity = std::numeric_limits<double>::infinity();

TEST(ChildWindowRulesTest, StreamSizeIsPointsTimesAWholeScaleCutAtTheLargestSide) {
  struct Case {
    const char* name;
    double width, height, scale;
    std::optional<ChildStreamSize> expected;
  };
  const Case cases[] = {
      {"one pixel per point", 200, 100, 1, ChildStreamSize{200, 100}},
      {"fractional points round up", 20.2, 10.5, 1, ChildStreamSize{21, 11}},
      {"fractional scale rounds up", 20, 10, 1.5, ChildStreamSize{40, 20}},
      {"scale below one counts as one", 20, 10, 0.25, ChildStreamSize{20, 10}},
      {"tiny child gets two pixels a side", 1, 1, 1, ChildStreamSize{2, 2}},
      {"wide child lowers the scale for both sides", 3000, 1000, 2, ChildStreamSize{4096, 1366}},
      {"child larger than the largest side", 8000, 3000, 1, ChildStreamSize{4096, 1536}},
      {"exactly the largest side", 4096, 4096, 1, ChildStreamSize{4096, 4096}},
      {"zero width", 0, 10, 1, std::nullopt},
      {"negative height", 10, -1, 1, std::nullopt},
      {"not a number", kChildNaN, 10, 1, std::nullopt},
      {"infinite", 10, kChildInfinity, 1, std::nullopt},
      {"zero scale", 10, 10, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(childStreamSize(c.width, c.height, c.scale), c.expected) << c.name;
  }
}

TEST(ChildWindowRulesTest, PixelBudgetHoldsAllStreamsTogether) {
  struct Case {
    const char* name;
    std::int64_t configured;
    ChildStreamSize size;
    bool fits;
  };
  const Case cases[] = {
      {"first child of the largest size", 0, {4096, 4096}, true},
      {"exactly the budget", 16000000, {777216, 1}, true},
      {"one pixel past it", 16000000, {777217, 1}, false},
      {"a 1000 x 1000 child beside 16000000", 16000000, {1000, 1000}, false},
      {"budget already spent", ChildWindowRules::kPixelBudget, {2, 2}, false},
      {"negative count refused", -1, {2, 2}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withinChildPixelBudget(c.configured, c.size), c.fits) << c.name;
  }
}

TEST(ChildWindowRulesTest, HiddenChildrenKeepTheirStreamsFourAtMostForFiveSeconds) {
  struct Case {
    const char* name;
    std::vector<HiddenChild> hidden;
    double now;
    std::vector<std::uint32_t> retired;
  };
  const std::vector<HiddenChild> four{{1, 10}, {2, 11}, {3, 12}, {4, 13}};
  std::vector<HiddenChild> five = four;
  five.push_back({5, 14});
  const Case cases[] = {
      {"none hidden", {}, 100, {}},
      {"four recent ones stay", four, 14, {}},
      {"a fifth retires the one hidden longest", five, 14, {1}},
      {"hidden exactly five seconds stays", {{7, 10}}, 15, {}},
      {"hidden longer than five seconds goes", {{7, 10}, {8, 12}}, 15.5, {7}},
      {"all too old", five, 100, {1, 2, 3, 4, 5}},
      {"order given is kept", {{9, 3}, {8, 1}, {7, 2}, {6, 5}, {5, 4}}, 5, {8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hiddenChildrenToRetire(c.hidden, c.now), c.retired) << c.name;
  }
}

TEST(ChildWindowRulesTest, ChildLayerFollowsTheWindowsContentInThePicture) {
  struct Case {
    const char* name;
    platform::DisplayBounds frame;
    double parentWidth, parentHeight;
    platform::DisplayBounds content;
    std::optional<ChildLayerRect> expected;
  };
  const Case cases[] = {
      {"same size", {10, 5, 20, 10}, 200, 100, {0, 0, 200, 100}, ChildLayerRect{10, 5, 20, 10}},
      {"picture at twice the size", {10, 5, 20, 10}, 200, 100, {0, 0, 400, 200}, ChildLayerRect{20, 10, 40, 20}},
      {"content in a part of the picture",
       {10, 5, 20, 10},
       200,
       100,
       {100, 0, 200, 100},
       ChildLayerRect{110, 5, 20, 10}},
      {"unusable content means the whole picture",
       {10, 5, 20, 10},
       200,
       100,
       {0, 0, 0, 0},
       ChildLayerRect{20, 10, 40, 20}},
      {"halves round away from zero", {0.5, -0.5, 2.5, 1.5}, 100, 100, {0, 0, 100, 100}, ChildLayerRect{1, -1, 3, 2}},
      {"above and left of the window",
       {-30, -20, 10, 10},
       200,
       100,
       {0, 0, 200, 100},
       ChildLayerRect{-30, -20, 10, 10}},
      {"a sliver keeps one pixel", {0, 0, 0.2, 0.2}, 200, 100, {0, 0, 200, 100}, ChildLayerRect{0, 0, 1, 1}},
      {"empty child", {0, 0, 0, 10}, 200, 100, {0, 0, 200, 100}, std::nullopt},
      {"not finite", {kChildNaN, 0, 10, 10}, 200, 100, {0, 0, 200, 100}, std::nullopt},
      {"absurdly far", {1e9, 0, 10, 10}, 200, 100, {0, 0, 200, 100}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(childLayerRect(c.frame, c.parentWidth, c.parentHeight, c.content, 400, 200), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quandrel
