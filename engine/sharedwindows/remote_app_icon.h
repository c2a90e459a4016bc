#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/bytes.h"

namespace quandrel {

// The rule for a peer's application icon (and any picture a peer sends to be
// shown as an image): only PNG, at most 64 KiB, and a declared size of at
// most 1024 by 1024 pixels, checked from the header before anything decodes
// it, so a decoder never allocates for a picture larger than that.
struct RemoteAppIcon {
  static constexpr std::size_t kMaximumBytes = 65536;
  static constexpr std::int64_t kMaximumSide = 1024;
  // What decoding one accepted icon may allocate at most (RGBA pixels).
  static constexpr std::size_t kMaximumDecodedBytes = kMaximumSide * kMaximumSide * 4;

  struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };

  // The size a PNG declares in its first chunk (IHDR); none when the bytes
  // do not start as a PNG.
  static std::optional<Size> pngSize(ByteSpan bytes);
  // A PNG within the byte and size caps.
  static bool acceptable(ByteSpan bytes);
};

}  // namespace quandrel
