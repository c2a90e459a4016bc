#include "engine/video/video_color_conversion.h"

namespace quandrel {

namespace {

struct LumaWeights {
  float kr;
  float kg;
  float kb;
};

LumaWeights weightsOf(platform::VideoColorMatrix matrix) {
  switch (matrix) {
    case platform::VideoColorMatrix::bt601:
      return {0.299f, 0.587f, 0.114f};
    case platform::VideoColorMatrix::bt709:
      return {0.2126f, 0.7152f, 0.0722f};
    case platform::VideoColorMatrix::bt2020:
      return {0.2627f, 0.678f, 0.0593f};
  }
  return {0.299f, 0.587f, 0.114f};
}

}  // namespace

std::optional<VideoColorConversion> VideoColorConversion::make(std::optional<platform::VideoColorMatrix> matrix,
                                                               bool fullRange) {
  if (!matrix) return std::nullopt;
  const auto [kr, kg, kb] = weightsOf(*matrix);
  const float s = fullRange ? 1.0f : 255.0f / 219.0f;
  const float t = fullRange ? 1.0f : 255.0f / 224.0f;
  const float o = fullRange ? 0.0f : 16.0f / 255.0f;
  const float centre = 128.0f / 255.0f;
  const float base = -s * o;
  const float crR = t * 2 * (1 - kr);
  const float cbB = t * 2 * (1 - kb);
  const float cbG = t * (-2 * kb * (1 - kb) / kg);
  const float crG = t * (-2 * kr * (1 - kr) / kg);
  VideoColorConversion conversion;
  conversion.red = {s, 0, crR, base - crR * centre};
  conversion.green = {s, cbG, crG, base - (cbG + crG) * centre};
  conversion.blue = {s, cbB, 0, base - cbB * centre};
  return conversion;
}

std::optional<VideoColorConversion> VideoColorConversion::forPicture(const platform::VideoPicture& picture) {
  if (picture.format != platform::VideoPicture::Format::nv12) return std::nullopt;
  return make(picture.matrix, picture.fullRange);
}

std::array<float, 12> VideoColorConversion::packed() const {
  std::array<float, 12> out{};
  for (int i = 0; i < 4; ++i) {
    out[i] = red[i];
    out[4 + i] = green[i];
    out[8 + i] = blue[i];
  }
  return out;
}

}  // namespace quandrel
