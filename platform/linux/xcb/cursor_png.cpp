#include "platform/linux/xcb/cursor_png.h"

#include <png.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace quandrel::platform {

namespace {

// Undoes the premultiplication of one 8-bit channel, rounding to nearest.
std::uint8_t straight(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

std::vector<std::uint8_t> straightRgba(std::span<const std::uint32_t> argb) {
  std::vector<std::uint8_t> rgba(argb.size() * 4, 0);
  for (std::size_t i = 0; i < argb.size(); ++i) {
    const std::uint32_t alpha = argb[i] >> 24;
    if (alpha == 0) continue;
    rgba[i * 4 + 0] = straight((argb[i] >> 16) & 0xff, alpha);
    rgba[i * 4 + 1] = straight((argb[i] >> 8) & 0xff, alpha);
    rgba[i * 4 + 2] = straight(argb[i] & 0xff, alpha);
    rgba[i * 4 + 3] = static_cast<std::uint8_t>(alpha);
  }
  return rgba;
}

}  // namespace

std::optional<Bytes> encodeCursorPng(std::int64_t width, std::int64_t height, std::span<const std::uint32_t> argb,
                                     std::size_t maximumBytes) {
  // Bounded by the wire's sides long before png_uint_32 or the row stride
  // could overflow.
  constexpr std::int64_t kLargestSide = 4096;
  if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return std::nullopt;
  const auto count = static_cast<std::size_t>(width * height);
  if (argb.size() < count) return std::nullopt;
  const std::vector<std::uint8_t> rgba = straightRgba(argb.first(count));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  Bytes png(maximumBytes);
  png_alloc_size_t size = png.size();
  const int written = png_image_write_to_memory(&image, png.empty() ? nullptr : png.data(), &size, 0, rgba.data(),
                                                static_cast<png_int_32>(width * 4), nullptr);
  png_image_free(&image);
  // A PNG longer than the buffer fails the write, reporting the size it needs.
  if (written == 0 || png.empty() || size > png.size()) return std::nullopt;
  png.resize(size);
  return png;
}

}  // namespace quandrel::platform
