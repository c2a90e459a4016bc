#include "platform/fake/fake_jpeg_codec.h"

#include <algorithm>
#include <iterator>

#include "runtime/bytes.h"

namespace quandrel::platform {

namespace {

constexpr std::size_t kLength = 13;  // FF D8 "QFJ" width height B G R A

}  // namespace

std::vector<std::uint8_t> FakeJpegCodec::encode(int width, int height, std::uint8_t b, std::uint8_t g,
                                                std::uint8_t r) {
  Bytes bytes(kLength, 0);
  const std::uint8_t header[] = {0xff, 0xd8, 'Q', 'F', 'J'};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  bytes[5] = static_cast<std::uint8_t>(width >> 8);
  bytes[6] = static_cast<std::uint8_t>(width);
  bytes[7] = static_cast<std::uint8_t>(height >> 8);
  bytes[8] = static_cast<std::uint8_t>(height);
  bytes[9] = b;
  bytes[10] = g;
  bytes[11] = r;
  bytes[12] = 255;
  return bytes;
}

std::optional<JpegCodec::PixelSize> FakeJpegCodec::readHeader(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() != kLength || jpeg[0] != 0xff || jpeg[1] != 0xd8 || jpeg[2] != 'Q' || jpeg[3] != 'F' ||
      jpeg[4] != 'J') {
    return std::nullopt;
  }
  return PixelSize{*readU16(jpeg, 5), *readU16(jpeg, 7)};
}

std::expected<std::vector<std::uint8_t>, PlatformError> FakeJpegCodec::encode(const VideoPicture& picture,
                                                                              int quality) {
  std::lock_guard lock(mutex_);
  lastQuality_ = quality;
  if (failEncoding_ || picture.format != VideoPicture::Format::bgra || !picture.isValid() || quality < 1 ||
      quality > 100 || picture.width > 65535 || picture.height > 65535) {
    return std::unexpected(PlatformError::failed("fake JPEG encoding refused"));
  }
  return encode(picture.width, picture.height, picture.luma[0], picture.luma[1], picture.luma[2]);
}

std::expected<VideoPicture, PlatformError> FakeJpegCodec::decode(std::span<const std::uint8_t> jpeg,
                                                                  PixelSize maximum) {
  {
    std::lock_guard lock(mutex_);
    ++decodes_;
    if (failDecoding_) return std::unexpected(PlatformError::failed("fake JPEG decoding failure"));
  }
  const auto size = readHeader(jpeg);
  if (!size || size->width < 1 || size->height < 1) return std::unexpected(PlatformError::failed("no JPEG header"));
  if (size->width > maximum.width || size->height > maximum.height) {
    return std::unexpected(PlatformError::failed("JPEG larger than allowed"));
  }
  VideoPicture picture = VideoPicture::bgra(size->width, size->height);
  for (std::size_t i = 0; i < picture.luma.size(); i += 4) std::copy(&jpeg[9], &jpeg[13], &picture.luma[i]);
  return picture;
}

void FakeJpegCodec::failEncoding(bool fail) {
  std::lock_guard lock(mutex_);
  failEncoding_ = fail;
}

void FakeJpegCodec::failDecoding(bool fail) {
  std::lock_guard lock(mutex_);
  failDecoding_ = fail;
}

int FakeJpegCodec::decodeCount() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

int FakeJpegCodec::lastQuality() const {
  std::lock_guard lock(mutex_);
  return lastQuality_;
}

}  // namespace quandrel::platform
