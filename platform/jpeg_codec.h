#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform_error.h"
#include "platform/video_picture.h"

namespace quandrel::platform {

// JPEG in memory, for video frames. Decoding handles bytes from peers: the
// header is read first and a picture larger than the caller's bound is
// refused before its pixels are allocated; frame bytes are never logged.
//
// Threads: every call may be made from any thread and blocks until done;
// calls on different threads may overlap. No callbacks. A codec may outlive
// the Platform that made it.
class JpegCodec {
public:
  struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
  };

  virtual ~JpegCodec() = default;

  // The pixel size in the JPEG header, read without decoding; nothing when
  // the bytes are no JPEG this codec reads.
  virtual std::optional<PixelSize> readHeader(std::span<const std::uint8_t> jpeg) = 0;

  // Encodes a valid BGRA picture at `quality` (1 to 100); an error when the
  // picture is not BGRA, invalid, or the encoder fails.
  virtual std::expected<std::vector<std::uint8_t>, PlatformError> encode(const VideoPicture& picture,
                                                                         int quality) = 0;

  // Decodes to a tightly packed BGRA picture. Refused (without allocating
  // for the pixels) when the header cannot be read or states a size wider
  // than `maximum.width` or taller than `maximum.height`; an error too when
  // decoding fails.
  virtual std::expected<VideoPicture, PlatformError> decode(std::span<const std::uint8_t> jpeg,
                                                            PixelSize maximum) = 0;

  // Decodes a JPEG of exactly `size` into BGRA `rows` the caller keeps,
  // `stride` (at least 4 x width) bytes apart. False, with nothing decoded
  // or written, when the header cannot be read or states another size;
  // false too when decoding fails, with the rows then holding anything.
  // This one reads the header, then decodes a picture and copies it.
  virtual bool decodeInto(std::span<const std::uint8_t> jpeg, PixelSize size, std::uint8_t* rows, std::size_t stride) {
    if (rows == nullptr || stride < static_cast<std::size_t>(size.width) * 4 || readHeader(jpeg) != size) return false;
    const auto picture = decode(jpeg, size);
    if (!picture || picture->width != size.width || picture->height != size.height) return false;
    for (int row = 0; row < size.height; ++row) {
      std::memcpy(rows + static_cast<std::size_t>(row) * stride,
                  picture->luma.data() + static_cast<std::size_t>(row) * picture->lumaStride,
                  static_cast<std::size_t>(size.width) * 4);
    }
    return true;
  }
};

}  // namespace quandrel::platform
