// fuzz-links: quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes into the binary paste piece decoder. Whatever decodes must
// encode again to exactly the same bytes: the format has one spelling per
// piece, so any difference is a field the decoder accepted but lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/wire/binary_paste_piece.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const ByteSpan record(data, size);
  const auto message = BinaryPastePiece::decode(record);
  if (!message) return 0;
  if (!message->transfer || !message->entry || !message->offset || !message->data) std::abort();
  const auto again = BinaryPastePiece::encode(*message->transfer, *message->entry, *message->offset, *message->data,
                                              message->fileTotalBytes);
  if (!again || *again != Bytes(record.begin(), record.end())) std::abort();
  return 0;
}
