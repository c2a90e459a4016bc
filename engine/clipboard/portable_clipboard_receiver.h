#pragma once

#include <cstdint>
#include <map>

#include "core/clipboard_transfer_manifest.h"
#include "engine/clipboard/portable_clipboard_snapshot.h"
#include "runtime/bytes.h"
#include "runtime/sha256.h"
#include "runtime/uuid.h"

namespace quandrel {

// Collects the bytes of one incoming clipboard transfer: each representation
// strictly in offset order, without gaps or overlaps, never past the size its
// manifest declared, so what is held for a transfer never exceeds the
// manifest's sizes. At commit its manifest and bytes become a
// PortableClipboardSnapshot, which checks sizes, digests and types; the
// digests are worked out as the bytes arrive, so the commit does not read
// them all again.
//
// No lock: its owner calls it from one place at a time.
class PortableClipboardReceiver {
public:
  using Values = std::map<Uuid, Bytes>;

  // Throws Error<ClipboardTransferError>: the manifest's own validation
  // error, or invalidManifest when a representation's type is not one its
  // kinds allow.
  explicit PortableClipboardReceiver(ClipboardTransferManifest manifest);

  // Appends one chunk of `representation` at `offset`. Throws
  // invalidSequence, appending nothing, for a representation the manifest
  // does not list, an offset other than the bytes held so far, or bytes
  // beyond the declared size.
  void append(ByteSpan data, const Uuid& representation, std::uint64_t offset);

  const ClipboardTransferManifest& manifest() const { return manifest_; }
  const Values& values() const { return values_; }
  // The received state, checked as PortableClipboardSnapshot's assembly
  // checks it (Error<ClipboardTransferError> otherwise); the bytes move into
  // it and the receiver holds none afterwards. Call once.
  PortableClipboardSnapshot assemble();

private:
  ClipboardTransferManifest manifest_;
  Values values_;
  // The running SHA-256 of each representation's bytes so far.
  std::map<Uuid, Sha256> digests_;
};

}  // namespace quandrel
