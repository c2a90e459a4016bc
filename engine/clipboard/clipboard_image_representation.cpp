#include "engine/clipboard/clipboard_image_representation.h"

#include <algorithm>

#include "core/clipboard_transfer_error.h"
#include "core/clipboard_transfer_manifest.h"
#include "engine/clipboard/pasteboard_types.h"
#include "runtime/error.h"

namespace quandrel {

namespace {

using platform::Pasteboard;

using pasteboard_types::offers;

}  // namespace

bool ClipboardImageRepresentation::withinPixelLimit(const platform::ImageCodec::PixelSize& size) {
  return size.width >= 1 && size.height >= 1 && size.width <= kMaximumPixels / size.height;
}

std::optional<Bytes> ClipboardImageRepresentation::convert(ByteSpan encoded, platform::ImageCodec& codec) {
  const auto size = codec.pixelSize(encoded);
  if (!size || !withinPixelLimit(*size)) return std::nullopt;
  const auto image = codec.decode(encoded, kMaximumPixels * kBytesPerPixel);
  if (!image || !withinPixelLimit(image->size())) return std::nullopt;
  auto png = codec.encodePng(*image, kMaximumPngBytes);
  if (!png || static_cast<std::int64_t>(png->size()) > kMaximumPngBytes) return std::nullopt;
  return png;
}

std::optional<Bytes> ClipboardImageRepresentation::png(PasteboardAccess& board, std::size_t item,
                                                       const std::vector<std::string>& types,
                                                       platform::ImageCodec* codec) {
  const auto own = board.lock()->data(item, platform::pasteboard_type::kPng,
                                      ClipboardTransferManifest::maximumRepresentationBytes);
  if (own.isPresent() && !own.data.empty()) return own.data;

  bool unusable = false;
  for (const auto type : kCandidateTypes) {
    // A type the item does not offer reads as absent: no need to ask.
    if (!offers(types, type)) continue;
    const auto read = board.lock()->data(item, type, kMaximumSourceBytes);
    if (read.status == Pasteboard::Read::Status::tooLarge) {
      unusable = true;
      continue;
    }
    if (!read.isPresent() || read.data.empty()) continue;
    auto converted = codec != nullptr ? convert(read.data, *codec) : std::nullopt;
    if (!converted) {
      unusable = true;
      continue;
    }
    return converted;
  }
  if (unusable) fail(ClipboardTransferError::oversized);
  if (std::any_of(kCandidateTypes.begin(), kCandidateTypes.end(), [&](auto type) { return offers(types, type); }))
    fail(ClipboardTransferError::unavailable);
  return std::nullopt;
}

}  // namespace quandrel
