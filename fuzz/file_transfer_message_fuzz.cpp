// fuzz-links: quandrel_files quandrel_paste quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes as a received push-transfer message. Reading fails only
// with a transfer error; a read message writes again and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "engine/files/file_transfer_failure.h"
#include "engine/files/file_transfer_message.h"
#include "runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  std::optional<WireMessage> wire;
  try {
    wire = WireMessage::decodeJson(ByteSpan(data, size));
  } catch (const json::DecodeError&) {
    return 0;
  }
  std::optional<FileTransferMessage> read;
  try {
    read = FileTransferMessage::read(std::move(*wire));
  } catch (const Error<FileTransferError>& e) {
    (void)FileTransferFailure::text(e.code());
    return 0;
  }
  if (!read) return 0;
  if (const auto* cancel = std::get_if<FileTransferMessage::Cancel>(&read->payload))
    (void)FileTransferFailure::text(FileTransferFailure::fromWord(cancel->failure));
  WireMessage sent = read->toWire();
  sent.epoch = read->epoch;
  const auto back = FileTransferMessage::read(WireMessage::decodeJson(sent.encodeJson()));
  if (!back || *back != *read) std::abort();
  return 0;
}
