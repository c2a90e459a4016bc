#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/image_codec.h"

namespace quandrel::platform {

// ImageCodec on Qt's image readers (whatever formats the installed image
// plugins read; HEIC is not among them, so such bytes read as no image) and
// its PNG writer. Needs no application object and no GUI thread.
//
// Bounds, checked from the header before any pixel is decoded and again on
// the decoded image: at most kMaximumEncodedBytes of input, at most
// kMaximumPixels pixels (width at most kMaximumPixels / height), and pixels
// (4 bytes each) within the caller's limit, which also caps what the reader
// may allocate. A PNG written is at most kMaximumPngBytes long.
//
// Threads: any thread; calls may overlap (each uses readers of its own).
class ImageCodecQt final : public ImageCodec {
public:
  static constexpr std::int64_t kMaximumEncodedBytes = 256LL * 1024 * 1024;
  static constexpr std::int64_t kMaximumPixels = 64'000'000;
  static constexpr std::int64_t kMaximumPngBytes = 32LL * 1024 * 1024;

  std::optional<PixelSize> pixelSize(ByteSpan encoded) override;
  std::unique_ptr<Image> decode(ByteSpan encoded, std::int64_t maximumBytes) override;
  std::optional<Bytes> encodePng(const Image& image, std::int64_t maximumBytes) override;
};

}  // namespace quandrel::platform
