#include "engine/video/video_pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

// The row loops are built for AVX2 as well as the baseline, chosen when the
// program loads: the wider vectors convert a 1080p frame in well under half
// the time.
#define QUANDREL_ROW_LOOP __attribute__((target_clones("avx2", "default")))

// Luma of one row. The weights are positive and sum to at most the range's
// scale, so the result never leaves 0...255 and needs no clamp.
QUANDREL_ROW_LOOP void lumaRow(const Forward& f, const std::uint8_t* __restrict bgra, std::uint8_t* __restrict luma, int width) {
  const int round = f.yOffset + (1 << (kForwardShift - 1));
  for (int x = 0; x < width; ++x) {
    luma[x] = static_cast<std::uint8_t>((f.yb * bgra[4 * x] + f.yg * bgra[4 * x + 1] + f.yr * bgra[4 * x + 2] + round) >>
                                        kForwardShift);
  }
}

// The Cb, Cr pair of one 2 × 2 block from its summed B, G, R.
inline void chromaPair(const Forward& f, int b, int g, int r, std::uint8_t* out) {
  constexpr int shift = kForwardShift + 2;
  constexpr int round = (128 << shift) + (1 << (shift - 1));
  out[0] = clampByte((f.cbr * r + f.cbg * g + f.cbb * b + round) >> shift);
  out[1] = clampByte((f.crr * r + f.crg * g + f.crb * b + round) >> shift);
}

// One row of chroma pairs from two BGRA rows (the same row twice at an odd
// bottom edge); the last column repeats at an odd right edge.
QUANDREL_ROW_LOOP void chromaRow(const Forward& f, const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
               std::uint8_t* __restrict chroma, int width) {
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    const int l = 8 * i;
    const int b = top[l] + top[l + 4] + bottom[l] + bottom[l + 4];
    const int g = top[l + 1] + top[l + 5] + bottom[l + 1] + bottom[l + 5];
    const int r = top[l + 2] + top[l + 6] + bottom[l + 2] + bottom[l + 6];
    chromaPair(f, b, g, r, chroma + 2 * i);
  }
  if (width % 2 != 0) {
    const int l = 4 * (width - 1);
    chromaPair(f, 2 * (top[l] + bottom[l]), 2 * (top[l + 1] + bottom[l + 1]), 2 * (top[l + 2] + bottom[l + 2]),
               chroma + 2 * pairs);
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

// One BGRA pixel from its luma and its block's chroma terms.
inline std::uint32_t bgraPixel(int y, int redChroma, int greenChroma, int blueChroma, int yScale) {
  const int luma = yScale * y;
  const std::uint32_t b = clampByte((luma + blueChroma) >> kInverseShift);
  const std::uint32_t g = clampByte((luma + greenChroma) >> kInverseShift);
  const std::uint32_t r = clampByte((luma + redChroma) >> kInverseShift);
  return b | g << 8 | r << 16 | 0xff000000u;  // B, G, R, A in memory order (little-endian)
}

// The three rows share the luma coefficient (the range's scale), so each
// block's chroma terms are computed once for its two pixels.
QUANDREL_ROW_LOOP void bgraRow(const Inverse (&rows)[3], const std::uint8_t* __restrict luma, const std::uint8_t* __restrict chroma,
             std::uint8_t* __restrict bgra, int width) {
  const int yScale = rows[0].y;
  for (int x = 0; x < width; x += 2) {
    const int cb = chroma[x];
    const int cr = chroma[x + 1];
    const int red = rows[0].cr * cr + rows[0].constant;
    const int green = rows[1].cb * cb + rows[1].cr * cr + rows[1].constant;
    const int blue = rows[2].cb * cb + rows[2].constant;
    const std::uint32_t left = bgraPixel(luma[x], red, green, blue, yScale);
    std::memcpy(bgra + 4 * x, &left, 4);
    if (x + 1 < width) {
      const std::uint32_t right = bgraPixel(luma[x + 1], red, green, blue, yScale);
      std::memcpy(bgra + 4 * x + 4, &right, 4);
    }
  }
}

}  // namespace

