#pragma once

// The test picture of the video view and window tests: 64 x 48 pixels in
// four quadrants, red and green over blue and white, whose centres tell
// where and how a view drew it.

#include <cstdint>

#include "platform/video_picture.h"

namespace quandrel::testing {

struct Rgb {
  int r, g, b;
};

// Top left, top right, bottom left, bottom right.
inline constexpr Rgb kQuadrants[4] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {235, 235, 235}};

inline platform::VideoPicture quadrants() {
  platform::VideoPicture picture = platform::VideoPicture::bgra(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgb& c = kQuadrants[(y >= 24 ? 2 : 0) + (x >= 32 ? 1 : 0)];
      std::uint8_t* pixel = picture.luma.data() + y * picture.lumaStride + x * 4;
      pixel[0] = static_cast<std::uint8_t>(c.b);
      pixel[1] = static_cast<std::uint8_t>(c.g);
      pixel[2] = static_cast<std::uint8_t>(c.r);
      pixel[3] = 255;
    }
  }
  return picture;
}

}  // namespace quandrel::testing
