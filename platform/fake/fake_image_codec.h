#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/image_codec.h"

namespace quandrel::platform {

// An ImageCodec of a made-up format, so tests can state an image's size in a
// few bytes: "QFAKEIMG", then width and height as 32-bit big-endian numbers,
// then anything. Its PNG output is the PNG signature, width and height and
// filler up to `setPngBytes` bytes. Knobs make the header lie about the size,
// decoding or encoding fail; records count decodes and keep the last limits.
// Safe from any thread.
class FakeImageCodec final : public ImageCodec {
public:
  // The fake encoding of a `width` by `height` image, `padding` bytes long
  // beyond its header.
  static Bytes encode(std::uint32_t width, std::uint32_t height, std::size_t padding = 0);
  // The PNG signature, which starts every PNG this fake writes.
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

  std::optional<PixelSize> pixelSize(ByteSpan encoded) override;
  std::unique_ptr<Image> decode(ByteSpan encoded, std::int64_t maximumBytes) override;
  std::optional<Bytes> encodePng(const Image& image, std::int64_t maximumBytes) override;

  // --- knobs ---
  // Decoded images have this size, whatever their header says.
  void setDecodedSize(std::optional<PixelSize> size);
  void failDecoding(bool fail);
  void failEncoding(bool fail);
  // Length of every PNG written (at least the signature and the size: 16).
  void setPngBytes(std::size_t bytes);

  // --- records ---
  int decodeCount() const;
  std::int64_t lastDecodeLimit() const;
  std::int64_t lastEncodeLimit() const;

private:
  mutable std::mutex mutex_;
  std::optional<PixelSize> decodedSize_;
  bool failDecoding_ = false;
  bool failEncoding_ = false;
  std::size_t pngBytes_ = 64;
  int decodes_ = 0;
  std::int64_t lastDecodeLimit_ = 0;
  std::int64_t lastEncodeLimit_ = 0;
};

}  // namespace quandrel::platform
