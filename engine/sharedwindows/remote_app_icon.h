#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/bytes.h"

namespace quandrel {

// The rule for a peer's application icon (and any picture a peer sends to be
// shown as an image): only PNG, at most 45 KiB, and a declared size of at
// most 1024 by 1024 pixels that decodes into at most 4 MiB at its bit depth
// (8 bytes a pixel at 16 bits a channel, 4 otherwise), checked from the
// header before anything decodes it, so a decoder never allocates for a
// picture larger than that.
//
// The byte limit lets an icon travel: in a window list (JSON, the icon in
// Base64, a third larger) an icon at the limit leaves 4 KiB of the lane's
// 64 KiB message for the rest of the list.
struct RemoteAppIcon {
  static constexpr std::size_t kMessageLimit = 65536;
  static constexpr std::size_t kReservedForList = 4096;
  static constexpr std::size_t kMaximumBytes = (kMessageLimit - kReservedForList) / 4 * 3;
  static constexpr std::int64_t kMaximumSide = 1024;
  // What decoding one accepted icon may allocate at most.
  static constexpr std::size_t kMaximumDecodedBytes = kMaximumSide * kMaximumSide * 4;

  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };

  // The size a PNG declares in its first chunk (IHDR); none when the bytes
  // do not start as a PNG.
  static std::optional<Size> pngSize(ByteSpan bytes);
  // What its pixels take once decoded, from its size and bit depth; none
  // when the bytes do not start as a PNG or declare an unknown bit depth.
  static std::optional<std::size_t> decodedBytes(ByteSpan bytes);
  // A PNG within the byte and size caps.
  static bool acceptable(ByteSpan bytes);
};

}  // namespace quandrel
