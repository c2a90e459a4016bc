#pragma once

#include <mutex>

#include "platform/jpeg_codec.h"

namespace quandrel::platform {

// A JpegCodec of a made-up format, so tests can state a frame's size and
// colour in a few bytes: the JPEG start marker FF D8, "QFJ", width and height
// as 16-bit big-endian numbers, then the B, G, R, A of the picture's top-left
// pixel. Decoding gives a picture of that size filled with that colour.
// Knobs make encoding or decoding fail; records count decodes. Safe from any
// thread.
class FakeJpegCodec final : public JpegCodec {
public:
  // The fake encoding of a `width` × `height` picture of one colour.
  static std::vector<std::uint8_t> encode(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r);

  std::optional<PixelSize> readHeader(std::span<const std::uint8_t> jpeg) override;
  std::expected<std::vector<std::uint8_t>, PlatformError> encode(const VideoPicture& picture, int quality) override;
  std::expected<VideoPicture, PlatformError> decode(std::span<const std::uint8_t> jpeg, PixelSize maximum) override;

  // --- knobs ---
  void failEncoding(bool fail);
  void failDecoding(bool fail);

  // --- records ---
  int decodeCount() const;
  int lastQuality() const;

private:
  mutable std::mutex mutex_;
  bool failEncoding_ = false;
  bool failDecoding_ = false;
  int decodes_ = 0;
  int lastQuality_ = 0;
};

}  // namespace quandrel::platform