std::optional<VideoPicture> VideoPixelConversion::toNv12(const VideoPicture& bgra, VideoColorMatrix matrix,
                                                         bool fullRange) {
  if (bgra.format != VideoPicture::Format::bgra || !bgra.isValid()) return std::nullopt;
  auto out = toNv12(bgra.luma.data(), bgra.lumaStride, bgra.width, bgra.height, matrix, fullRange);
  if (out) out->captureTime = bgra.captureTime;
  return out;
}

std::optional<VideoPicture> VideoPixelConversion::toNv12(const std::uint8_t* bgra, std::size_t stride, int width,
                                                         int height, VideoColorMatrix matrix, bool fullRange) {
  if (bgra == nullptr || width < 1 || height < 1 || width > VideoPicture::kMaximumSide ||
      height > VideoPicture::kMaximumSide || stride < 4 * static_cast<std::size_t>(width)) {
    return std::nullopt;
  }
  VideoPicture out = VideoPicture::nv12(width, height, matrix, fullRange);
  if (!toNv12Region(bgra, stride, width, height, {0, 0, width, height}, out)) return std::nullopt;
  return out;
}

bool VideoPixelConversion::toNv12Region(const std::uint8_t* bgra, std::size_t stride, int width, int height,
                                        Region region, VideoPicture& nv12) {
  if (bgra == nullptr || nv12.format != VideoPicture::Format::nv12 || nv12.width != width || nv12.height != height ||
      !nv12.matrix || !nv12.isValid() || stride < 4 * static_cast<std::size_t>(width)) {
    return false;
  }
  if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 || region.width > width - region.x ||
      region.height > height - region.y) {
    return false;
  }
  // Whole chroma blocks: even left and top, right and bottom even or at the
  // picture's edge.
  const int left = region.x & ~1;
  const int top = region.y & ~1;
  const int right = std::min(width, (region.x + region.width + 1) & ~1);
  const int bottom = std::min(height, (region.y + region.height + 1) & ~1);
  const Forward f = forwardOf(*nv12.matrix, nv12.fullRange);
  const auto x = static_cast<std::size_t>(left);
  for (int y = top; y < bottom; y += 2) {
    const std::uint8_t* upper = bgra + y * stride + 4 * x;
    const bool pair = y + 1 < height;
    const std::uint8_t* lower = pair ? upper + stride : upper;
    std::uint8_t* luma = nv12.luma.data() + y * nv12.lumaStride + x;
    lumaRow(f, upper, luma, right - left);
    if (pair) lumaRow(f, lower, luma + nv12.lumaStride, right - left);
    chromaRow(f, upper, lower, nv12.chroma.data() + (y / 2) * nv12.chromaStride + x, right - left);
  }
  return true;
}

bool VideoPixelConversion::toNv12Into(const VideoPicture& bgra, VideoPicture& nv12, int x, int y) {
  if (bgra.format != VideoPicture::Format::bgra || !bgra.isValid() || nv12.format != VideoPicture::Format::nv12 ||
      !nv12.matrix || !nv12.isValid()) {
    return false;
  }
  if (x < 0 || y < 0 || x % 2 != 0 || y % 2 != 0 || bgra.width > nv12.width - x || bgra.height > nv12.height - y ||
      (bgra.width % 2 != 0 && x + bgra.width != nv12.width) ||
      (bgra.height % 2 != 0 && y + bgra.height != nv12.height)) {
    return false;
  }
  const Forward f = forwardOf(*nv12.matrix, nv12.fullRange);
  const auto column = static_cast<std::size_t>(x);
  for (int row = 0; row < bgra.height; row += 2) {
    const std::uint8_t* upper = bgra.luma.data() + static_cast<std::size_t>(row) * bgra.lumaStride;
    const bool pair = row + 1 < bgra.height;
    const std::uint8_t* lower = pair ? upper + bgra.lumaStride : upper;
    std::uint8_t* luma = nv12.luma.data() + static_cast<std::size_t>(y + row) * nv12.lumaStride + column;
    lumaRow(f, upper, luma, bgra.width);
    if (pair) lumaRow(f, lower, luma + nv12.lumaStride, bgra.width);
    chromaRow(f, upper, lower,
              nv12.chroma.data() + static_cast<std::size_t>((y + row) / 2) * nv12.chromaStride + column, bgra.width);
  }
  return true;
}

