#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quandrel::platform {

// The Y'CbCr matrix of a picture's luma and chroma samples.
enum class VideoColorMatrix {
  bt601,
  bt709,
  bt2020,
};

// A rectangle of a picture, in pixels.
struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// One picture in memory, owned by value (moving it is cheap, copying copies
// the pixels).
//  - bgra: one plane of 4 bytes per pixel, B, G, R, A in memory order;
//    `lumaStride` bytes per row (at least 4 × width); `chroma` is empty.
//  - nv12: 4:2:0 Y'CbCr; `luma` holds one byte per pixel (`lumaStride` ≥
//    width), `chroma` holds (height + 1) / 2 rows of interleaved Cb, Cr pairs,
//    one pair per 2 × 2 pixels (`chromaStride` ≥ 2 × ((width + 1) / 2)).
//    `matrix` and `fullRange` say how to read the samples; no matrix means
//    the producer did not say which.
// Rows run top to bottom. Width and height are 1 to 16384 in a valid picture.
struct VideoPicture {
  enum class Format {
    bgra,
    nv12,
  };

  Format format = Format::bgra;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> luma;  // the BGRA plane, or the luma plane
  std::size_t lumaStride = 0;
  std::vector<std::uint8_t> chroma;  // NV12 only: interleaved Cb, Cr
  std::size_t chromaStride = 0;
  std::optional<VideoColorMatrix> matrix;  // NV12 only
  bool fullRange = false;                  // NV12 only
  // System uptime in seconds when the picture was captured, where known.
  std::optional<double> captureTime;
  // Where known: every pixel outside these rectangles is the same as in the
  // picture handed to the same encoder just before this one, so the encoder
  // may spend next to nothing there. Absent: any pixel may have changed.
  std::optional<std::vector<PictureRect>> changedSincePrevious;

  static constexpr int kMaximumSide = 16384;
  // Rows may be padded, but not beyond this (so plane sizes cannot overflow).
  static constexpr std::size_t kMaximumStride = std::size_t{1} << 20;

  // A tightly packed BGRA picture of the given size, all bytes zero.
  static VideoPicture bgra(int width, int height) {
    VideoPicture picture;
    picture.format = Format::bgra;
    picture.width = width;
    picture.height = height;
    picture.lumaStride = static_cast<std::size_t>(width) * 4;
    picture.luma.assign(picture.lumaStride * static_cast<std::size_t>(height), 0);
    return picture;
  }

  // A tightly packed NV12 picture of the given size: luma 0, chroma 128.
  static VideoPicture nv12(int width, int height, std::optional<VideoColorMatrix> matrix, bool fullRange) {
    VideoPicture picture;
    picture.format = Format::nv12;
    picture.width = width;
    picture.height = height;
    picture.lumaStride = static_cast<std::size_t>(width);
    picture.luma.assign(picture.lumaStride * static_cast<std::size_t>(height), 0);
    picture.chromaStride = static_cast<std::size_t>((width + 1) / 2) * 2;
    picture.chroma.assign(picture.chromaStride * static_cast<std::size_t>((height + 1) / 2), 128);
    picture.matrix = matrix;
    picture.fullRange = fullRange;
    return picture;
  }

  // True when the size is in range and the planes hold every row their
  // strides and the format require.
  bool isValid() const {
    if (width < 1 || height < 1 || width > kMaximumSide || height > kMaximumSide) return false;
    if (lumaStride > kMaximumStride || chromaStride > kMaximumStride) return false;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (format == Format::bgra) {
      return lumaStride >= w * 4 && luma.size() >= lumaStride * (h - 1) + w * 4 && chroma.empty();
    }
    const std::size_t chromaWidth = ((w + 1) / 2) * 2;
    const std::size_t chromaRows = (h + 1) / 2;
    return lumaStride >= w && luma.size() >= lumaStride * (h - 1) + w && chromaStride >= chromaWidth &&
           chroma.size() >= chromaStride * (chromaRows - 1) + chromaWidth;
  }

  friend bool operator==(const VideoPicture&, const VideoPicture&) = default;
};

}  // namespace quandrel::platform
