#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/clipboard_transfer_manifest.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/uuid.h"

namespace quandrel {

// The typed form of the six clipboard messages. On the wire each is a
// WireMessage of version 1 with `transfer` and the fields of its kind:
//   "clipboardOffer"   clipboardManifest (its id equals transfer)
//   "clipboardAccept"  -
//   "clipboardChunk"   clipboardRepresentation, offset, data (1 to 32768 bytes
//                      sent, up to 65536 accepted)
//   "clipboardCommit"  -
//   "clipboardReady"   -
//   "clipboardCancel"  - (no reason travels)
// Within one transfer: offer, accept, the chunks of each representation in
// manifest order from offset 0 (none for an empty one), commit, ready; a
// cancel may end it at any point, from either side. Senders build the
// WireMessage records directly; the lane stamps their `epoch`.
struct ClipboardProtocolMessage {
  static constexpr std::size_t kMaximumChunkBytes = 65536;

  struct Offer {
    ClipboardTransferManifest manifest;
  };
  struct Chunk {
    Uuid representation;
    std::uint64_t offset = 0;
    Bytes data;
  };
  struct Accept {};
  struct Commit {};
  struct Ready {};
  struct Cancel {};
  using Payload = std::variant<Offer, Chunk, Accept, Commit, Ready, Cancel>;

  Uuid transfer;
  Payload payload;

  // Reads a clipboard message (its data is moved out). Throws
  // Error<ClipboardTransferError>: invalidSequence without `transfer`, for a
  // kind other than the six, an offer without manifest or whose manifest id
  // differs from `transfer`, a chunk missing a field or with more than
  // 65536 bytes; the manifest's validation error for an invalid manifest.
  // Fields a kind does not use are ignored; `version` and `epoch` are not
  // examined.
  static ClipboardProtocolMessage read(WireMessage&& message);
};

}  // namespace quandrel
