#pragma once

#include <cstddef>
#include <cstdint>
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
  // The same from BGRA rows `stride` bytes apart that the caller keeps (at
  // least stride × (height − 1) + 4 × width bytes); nothing for a size
  // outside 1...VideoPicture::kMaximumSide or a stride below 4 × width.
  static std::optional<platform::VideoPicture> toNv12(const std::uint8_t* bgra, std::size_t stride, int width,
                                                      int height, platform::VideoColorMatrix matrix, bool fullRange);
  // NV12 → BGRA (alpha 255) with the picture's own conversion
  // (VideoColorConversion::forPicture). Nothing when the picture is not
  // valid NV12 or names no matrix.
  static std::optional<platform::VideoPicture> toBgra(const platform::VideoPicture& nv12);

  // A rectangle of pixels, in whole 2 × 2 chroma blocks unless it meets the
  // picture's right or bottom edge (odd sizes).
  struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Region&) const = default;
  };

  // Converts `region` of BGRA rows (as above, `width` x `height` pixels)
  // into the same pixels of `nv12`, an NV12 picture of that size kept by the
  // caller, in its own matrix and range. The region is widened to whole
  // 2 × 2 chroma blocks (cut at odd right and bottom edges), so the samples
  // written are exactly those a whole conversion writes there. False, with
  // nothing written, when `nv12` is not a valid NV12 picture of that size
  // naming a matrix, or the region is empty or leaves the picture.
  static bool toNv12Region(const std::uint8_t* bgra, std::size_t stride, int width, int height, Region region,
                           platform::VideoPicture& nv12);
  // Converts all of the BGRA picture `bgra` into the pixels of `nv12` (a
  // picture the caller keeps, in its own matrix and range) from (x, y) on.
  // False, with nothing written, when either picture is not valid, `nv12`
  // names no matrix, the pixels leave `nv12`, or they do not cover whole
  // 2 x 2 chroma blocks (x and y even; an odd width or height only where it
  // ends at `nv12`'s right or bottom edge).
  static bool toNv12Into(const platform::VideoPicture& bgra, platform::VideoPicture& nv12, int x, int y);
  // The smallest region, in whole chroma blocks, outside which NV12 pictures
  // `previous` and `next` hold the same samples: nothing when they are the
  // same, the whole of `next` when they differ in size, format or colour
  // reading (or either is not valid NV12).
  static std::optional<Region> changedRegion(const platform::VideoPicture& previous,
                                             const platform::VideoPicture& next);
  // Converts `region` of NV12 `nv12` (as toBgra) into the same pixels of the
  // caller's BGRA rows (`stride` bytes apart, as large as the picture);
  // false, with nothing written, when the picture is not valid NV12, names no
  // matrix, or the region is empty or leaves the picture.
  static bool toBgraRegion(const platform::VideoPicture& nv12, Region region, std::uint8_t* bgra, std::size_t stride);
};

}  // namespace quandrel
