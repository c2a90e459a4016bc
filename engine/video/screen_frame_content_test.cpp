#include "engine/video/screen_frame_content.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using platform::DisplayBounds;

TEST(ScreenFrameContentTest, ContentRectangleIsClippedAndNormalisedOrRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    DisplayBounds content;
    std::int64_t width, height;
    std::optional<RemoteFrameContentRect> expected;
  };
  const Case cases[] = {
      {"whole picture", {0, 0, 200, 100}, 200, 100, RemoteFrameContentRect{0, 0, 1, 1}},
      {"left half", {0, 0, 100, 100}, 200, 100, RemoteFrameContentRect{0, 0, 0.5, 1}},
      {"sticking out is clipped", {100, -50, 400, 100}, 200, 100, RemoteFrameContentRect{0.5, 0, 0.5, 0.5}},
      {"narrower than a pixel", {0, 0, 0.5, 100}, 200, 100, std::nullopt},
      {"empty picture", {0, 0, 10, 10}, 0, 100, std::nullopt},
      {"not a number", {nan, 0, 10, 10}, 200, 100, std::nullopt},
      {"entirely outside", {300, 0, 10, 10}, 200, 100, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenFrameContent::rect(c.content, c.width, c.height), c.expected) << c.name;
}

TEST(ScreenFrameContentTest, WindowSizeIsRoundedUpToEvenOrScaledDownByTheProfile) {
  const RemoteCaptureProfile best(RemoteViewQuality::best);
  struct Case {
    double width, height, scale;
    RemoteCaptureProfile::Dimensions expected;
  };
  const Case cases[] = {
      {1001, 701, 1, {1002, 702}},
      {1000.2, 700, 1, {1002, 700}},
      {0.4, 0.4, 1, {2, 2}},
      {500, 300, 2, {1000, 600}},
      {0, 10, 1, {2, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenFrameContent::windowDimensions(c.width, c.height, c.scale, best), c.expected) << c.width;
  }
  const double wide = double(best.maximumWidth) * 2;
  EXPECT_EQ(ScreenFrameContent::windowDimensions(wide, 400, 1, best), best.dimensions(std::int64_t(wide), 400));
  EXPECT_EQ(ScreenFrameContent::windowDimensions(100, 5000, 1, best), best.dimensions(100, 5000));
}

TEST(ScreenFrameContentTest, NativePixelsFollowTheClampedRatio) {
  struct Case {
    double pointWidth, pointHeight;
    std::int64_t pixelWidth;
    RemoteCaptureProfile::Dimensions expected;
  };
  const Case cases[] = {
      {1440, 900, 2880, {2880, 1800}},  // twice as many pixels as points
      {1000, 500, 5000, {4000, 2000}},  // a ratio of 5 is clamped to 4
      {1280, 800, 1280, {1280, 800}},
      {1280, 800, 640, {1280, 800}},  // below 1 counts as 1
      {0.5, 10, 2, {1, 20}},          // a mode width below 1 counts as 1
  };
  for (const auto& c : cases) {
    platform::CaptureDisplay display{.pointWidth = c.pointWidth, .pointHeight = c.pointHeight,
                                     .pixelWidth = c.pixelWidth};
    EXPECT_EQ(NativeCaptureDimensions::pixels(display), c.expected) << c.pixelWidth;
  }
}

}  // namespace
}  // namespace quandrel
