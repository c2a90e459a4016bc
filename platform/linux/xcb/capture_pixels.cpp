#include "platform/linux/xcb/capture_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quandrel::platform {

namespace {

constexpr std::int64_t kBytesPerPixel = 4;

std::vector<std::uint8_t> opaqueBlack(std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width * height * kBytesPerPixel), 0);
  for (std::size_t i = 3; i < bytes.size(); i += kBytesPerPixel) bytes[i] = 0xFF;
  return bytes;
}

// Draws `source` scaled to `drawWidth` x `drawHeight` at the top-left of
// `target` (of `targetWidth` pixels a row), cut at `targetHeight`.
void drawScaled(const DrawablePixels& source, std::int64_t drawWidth, std::int64_t drawHeight,
                std::vector<std::uint8_t>& target, std::int64_t targetWidth, std::int64_t targetHeight) {
  const std::int64_t rows = std::min(drawHeight, targetHeight);
  const std::int64_t columns = std::min(drawWidth, targetWidth);
  std::vector<std::int64_t> sourceColumn(static_cast<std::size_t>(columns));
  for (std::int64_t x = 0; x < columns; ++x) sourceColumn[x] = std::min(source.width - 1, x * source.width / drawWidth);
  for (std::int64_t y = 0; y < rows; ++y) {
    const std::int64_t sy = std::min(source.height - 1, y * source.height / drawHeight);
    const std::uint8_t* from = source.bytes.data() + sy * source.width * kBytesPerPixel;
    std::uint8_t* to = target.data() + y * targetWidth * kBytesPerPixel;
    if (drawWidth == source.width) {
      std::memcpy(to, from, static_cast<std::size_t>(columns * kBytesPerPixel));
      continue;
    }
    for (std::int64_t x = 0; x < columns; ++x) {
      std::memcpy(to + x * kBytesPerPixel, from + sourceColumn[x] * kBytesPerPixel, kBytesPerPixel);
    }
  }
}

}  // namespace

ComposedPicture stretch(DrawablePixels source, std::int64_t width, std::int64_t height) {
  width = std::max<std::int64_t>(1, width);
  height = std::max<std::int64_t>(1, height);
  ComposedPicture picture{.width = width, .height = height, .content = {0, 0, double(width), double(height)}};
  if (source.width == width && source.height == height) {
    picture.bytes = std::move(source.bytes);
    return picture;
  }
  picture.bytes = opaqueBlack(width, height);
  if (source.width > 0 && source.height > 0) drawScaled(source, width, height, picture.bytes, width, height);
  return picture;
}

ComposedPicture layOut(DrawablePixels source, std::int64_t width, std::int64_t height, bool fit) {
  width = std::max<std::int64_t>(1, width);
  height = std::max<std::int64_t>(1, height);
  if (source.width == width && source.height == height) return stretch(std::move(source), width, height);
  std::int64_t drawWidth = source.width;
  std::int64_t drawHeight = source.height;
  if (fit && source.width > 0 && source.height > 0) {
    const double scale = std::min(double(width) / double(source.width), double(height) / double(source.height));
    drawWidth = std::clamp<std::int64_t>(std::llround(double(source.width) * scale), 1, width);
    drawHeight = std::clamp<std::int64_t>(std::llround(double(source.height) * scale), 1, height);
  }
  ComposedPicture picture{.width = width, .height = height, .bytes = opaqueBlack(width, height)};
  if (source.width <= 0 || source.height <= 0) return picture;
  drawScaled(source, drawWidth, drawHeight, picture.bytes, width, height);
  picture.content = {0, 0, double(std::min(drawWidth, width)), double(std::min(drawHeight, height))};
  return picture;
}

void drawCursor(ComposedPicture& picture, const CursorImage& cursor, std::int64_t x, std::int64_t y) {
  (void)drawCursor(picture.bytes.data(), picture.width, picture.height, cursor, x, y);
}

PixelRect drawCursor(std::uint8_t* pixels, std::int64_t width, std::int64_t height, const CursorImage& cursor,
                     std::int64_t x, std::int64_t y) {
  if (cursor.width <= 0 || cursor.height <= 0 ||
      cursor.pixels.size() < static_cast<std::size_t>(cursor.width * cursor.height * kBytesPerPixel)) {
    return {};
  }
  const std::int64_t left = x - cursor.hotX;
  const std::int64_t top = y - cursor.hotY;
  const PixelRect drawn = PixelRect{left, top, cursor.width, cursor.height}.clipped({0, 0, width, height});
  for (std::int64_t row = drawn.y - top; row < drawn.y - top + drawn.height; ++row) {
    for (std::int64_t column = drawn.x - left; column < drawn.x - left + drawn.width; ++column) {
      const std::uint8_t* from = cursor.pixels.data() + (row * cursor.width + column) * kBytesPerPixel;
      std::uint8_t* to = pixels + ((top + row) * width + left + column) * kBytesPerPixel;
      const unsigned keep = 255u - from[3];
      for (int channel = 0; channel < 3; ++channel) {
        to[channel] = static_cast<std::uint8_t>(std::min(255u, from[channel] + (to[channel] * keep + 127u) / 255u));
      }
    }
  }
  return drawn;
}

}  // namespace quandrel::platform
