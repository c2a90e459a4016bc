#include "platform/fake/fake_image_codec.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quandrel::platform {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'Q', 'F', 'A', 'K', 'E', 'I', 'M', 'G'};

// `prefix`, then width and height as 32-bit big-endian numbers, then
// `length` - 16 bytes of `fill` (none when `length` is below 16).
template <std::size_t N>
Bytes sizedImage(const std::array<std::uint8_t, N>& prefix, std::uint32_t width, std::uint32_t height,
                 std::size_t length, std::uint8_t fill) {
  std::array<std::uint8_t, N + 8> header{};
  std::copy(prefix.begin(), prefix.end(), header.begin());
  for (int i = 0; i < 4; ++i) {
    header[N + 3 - i] = static_cast<std::uint8_t>(width >> (8 * i));
    header[N + 7 - i] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  Bytes bytes(std::max(length, header.size()), fill);
  std::copy(header.begin(), header.end(), bytes.begin());
  return bytes;
}

class FakeImage final : public ImageCodec::Image {
public:
  explicit FakeImage(ImageCodec::PixelSize size) : size_(size) {}
  ImageCodec::PixelSize size() const override { return size_; }

private:
  ImageCodec::PixelSize size_;
};

}  // namespace

Bytes FakeImageCodec::encode(std::uint32_t width, std::uint32_t height, std::size_t padding) {
  return sizedImage(kMagic, width, height, kMagic.size() + 8 + padding, 0x5a);
}

std::optional<ImageCodec::PixelSize> FakeImageCodec::pixelSize(ByteSpan encoded) {
  if (encoded.size() < kMagic.size() + 8 || !std::equal(kMagic.begin(), kMagic.end(), encoded.begin()))
    return std::nullopt;
  return PixelSize{*readU32(encoded, kMagic.size()), *readU32(encoded, kMagic.size() + 4)};
}

std::unique_ptr<ImageCodec::Image> FakeImageCodec::decode(ByteSpan encoded, std::int64_t maximumBytes) {
  auto header = pixelSize(encoded);
  std::lock_guard lock(mutex_);
  ++decodes_;
  lastDecodeLimit_ = maximumBytes;
  if (!header || failDecoding_) return nullptr;
  const PixelSize size = decodedSize_.value_or(*header);
  // Header sizes fit 32 bits each: the quotient form cannot overflow.
  if (size.width < 1 || size.height < 1 || size.height > maximumBytes / 4 / size.width) return nullptr;
  return std::make_unique<FakeImage>(size);
}

std::optional<Bytes> FakeImageCodec::encodePng(const Image& image, std::int64_t maximumBytes) {
  std::lock_guard lock(mutex_);
  lastEncodeLimit_ = maximumBytes;
  if (failEncoding_ || static_cast<std::int64_t>(pngBytes_) > maximumBytes) return std::nullopt;
  std::array<std::uint8_t, 8> signature{};
  std::copy(std::begin(kPngSignature), std::end(kPngSignature), signature.begin());
  return sizedImage(signature, static_cast<std::uint32_t>(image.size().width),
                    static_cast<std::uint32_t>(image.size().height), pngBytes_, 0);
}

void FakeImageCodec::setDecodedSize(std::optional<PixelSize> size) {
  std::lock_guard lock(mutex_);
  decodedSize_ = size;
}

void FakeImageCodec::failDecoding(bool fail) {
  std::lock_guard lock(mutex_);
  failDecoding_ = fail;
}

void FakeImageCodec::failEncoding(bool fail) {
  std::lock_guard lock(mutex_);
  failEncoding_ = fail;
}

void FakeImageCodec::setPngBytes(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  pngBytes_ = bytes;
}

int FakeImageCodec::decodeCount() const {
  std::lock_guard lock(mutex_);
  return decodes_;
}

std::int64_t FakeImageCodec::lastDecodeLimit() const {
  std::lock_guard lock(mutex_);
  return lastDecodeLimit_;
}

std::int64_t FakeImageCodec::lastEncodeLimit() const {
  std::lock_guard lock(mutex_);
  return lastEncodeLimit_;
}

}  // namespace quandrel::platform
