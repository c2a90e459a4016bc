#pragma once

#include <array>
#include <optional>

#include "platform/video_picture.h"

namespace quandrel {

// How to turn a Y'CbCr sample into RGB: three rows (red, green, blue) of
// four coefficients, each channel = a × Y + b × Cb + c × Cr + d with the
// samples normalised to 0...1 (byte / 255); the renderer clamps the result
// to 0...1. Chosen by the stream's matrix (BT.601, BT.709, BT.2020) and
// range: video range scales luma by 255/219 and chroma by 255/224 and takes
// the luma offset 16/255; the chroma centre is 128/255 in both ranges.
struct VideoColorConversion {
  using Row = std::array<float, 4>;

  Row red{};
  Row green{};
  Row blue{};

  // The conversion for `matrix` in the given range; nothing without a matrix.
  static std::optional<VideoColorConversion> make(std::optional<platform::VideoColorMatrix> matrix, bool fullRange);
  // The conversion of an NV12 picture (by its matrix and range); nothing for
  // BGRA pictures and NV12 pictures that name no matrix.
  static std::optional<VideoColorConversion> forPicture(const platform::VideoPicture& picture);

  // The three rows as the renderer's shader takes them: 12 consecutive floats.
  std::array<float, 12> packed() const;

  friend bool operator==(const VideoColorConversion&, const VideoColorConversion&) = default;
};

}  // namespace quandrel
