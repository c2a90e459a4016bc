#include "platform/linux/xcb/cursor_png.h"

#include <png.h>

#include <gtest/gtest.h>

#include <vector>

namespace quandrel::platform {
namespace {

struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<Decoded> decode(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Decoded decoded{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr) == 0) return std::nullopt;
  return decoded;
}

TEST(CursorPngTest, WritesStraightAlphaRgba) {
  // Opaque red, half-transparent premultiplied green, fully transparent.
  const std::vector<std::uint32_t> argb = {0xffff0000, 0x80008000, 0x00000000, 0xff0000ff};
  const auto png = encodeCursorPng(2, 2, argb, 48000);
  ASSERT_TRUE(png.has_value());
  const auto decoded = decode(*png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255}));
}

TEST(CursorPngTest, RefusesWhatItCannotOrMayNotWrite) {
  const std::vector<std::uint32_t> four(4, 0xff123456);
  EXPECT_EQ(encodeCursorPng(0, 2, four, 48000), std::nullopt) << "no width";
  EXPECT_EQ(encodeCursorPng(3, 2, four, 48000), std::nullopt) << "fewer words than pixels";
  EXPECT_EQ(encodeCursorPng(2, 2, four, 10), std::nullopt) << "longer than allowed";
  EXPECT_EQ(encodeCursorPng(2, 2, four, 0), std::nullopt) << "nothing allowed";

  // Noise does not compress: a 128 x 128 picture cannot fit in 48000 bytes.
  std::vector<std::uint32_t> noise(128 * 128);
  std::uint32_t state = 12345;
  for (auto& word : noise) word = 0xff000000 | ((state = state * 1103515245 + 12345) >> 8);
  EXPECT_EQ(encodeCursorPng(128, 128, noise, 48000), std::nullopt);
  EXPECT_TRUE(encodeCursorPng(128, 128, noise, 200000).has_value());
}

}  // namespace
}  // namespace quandrel::platform
