// Capture of the local pasteboard into a PortableClipboardSnapshot.

#include <algorithm>
#include <string>
#include <utility>

#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/clipboard_image_representation.h"
#include "engine/clipboard/local_picture_html.h"
#include "engine/clipboard/pasteboard_types.h"
#include "engine/clipboard/portable_clipboard_snapshot.h"
#include "engine/transport/device_certificate.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

namespace pt = platform::pasteboard_type;
using Types = std::vector<std::string>;

using pasteboard_types::offers;

bool anyOffers(const std::vector<Types>& items, std::string_view type) {
  return std::any_of(items.begin(), items.end(), [&](const Types& types) { return offers(types, type); });
}

// The types read from each item: the kinds' types without the image types,
// which only the image representation takes; none when only images may be
// taken because the pasteboard holds file locations.
std::vector<std::string_view> textTypes(const std::set<ClipboardKind>& kinds, const std::vector<Types>& items) {
  if (anyOffers(items, pt::kFileUrl)) {
    if (!kinds.contains(ClipboardKind::image) || anyOffers(items, pt::kFileManagerNode))
      fail(ClipboardTransferError::invalidManifest);
    return {};
  }
  auto types = PortableClipboardSnapshot::allowedTypes(kinds);
  std::erase_if(types, [](std::string_view type) { return type == pt::kPng || type == pt::kTiff; });
  return types;
}

// What one item gives, in the order it is listed: its text types, then its image.
std::vector<std::pair<std::string_view, Bytes>> itemPayloads(PasteboardAccess& board, platform::ImageCodec* codec,
                                                             std::size_t item, const Types& types,
                                                             const std::vector<std::string_view>& wanted,
                                                             bool images) {
  std::vector<std::pair<std::string_view, Bytes>> found;
  for (const auto type : wanted) {
    if (!offers(types, type)) continue;
    auto read = board.lock()->data(item, type, ClipboardTransferManifest::maximumRepresentationBytes);
    if (read.status == platform::Pasteboard::Read::Status::tooLarge) fail(ClipboardTransferError::oversized);
    if (!read.isPresent()) continue;
    // Text must be UTF-8 as it is; it is never converted lossily.
    if (type == pt::kPlainText &&
        !isValidUtf8(std::string_view(reinterpret_cast<const char*>(read.data.data()), read.data.size())))
      continue;
    found.emplace_back(type, std::move(read.data));
  }
  if (images) {
    if (auto png = ClipboardImageRepresentation::png(board, item, types, codec)) found.emplace_back(pt::kPng, std::move(*png));
  }
  // The picture itself travels: HTML that shows it from a file here would be
  // preferred over it there, and show nothing.
  const bool picture = std::ranges::any_of(found, [](const auto& payload) { return payload.first == pt::kPng; });
  if (picture) {
    std::erase_if(found, [](const auto& payload) {
      return payload.first == pt::kHtml &&
             showsLocalPicture(
                 std::string_view(reinterpret_cast<const char*>(payload.second.data()), payload.second.size()));
    });
  }
  return found;
}

}  // namespace

PortableClipboardSnapshot PortableClipboardSnapshot::capture(PasteboardAccess& board, platform::ImageCodec* codec,
                                                             const Uuid& origin, const std::set<ClipboardKind>& kinds,
                                                             std::set<Uuid> destinations) {
  if (kinds.empty() || kinds.contains(ClipboardKind::files)) fail(ClipboardTransferError::invalidManifest);
  const std::size_t count = board.lock()->itemCount();
  std::vector<Types> items;
  for (std::size_t item = 0; item < count; ++item) items.push_back(board.lock()->types(item));
  if (anyOffers(items, pt::kRemoteFiles)) fail(ClipboardTransferError::invalidManifest);
  const auto wanted = textTypes(kinds, items);

  Payloads payloads;
  std::vector<ClipboardRepresentationDescriptor> descriptors;
  std::int64_t number = 0;
  std::int64_t total = 0;
  const auto read = std::min<std::size_t>(count, ClipboardTransferManifest::maximumItems);
  for (std::size_t item = 0; item < read; ++item) {
    auto found = itemPayloads(board, codec, item, items[item], wanted, kinds.contains(ClipboardKind::image));
    for (auto& [type, bytes] : found) {
      const auto size = static_cast<std::int64_t>(bytes.size());
      if (size > ClipboardTransferManifest::maximumRepresentationBytes) fail(ClipboardTransferError::oversized);
      // Stop holding more than a manifest may carry: the total is known now.
      total += size;
      if (total > ClipboardTransferManifest::maximumTotalBytes) fail(ClipboardTransferError::oversized);
      const Uuid id = Uuid::random();
      descriptors.push_back({id, number, std::string(type), size, sha256Digest(bytes)});
      payloads.emplace(id, std::move(bytes));
    }
    if (!found.empty()) ++number;
  }
  const ClipboardSourceRevision revision{board.session(), board.changeCount()};
  ClipboardTransferManifest manifest(Uuid::random(), origin, kinds, std::move(destinations), std::move(descriptors),
                                     revision);
  return PortableClipboardSnapshot(std::move(manifest), std::move(payloads), Trusted{});
}

}  // namespace quandrel
