#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/xcb/shm_image_reader.h"
#include "platform/screen_capture.h"

namespace quandrel::platform {

// A BGRA picture being put together for delivery.
struct ComposedPicture {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> bytes;  // rows packed, 4 bytes a pixel
  DisplayBounds content;            // where the source lies, in output pixels
};

// Lays `source` into an output of `width` x `height` (each at least 1):
// `fit` scales it, keeping its aspect, to the largest size that fits, drawn
// from the top-left corner; otherwise it is drawn pixel for pixel and cut
// at the output's edges. A source of the output's own size is taken over
// without copying. Uncovered pixels are opaque black. Sampling is
// nearest-neighbour.
ComposedPicture layOut(DrawablePixels source, std::int64_t width, std::int64_t height, bool fit);

// Scales `source` to exactly `width` x `height` (nearest-neighbour); the
// source itself when the size is already right.
ComposedPicture stretch(DrawablePixels source, std::int64_t width, std::int64_t height);

// Draws the pointer (premultiplied BGRA, source-over) into `picture` with
// its hot spot at (`x`, `y`) output pixels; parts outside are cut.
void drawCursor(ComposedPicture& picture, const CursorImage& cursor, std::int64_t x, std::int64_t y);
// The same into packed BGRA rows of `width` x `height` pixels; the part of
// the picture drawn over (empty when none).
PixelRect drawCursor(std::uint8_t* pixels, std::int64_t width, std::int64_t height, const CursorImage& cursor,
                     std::int64_t x, std::int64_t y);

}  // namespace quandrel::platform
