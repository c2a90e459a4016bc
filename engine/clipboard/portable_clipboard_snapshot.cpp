// The snapshot as a value: allowed types, assembly from received parts, and
// publication onto the pasteboard. Capture is in clipboard_capture.cpp.

#include "engine/clipboard/portable_clipboard_snapshot.h"

#include <algorithm>
#include <string>

#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/clipboard_publication.h"
#include "engine/transport/device_certificate.h"
#include "runtime/error.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace pt = platform::pasteboard_type;

std::vector<std::string_view> PortableClipboardSnapshot::allowedTypes(ClipboardKind kind) {
  switch (kind) {
    case ClipboardKind::text:
      return {pt::kPlainText};
    case ClipboardKind::richText:
      return {pt::kRtf, pt::kHtml, pt::kPlainText};
    case ClipboardKind::image:
      return {pt::kPng, pt::kTiff};
    case ClipboardKind::files:
      return {};
  }
  return {};
}

std::vector<std::string_view> PortableClipboardSnapshot::allowedTypes(const std::set<ClipboardKind>& kinds) {
  std::vector<ClipboardKind> ordered(kinds.begin(), kinds.end());
  std::sort(ordered.begin(), ordered.end(),
            [](ClipboardKind a, ClipboardKind b) { return json::enumToString(a) < json::enumToString(b); });
  std::vector<std::string_view> types;
  for (const auto kind : ordered) {
    for (const auto type : allowedTypes(kind)) {
      if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    }
  }
  return types;
}

PortableClipboardSnapshot::PortableClipboardSnapshot(ClipboardTransferManifest manifest, Payloads payloads)
    : manifest_(std::move(manifest)), payloads_(std::move(payloads)) {
  Digests digests;
  for (const auto& [id, bytes] : payloads_) digests.emplace(id, sha256Digest(bytes));
  check(digests);
}

PortableClipboardSnapshot::PortableClipboardSnapshot(ClipboardTransferManifest manifest, Payloads payloads,
                                                     const Digests& digests)
    : manifest_(std::move(manifest)), payloads_(std::move(payloads)) {
  check(digests);
}

void PortableClipboardSnapshot::check(const Digests& digests) const {
  manifest_.validate();
  if (payloads_.size() != manifest_.representations().size()) fail(ClipboardTransferError::invalidManifest);
  const auto allowed = allowedTypes(manifest_.kinds());
  for (const auto& descriptor : manifest_.representations()) {
    const auto payload = payloads_.find(descriptor.id);
    const auto digest = digests.find(descriptor.id);
    if (payload == payloads_.end() || static_cast<std::int64_t>(payload->second.size()) != descriptor.size ||
        digest == digests.end() || digest->second != descriptor.sha256 ||
        std::find(allowed.begin(), allowed.end(), descriptor.type) == allowed.end())
      fail(ClipboardTransferError::invalidManifest);
  }
}

std::int64_t PortableClipboardSnapshot::totalBytes() const {
  std::int64_t total = 0;
  for (const auto& descriptor : manifest_.representations()) total += descriptor.size;
  return total;
}

bool PortableClipboardSnapshot::holdsImage() const {
  return std::any_of(manifest_.representations().begin(), manifest_.representations().end(),
                     [](const auto& d) { return d.type == pt::kPng || d.type == pt::kTiff; });
}

// Items in ascending item number; within one, representations in ascending
// code-unit order of their types (HTML, RTF, plain text; PNG, TIFF).
std::vector<platform::Pasteboard::Item> PortableClipboardSnapshot::items() const {
  std::map<std::int64_t, std::vector<const ClipboardRepresentationDescriptor*>> byItem;
  for (const auto& descriptor : manifest_.representations()) byItem[descriptor.item].push_back(&descriptor);
  std::vector<platform::Pasteboard::Item> items;
  for (auto& [number, descriptors] : byItem) {
    std::stable_sort(descriptors.begin(), descriptors.end(), [](auto a, auto b) { return a->type < b->type; });
    platform::Pasteboard::Item item;
    for (const auto* descriptor : descriptors) {
      const auto payload = payloads_.find(descriptor->id);
      if (payload == payloads_.end()) fail(ClipboardTransferError::invalidManifest);
      if (descriptor->type == pt::kPlainText &&
          !isValidUtf8(std::string_view(reinterpret_cast<const char*>(payload->second.data()), payload->second.size())))
        fail(ClipboardTransferError::invalidManifest);
      item.push_back({descriptor->type, payload->second});
    }
    items.push_back(std::move(item));
  }
  return items;
}

// The data of the first item that offers the remote-files placeholder.
std::optional<Bytes> PortableClipboardSnapshot::remoteFilesPlaceholder(const PasteboardAccess::Locked& board) {
  const auto count = board->itemCount();
  for (std::size_t item = 0; item < count; ++item) {
    const auto types = board->types(item);
    if (std::find(types.begin(), types.end(), pt::kRemoteFiles) == types.end()) continue;
    auto read = board->data(item, pt::kRemoteFiles, kMaximumPlaceholderBytes);
    if (read.isPresent()) return std::move(read.data);
    return std::nullopt;
  }
  return std::nullopt;
}

std::int64_t PortableClipboardSnapshot::publish(PasteboardAccess& board,
                                                std::optional<std::int64_t> replacingRevision) const {
  auto items = this->items();
  const auto& revision = manifest_.sourceRevision();
  const auto locked = board.lock();
  const bool sameSource = ClipboardPublication::matches(locked, manifest_.origin(), revision);
  if (replacingRevision && *replacingRevision != locked->changeCount() && !sameSource)
    fail(ClipboardTransferError::revoked);
  if (ClipboardPublication::isNewer(locked, manifest_.origin(), revision)) fail(ClipboardTransferError::revoked);
  auto& first = items.front();
  if (sameSource) {
    if (auto placeholder = remoteFilesPlaceholder(locked)) first.push_back({std::string(pt::kRemoteFiles), *placeholder});
  }
  ClipboardPublication::stamp(first, manifest_.origin(), revision);
  if (!locked->write(std::move(items))) fail(ClipboardTransferError::unavailable);
  return locked->changeCount();
}

}  // namespace quandrel
