#pragma once

#include "platform/fake/fake_platform.h"
#include "platform/video_picture.h"

namespace quandrel::testing {

// A BGRA picture of one colour.
inline platform::VideoPicture solidPicture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                           std::optional<double> captureTime = std::nullopt) {
  platform::VideoPicture picture = platform::VideoPicture::bgra(width, height);
  for (std::size_t i = 0; i < picture.luma.size(); i += 4) {
    picture.luma[i] = b, picture.luma[i + 1] = g, picture.luma[i + 2] = r, picture.luma[i + 3] = 255;
  }
  picture.captureTime = captureTime;
  return picture;
}

}  // namespace quandrel::testing
