#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clipboard/pasteboard_access.h"
#include "platform/image_codec.h"
#include "platform/pasteboard.h"
#include "runtime/bytes.h"

namespace quandrel {

// The image of one pasteboard item, as the PNG that clipboard sharing sends:
// the item's own PNG when it has a usable one, else its first candidate image
// that converts to PNG within the limits. Every limit is checked before the
// work it bounds and again on its result: the source bytes before they are
// held, the pixel size from the header before decoding, the decoded size
// after decoding (a header may lie), the PNG's length as it is written.
struct ClipboardImageRepresentation {
  static constexpr std::size_t kMaximumSourceBytes = 268435456;  // 256 MiB of encoded image
  static constexpr std::int64_t kMaximumPixels = 64000000;      // width at most this / height
  static constexpr std::int64_t kBytesPerPixel = 4;
  static constexpr std::int64_t kMaximumPngBytes = 33554432;      // 32 MiB

  // Tried in this order when the item has no usable PNG.
  static constexpr std::array<std::string_view, 7> kCandidateTypes = {
      platform::pasteboard_type::kTiff, platform::pasteboard_type::kPng,  platform::pasteboard_type::kJpeg,
      platform::pasteboard_type::kHeic, platform::pasteboard_type::kGif,  platform::pasteboard_type::kWebp,
      platform::pasteboard_type::kBmp};

  // The PNG for `item`, whose offered types are `types`; nothing when the
  // item offers no image at all. Throws Error<ClipboardTransferError>:
  // `oversized` when an image was there but none converted within the
  // limits, `unavailable` when image types are offered but none could be
  // read. `codec` may be null: then only an item's own PNG is usable. Takes
  // the pasteboard lock per call.
  static std::optional<Bytes> png(PasteboardAccess& board, std::size_t item, const std::vector<std::string>& types,
                                  platform::ImageCodec* codec);

  // The limit on pixel sizes: both at least 1 and width * height at most
  // kMaximumPixels (a height above it allows no width).
  static bool withinPixelLimit(const platform::ImageCodec::PixelSize& size);
  // `encoded` as a PNG within the limits; nothing when it is no image the
  // codec reads or breaks a limit.
  static std::optional<Bytes> convert(ByteSpan encoded, platform::ImageCodec& codec);
};

}  // namespace quandrel
