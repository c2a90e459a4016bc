#include "engine/clipboard/portable_clipboard_receiver.h"

#include <algorithm>
#include <utility>

#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/portable_clipboard_snapshot.h"
#include "runtime/error.h"

namespace quandrel {

PortableClipboardReceiver::PortableClipboardReceiver(ClipboardTransferManifest manifest)
    : manifest_(std::move(manifest)) {
  manifest_.validate();
  const auto allowed = PortableClipboardSnapshot::allowedTypes(manifest_.kinds());
  for (const auto& descriptor : manifest_.representations()) {
    if (std::find(allowed.begin(), allowed.end(), descriptor.type) == allowed.end())
      fail(ClipboardTransferError::invalidManifest);
    values_.emplace(descriptor.id, Bytes());
    digests_.try_emplace(descriptor.id);
  }
}

void PortableClipboardReceiver::append(ByteSpan data, const Uuid& representation, std::uint64_t offset) {
  const auto& descriptors = manifest_.representations();
  const auto descriptor = std::find_if(descriptors.begin(), descriptors.end(),
                                       [&](const auto& d) { return d.id == representation; });
  if (descriptor == descriptors.end()) fail(ClipboardTransferError::invalidSequence);
  Bytes& held = values_[representation];
  if (offset != held.size()) fail(ClipboardTransferError::invalidSequence);
  // What is held never passes the declared size (at most 32 MiB): no overflow.
  if (static_cast<std::int64_t>(held.size() + data.size()) > descriptor->size)
    fail(ClipboardTransferError::invalidSequence);
  // Room for the whole declared size at the first piece, so the bytes are
  // copied once; admission already counted that size against the limits.
  if (held.empty()) held.reserve(static_cast<std::size_t>(descriptor->size));
  held.insert(held.end(), data.begin(), data.end());
  digests_[representation].update(data);
}

PortableClipboardSnapshot PortableClipboardReceiver::assemble() {
  PortableClipboardSnapshot::Digests digests;
  for (auto& [id, running] : digests_) {
    const auto digest = running.finish();
    digests.emplace(id, Bytes(digest.begin(), digest.end()));
  }
  digests_.clear();
  return PortableClipboardSnapshot(manifest_, std::exchange(values_, {}), digests);
}

}  // namespace quandrel
