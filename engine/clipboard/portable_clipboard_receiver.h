#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "core/clipboard_transfer_manifest.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// Collects the bytes of one incoming clipboard transfer: each representation
// strictly in offset order, without gaps or overlaps, never past the size its
// manifest declared, so what is held for a transfer never exceeds the
// manifest's sizes. At commit its manifest and bytes become a
// PortableClipboardSnapshot, which checks sizes, digests and types.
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
  // Hands over the bytes held; the receiver holds none afterwards.
  Values takeValues() { return std::exchange(values_, {}); }

private:
  ClipboardTransferManifest manifest_;
  Values values_;
};

}  // namespace quandrel
