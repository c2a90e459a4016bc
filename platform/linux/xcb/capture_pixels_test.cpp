#include "platform/linux/xcb/capture_pixels.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

// A source whose pixel (x, y) holds x in blue and y in green.
DrawablePixels gradient(std::int64_t width, std::int64_t height) {
  DrawablePixels pixels{.width = width, .height = height,
                        .bytes = std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4))};
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      auto* p = pixels.bytes.data() + (y * width + x) * 4;
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[3] = 0xFF;
    }
  }
  return pixels;
}

std::pair<int, int> at(const ComposedPicture& picture, std::int64_t x, std::int64_t y) {
  const auto* p = picture.bytes.data() + (y * picture.width + x) * 4;
  return {p[0], p[1]};
}

TEST(CapturePixelsTest, LayOutCutsOrFitsAndReportsTheContent) {
  struct Case {
    const char* name;
    std::int64_t sourceWidth, sourceHeight, width, height;
    bool fit;
    DisplayBounds content;
    std::array<std::int64_t, 2> probe;
    std::pair<int, int> expected;
  };
  const Case cases[] = {
      {"same size", 40, 20, 40, 20, false, {0, 0, 40, 20}, {39, 19}, {39, 19}},
      {"larger window is cut", 40, 20, 10, 10, false, {0, 0, 10, 10}, {9, 9}, {9, 9}},
      {"smaller window lies top-left", 10, 10, 40, 20, false, {0, 0, 10, 10}, {20, 5}, {0, 0}},
      {"fitted down keeping its aspect", 40, 20, 20, 20, true, {0, 0, 20, 10}, {19, 9}, {38, 18}},
      {"fitted up", 10, 10, 20, 40, true, {0, 0, 20, 20}, {19, 19}, {9, 9}},
  };
  for (const auto& c : cases) {
    auto picture = layOut(gradient(c.sourceWidth, c.sourceHeight), c.width, c.height, c.fit);
    EXPECT_EQ(picture.width, c.width) << c.name;
    EXPECT_EQ(picture.bytes.size(), std::size_t(c.width * c.height * 4)) << c.name;
    EXPECT_EQ(picture.content, c.content) << c.name;
    EXPECT_EQ(at(picture, c.probe[0], c.probe[1]), c.expected) << c.name;
  }
}

TEST(CapturePixelsTest, CursorIsBlendedAtItsHotSpotAndCutAtTheEdges) {
  auto picture = stretch(gradient(8, 8), 8, 8);
  // Two by two: opaque white, then half-transparent black (premultiplied).
  CursorImage cursor{.width = 2, .height = 2, .hotX = 1, .hotY = 1,
                     .pixels = {255, 255, 255, 255, 0, 0, 0, 128, 255, 255, 255, 255, 0, 0, 0, 128}};
  drawCursor(picture, cursor, 4, 4);
  EXPECT_EQ(at(picture, 3, 3), (std::pair{255, 255}));
  EXPECT_EQ(at(picture, 4, 3), (std::pair{2, 1})) << "half of (4, 3) shows through";
  EXPECT_EQ(at(picture, 5, 5), (std::pair{5, 5})) << "outside the cursor";
  drawCursor(picture, cursor, 0, 0);
  drawCursor(picture, cursor, 8, 8);
  EXPECT_EQ(at(picture, 7, 7), (std::pair{255, 255}));
  cursor.pixels.resize(3);
  drawCursor(picture, cursor, 2, 2);
  EXPECT_EQ(at(picture, 1, 1), (std::pair{1, 1})) << "a short cursor image is not drawn";
}

}  // namespace
}  // namespace quandrel::platform