namespace {

// The first and one past the last byte where rows `a` and `b` (`count`
// bytes) differ; nothing when they are the same.
std::optional<std::pair<std::size_t, std::size_t>> differingSpan(const std::uint8_t* a, const std::uint8_t* b,
                                                                 std::size_t count) {
  if (std::memcmp(a, b, count) == 0) return std::nullopt;
  std::size_t first = 0;
  while (a[first] == b[first]) ++first;
  std::size_t end = count;
  while (a[end - 1] == b[end - 1]) --end;
  return std::pair{first, end};
}

bool sameNv12Layout(const VideoPicture& a, const VideoPicture& b) {
  return a.format == VideoPicture::Format::nv12 && b.format == VideoPicture::Format::nv12 && a.isValid() &&
         b.isValid() && a.width == b.width && a.height == b.height && a.matrix == b.matrix &&
         a.fullRange == b.fullRange;
}

}  // namespace

std::optional<VideoPixelConversion::Region> VideoPixelConversion::changedRegion(const VideoPicture& previous,
                                                                                const VideoPicture& next) {
  const Region whole{0, 0, next.width, next.height};
  if (!sameNv12Layout(previous, next)) return whole;
  // In chroma blocks: columns (pairs of pixels) and rows (pairs of rows).
  std::size_t left = SIZE_MAX, right = 0;
  int top = -1, bottom = -1;
  const auto note = [&](int blockRow, std::size_t firstColumn, std::size_t endColumn) {
    left = std::min(left, firstColumn);
    right = std::max(right, endColumn);
    if (top < 0) top = blockRow;
    bottom = std::max(bottom, blockRow);
  };
  const auto w = static_cast<std::size_t>(next.width);
  for (int y = 0; y < next.height; ++y) {
    const auto span = differingSpan(previous.luma.data() + y * previous.lumaStride,
                                    next.luma.data() + y * next.lumaStride, w);
    if (span) note(y / 2, span->first / 2, (span->second + 1) / 2);
  }
  const std::size_t chromaBytes = static_cast<std::size_t>((next.width + 1) / 2) * 2;
  for (int row = 0; row < (next.height + 1) / 2; ++row) {
    const auto span = differingSpan(previous.chroma.data() + row * previous.chromaStride,
                                    next.chroma.data() + row * next.chromaStride, chromaBytes);
    if (span) note(row, span->first / 2, (span->second + 1) / 2);
  }
  if (top < 0) return std::nullopt;
  const int x = static_cast<int>(left) * 2;
  const int y = top * 2;
  return Region{x, y, std::min(static_cast<int>(right) * 2, next.width) - x, std::min(bottom * 2 + 2, next.height) - y};
}

bool VideoPixelConversion::toBgraRegion(const VideoPicture& nv12, Region region, std::uint8_t* bgra,
                                        std::size_t stride) {
  if (nv12.format != VideoPicture::Format::nv12 || !nv12.isValid() || bgra == nullptr) return false;
  if (region.x < 0 || region.y < 0 || region.width < 1 || region.height < 1 || region.x % 2 != 0 ||
      region.width > nv12.width - region.x || region.height > nv12.height - region.y ||
      stride < 4 * static_cast<std::size_t>(nv12.width)) {
    return false;
  }
  const auto conversion = VideoColorConversion::forPicture(nv12);
  if (!conversion) return false;
  const Inverse rows[3] = {inverseOf(conversion->red), inverseOf(conversion->green), inverseOf(conversion->blue)};
  const auto x = static_cast<std::size_t>(region.x);
  for (int y = region.y; y < region.y + region.height; ++y) {
    bgraRow(rows, nv12.luma.data() + y * nv12.lumaStride + x, nv12.chroma.data() + (y / 2) * nv12.chromaStride + x,
            bgra + y * stride + 4 * x, region.width);
  }
  return true;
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
