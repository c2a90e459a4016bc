#include "engine/sharedwindows/remote_app_icon.h"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 4> kHeaderChunk{'I', 'H', 'D', 'R'};
constexpr std::size_t kHeaderChunkLength = 13;
// Signature, chunk length and type, width and height; the bit depth follows.
constexpr std::size_t kSizeEnd = 8 + 4 + 4 + 8;
constexpr std::size_t kBitDepth = kSizeEnd;

std::uint32_t readBigEndian32(ByteSpan bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

}  // namespace

std::optional<RemoteAppIcon::Size> RemoteAppIcon::pngSize(ByteSpan bytes) {
  if (bytes.size() < kSizeEnd) return std::nullopt;
  if (!std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) return std::nullopt;
  if (readBigEndian32(bytes.subspan(8, 4)) != kHeaderChunkLength) return std::nullopt;
  if (!std::equal(kHeaderChunk.begin(), kHeaderChunk.end(), bytes.begin() + 12)) return std::nullopt;
  return Size{readBigEndian32(bytes.subspan(16, 4)), readBigEndian32(bytes.subspan(20, 4))};
}

std::optional<std::size_t> RemoteAppIcon::decodedBytes(ByteSpan bytes) {
  const auto size = pngSize(bytes);
  if (!size || bytes.size() <= kBitDepth) return std::nullopt;
  std::size_t perPixel = 0;
  switch (bytes[kBitDepth]) {
    case 1:
    case 2:
    case 4:
    case 8:
      perPixel = 4;
      break;
    case 16:
      perPixel = 8;
      break;
    default:
      return std::nullopt;
  }
  return static_cast<std::size_t>(size->width) * static_cast<std::size_t>(size->height) * perPixel;
}

bool RemoteAppIcon::acceptable(ByteSpan bytes) {
  if (bytes.size() > kMaximumBytes) return false;
  const auto size = pngSize(bytes);
  if (!size || size->width < 1 || size->height < 1 || size->width > kMaximumSide || size->height > kMaximumSide) {
    return false;
  }
  const auto decoded = decodedBytes(bytes);
  return decoded && *decoded <= kMaximumDecodedBytes;
}

}  // namespace quandrel
