#include "engine/video/video_pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/video/video_color_conversion.h"

namespace quandrel {

namespace {

using platform::VideoColorMatrix;
using platform::VideoPicture;

constexpr int kForwardShift = 16;
constexpr int kInverseShift = 14;

int fixedPoint(double value, int shift) { return static_cast<int>(std::lround(value * (1 << shift))); }

std::uint8_t clampByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// RGB (bytes) → Y'CbCr (bytes) coefficients in Q16.
struct Forward {
  int yr, yg, yb, yOffset;
  int cbr, cbg, cbb;
  int crr, crg, crb;
};

Forward forwardOf(VideoColorMatrix matrix, bool fullRange) {
  double kr = 0.299, kb = 0.114;
  if (matrix == VideoColorMatrix::bt709) kr = 0.2126, kb = 0.0722;
  if (matrix == VideoColorMatrix::bt2020) kr = 0.2627, kb = 0.0593;
  const double kg = 1 - kr - kb;
  const double ys = fullRange ? 1.0 : 219.0 / 255.0;
  const double cs = fullRange ? 1.0 : 224.0 / 255.0;
  const int s = kForwardShift;
  return {fixedPoint(ys * kr, s),
          fixedPoint(ys * kg, s),
          fixedPoint(ys * kb, s),
          fullRange ? 0 : 16 << s,
          fixedPoint(-cs * kr / (2 * (1 - kb)), s),
          fixedPoint(-cs * kg / (2 * (1 - kb)), s),
          fixedPoint(cs / 2, s),
          fixedPoint(cs / 2, s),
          fixedPoint(-cs * kg / (2 * (1 - kr)), s),
          fixedPoint(-cs * kb / (2 * (1 - kr)), s)};
}

void lumaRow(const Forward& f, const std::uint8_t* bgra, std::uint8_t* luma, int width) {
  const int round = f.yOffset + (1 << (kForwardShift - 1));
  for (int x = 0; x < width; ++x) {
    const std::uint8_t* p = bgra + 4 * x;
    luma[x] = clampByte((f.yb * p[0] + f.yg * p[1] + f.yr * p[2] + round) >> kForwardShift);
  }
}

// One row of chroma pairs from two BGRA rows (the same row twice at an odd
// bottom edge); the last column repeats at an odd right edge.
void chromaRow(const Forward& f, const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* chroma,
               int width) {
  const int shift = kForwardShift + 2;
  const int round = (128 << shift) + (1 << (shift - 1));
  for (int x = 0; x < width; x += 2) {
    const int right = 4 * std::min(x + 1, width - 1);
    const int left = 4 * x;
    const int b = top[left] + top[right] + bottom[left] + bottom[right];
    const int g = top[left + 1] + top[right + 1] + bottom[left + 1] + bottom[right + 1];
    const int r = top[left + 2] + top[right + 2] + bottom[left + 2] + bottom[right + 2];
    chroma[x] = clampByte((f.cbr * r + f.cbg * g + f.cbb * b + round) >> shift);
    chroma[x + 1] = clampByte((f.crr * r + f.crg * g + f.crb * b + round) >> shift);
  }
}

// Y'CbCr (bytes) → one channel (byte): Q14 coefficients of Y, Cb, Cr and the
// constant already scaled to bytes.
struct Inverse {
  int y, cb, cr, constant;
};

Inverse inverseOf(const VideoColorConversion::Row& row) {
  const int s = kInverseShift;
  return {fixedPoint(row[0], s), fixedPoint(row[1], s), fixedPoint(row[2], s),
          fixedPoint(row[3] * 255.0, s) + (1 << (s - 1))};
}

void bgraRow(const Inverse (&rows)[3], const std::uint8_t* luma, const std::uint8_t* chroma, std::uint8_t* bgra,
             int width) {
  for (int x = 0; x < width; ++x) {
    const int y = luma[x];
    const int cb = chroma[x & ~1];
    const int cr = chroma[(x & ~1) + 1];
    std::uint8_t* p = bgra + 4 * x;
    p[0] = clampByte((rows[2].y * y + rows[2].cb * cb + rows[2].cr * cr + rows[2].constant) >> kInverseShift);
    p[1] = clampByte((rows[1].y * y + rows[1].cb * cb + rows[1].cr * cr + rows[1].constant) >> kInverseShift);
    p[2] = clampByte((rows[0].y * y + rows[0].cb * cb + rows[0].cr * cr + rows[0].constant) >> kInverseShift);
    p[3] = 255;
  }
}

}  // namespace

std::optional<VideoPicture> VideoPixelConversion::toNv12(const VideoPicture& bgra, VideoColorMatrix matrix,
                                                         bool fullRange) {
  if (bgra.format != VideoPicture::Format::bgra || !bgra.isValid()) return std::nullopt;
  VideoPicture out = VideoPicture::nv12(bgra.width, bgra.height, matrix, fullRange);
  out.captureTime = bgra.captureTime;
  const Forward f = forwardOf(matrix, fullRange);
  for (int y = 0; y < bgra.height; ++y) {
    lumaRow(f, bgra.luma.data() + y * bgra.lumaStride, out.luma.data() + y * out.lumaStride, bgra.width);
  }
  for (int y = 0; y < bgra.height; y += 2) {
    const std::uint8_t* top = bgra.luma.data() + y * bgra.lumaStride;
    const std::uint8_t* bottom = y + 1 < bgra.height ? top + bgra.lumaStride : top;
    chromaRow(f, top, bottom, out.chroma.data() + (y / 2) * out.chromaStride, bgra.width);
  }
  return out;
}

std::optional<VideoPicture> VideoPixelConversion::toBgra(const VideoPicture& nv12) {
  if (nv12.format != VideoPicture::Format::nv12 || !nv12.isValid()) return std::nullopt;
  const auto conversion = VideoColorConversion::forPicture(nv12);
  if (!conversion) return std::nullopt;
  const Inverse rows[3] = {inverseOf(conversion->red), inverseOf(conversion->green), inverseOf(conversion->blue)};
  VideoPicture out = VideoPicture::bgra(nv12.width, nv12.height);
  out.captureTime = nv12.captureTime;
  for (int y = 0; y < nv12.height; ++y) {
    bgraRow(rows, nv12.luma.data() + y * nv12.lumaStride, nv12.chroma.data() + (y / 2) * nv12.chromaStride,
            out.luma.data() + y * out.lumaStride, nv12.width);
  }
  return out;
}

}  // namespace quandrel
