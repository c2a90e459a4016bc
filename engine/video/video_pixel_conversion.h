#pragma once

#include <optional>

#include "platform/video_picture.h"

namespace quandrel {

// Conversions between BGRA and NV12 pictures on the CPU, in 8-bit fixed
// point (within one step of the exact result per sample). Both take any
// valid picture and give a tightly packed one with the same size and
// capture time. Thread-safe (no state).
struct VideoPixelConversion {
  // BGRA → NV12 in `matrix` and range; chroma is the mean of each 2 × 2
  // block (edge pixels repeat on odd sizes). Alpha is ignored. Nothing when
  // `bgra` is not a valid BGRA picture.
  static std::optional<platform::VideoPicture> toNv12(const platform::VideoPicture& bgra,
                                                      platform::VideoColorMatrix matrix, bool fullRange);
  // NV12 → BGRA (alpha 255) with the picture's own conversion
  // (VideoColorConversion::forPicture). Nothing when the picture is not
  // valid NV12 or names no matrix.
  static std::optional<platform::VideoPicture> toBgra(const platform::VideoPicture& nv12);
};

}  // namespace quandrel
