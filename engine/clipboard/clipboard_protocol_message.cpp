#include "engine/clipboard/clipboard_protocol_message.h"

#include "core/clipboard_transfer_error.h"
#include "runtime/error.h"

namespace quandrel {

ClipboardProtocolMessage ClipboardProtocolMessage::read(WireMessage&& message) {
  if (!message.transfer) fail(ClipboardTransferError::invalidSequence);
  const Uuid transfer = *message.transfer;
  const auto command = message.command();
  if (!command) fail(ClipboardTransferError::invalidSequence);
  switch (*command) {
    case WireCommand::clipboardOffer: {
      if (!message.clipboardManifest || message.clipboardManifest->id() != transfer)
        fail(ClipboardTransferError::invalidSequence);
      message.clipboardManifest->validate();
      return {transfer, Offer{std::move(*message.clipboardManifest)}};
    }
    case WireCommand::clipboardChunk:
      if (!message.clipboardRepresentation || !message.offset || !message.data ||
          message.data->size() > kMaximumChunkBytes)
        fail(ClipboardTransferError::invalidSequence);
      return {transfer, Chunk{*message.clipboardRepresentation, *message.offset, std::move(*message.data)}};
    case WireCommand::clipboardAccept:
      return {transfer, Accept{}};
    case WireCommand::clipboardCommit:
      return {transfer, Commit{}};
    case WireCommand::clipboardReady:
      return {transfer, Ready{}};
    case WireCommand::clipboardCancel:
      return {transfer, Cancel{}};
    default:
      fail(ClipboardTransferError::invalidSequence);
  }
}

}  // namespace quandrel
