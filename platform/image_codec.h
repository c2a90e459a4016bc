#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/bytes.h"

namespace quandrel::platform {

// Reads the first image of encoded image bytes (whatever formats the backend
// knows: PNG, TIFF, JPEG, HEIC, GIF, WebP, BMP) and writes images as PNG, in
// memory. Callers bound the work before asking for it: they read the pixel
// size from the header first, then decode with an allocation limit, then
// encode with a size limit.
//
// Threads: every call may be made from any thread and blocks until done;
// calls on different threads may overlap. No callbacks. Decoded images may
// outlive the codec.
class ImageCodec {
public:
  struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
  };

  // One decoded image, held in the backend's own form.
  class Image {
  public:
    virtual ~Image() = default;
    virtual PixelSize size() const = 0;
  };

  virtual ~ImageCodec() = default;

  // The pixel size of the first image, read from the header without
  // decoding pixels; nothing when the bytes are no image this codec reads or
  // the header states no size.
  virtual std::optional<PixelSize> pixelSize(ByteSpan encoded) = 0;
  // Decodes the first image; null when it cannot be decoded or its pixels
  // (at 4 bytes each) would take more than `maximumBytes`.
  virtual std::unique_ptr<Image> decode(ByteSpan encoded, std::int64_t maximumBytes) = 0;
  // The image as a single-image PNG; nothing when encoding fails or the PNG
  // would be longer than `maximumBytes`.
  virtual std::optional<Bytes> encodePng(const Image& image, std::int64_t maximumBytes) = 0;
};

}  // namespace quandrel::platform
