#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/clipboard_kind.h"
#include "core/clipboard_transfer_manifest.h"
#include "engine/clipboard/pasteboard_access.h"
#include "platform/image_codec.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// One pasteboard state in the form that crosses the clipboard lane: a valid
// manifest that lists every representation (item number, type, size,
// SHA-256), and the bytes of each representation by its id. Made by capture
// from the local pasteboard, or by assembly from a received manifest and its
// reassembled bytes; published back onto a pasteboard stamped with its
// source. Only plain text, rich text and images are portable; files never
// are (they travel by file transfer).
//
// Every failure is an Error<ClipboardTransferError>. A failed capture or
// assembly leaves nothing behind; a failed publication leaves the pasteboard
// as it was.
class PortableClipboardSnapshot {
public:
  using Payloads = std::map<Uuid, Bytes>;
  // The SHA-256 of payloads, by the same ids.
  using Digests = std::map<Uuid, Bytes>;

  // Assembly: checks the manifest, then that `payloads` holds exactly one
  // entry per representation, each of the declared size and digest, each of
  // a type the manifest's kinds allow (invalidManifest otherwise).
  PortableClipboardSnapshot(ClipboardTransferManifest manifest, Payloads payloads);
  // The same assembly and checks with the payloads' digests already worked
  // out (by a receiver, as the bytes arrived): `digests` stands for them.
  PortableClipboardSnapshot(ClipboardTransferManifest manifest, Payloads payloads, const Digests& digests);

  // Capture of the first 32 items of the pasteboard, taking the lock per
  // call: `kinds` (never empty, never files: invalidManifest) are the kinds
  // to take, `destinations` the peers it is for. A pasteboard that carries a
  // peer's file placeholder, or files (unless only images are asked for and
  // the file manager did not copy them), gives invalidManifest; a
  // representation over 32 MiB, an image over the limits or more than 64 MiB
  // in all gives oversized; image types offered but unreadable, unavailable.
  // The source revision (this process's session, the change count read after
  // the contents) is stamped into the manifest. `codec` may be null.
  static PortableClipboardSnapshot capture(PasteboardAccess& board, platform::ImageCodec* codec, const Uuid& origin,
                                           const std::set<ClipboardKind>& kinds, std::set<Uuid> destinations);

  // The pasteboard types each kind carries, in order.
  static std::vector<std::string_view> allowedTypes(ClipboardKind kind);
  // The kinds' lists concatenated in ascending order of their raw values,
  // later repeats dropped: {text, image} gives PNG, TIFF, plain text.
  static std::vector<std::string_view> allowedTypes(const std::set<ClipboardKind>& kinds);

  // Writes the snapshot onto the pasteboard and returns its change count
  // afterwards. The items are built first; then, under the lock held
  // throughout: it publishes only when `replacingRevision` is absent or still
  // the change count, or the pasteboard already carries this very source;
  // never over newer content of the same peer and session (revoked). The
  // first item carries the source stamp, and keeps the pasteboard's
  // remote-files placeholder when it re-publishes the same source. The whole
  // content is replaced in one write: a refused write (unavailable) leaves the
  // previous content. Plain text that is not UTF-8: invalidManifest.
  std::int64_t publish(PasteboardAccess& board, std::optional<std::int64_t> replacingRevision) const;

  const ClipboardTransferManifest& manifest() const { return manifest_; }
  const Payloads& payloads() const { return payloads_; }
  // The sum of the declared sizes.
  std::int64_t totalBytes() const;
  // Whether a representation is PNG or TIFF.
  bool holdsImage() const;

private:
  struct Trusted {};
  // Parts that capture made consistent itself.
  PortableClipboardSnapshot(ClipboardTransferManifest manifest, Payloads payloads, Trusted)
      : manifest_(std::move(manifest)), payloads_(std::move(payloads)) {}

  // The most bytes of a peer's file placeholder carried over on re-publication.
  static constexpr std::size_t kMaximumPlaceholderBytes = 1 << 20;

  void check(const Digests& digests) const;
  std::vector<platform::Pasteboard::Item> items() const;
  static std::optional<Bytes> remoteFilesPlaceholder(const PasteboardAccess::Locked& board);

  ClipboardTransferManifest manifest_;
  Payloads payloads_;
};

}  // namespace quandrel
