#pragma once

#include "platform/jpeg_codec.h"

namespace quandrel::platform {

// JPEG through libturbojpeg: 4:2:0 encoding from BGRA, decoding to BGRA
// after the header was read and its size checked against the caller's bound
// (and the largest picture, 16384 per side). Progressive JPEGs with an
// unreasonable number of scans are refused. Each call uses handles of its
// own, so calls on different threads may overlap.
class JpegCodecTurbojpeg final : public JpegCodec {
public:
  std::optional<PixelSize> readHeader(std::span<const std::uint8_t> jpeg) override;
  std::expected<std::vector<std::uint8_t>, PlatformError> encode(const VideoPicture& picture, int quality) override;
  std::expected<VideoPicture, PlatformError> decode(std::span<const std::uint8_t> jpeg, PixelSize maximum) override;
  bool decodeInto(std::span<const std::uint8_t> jpeg, PixelSize size, std::uint8_t* rows, std::size_t stride) override;
};

}  // namespace quandrel::platform
