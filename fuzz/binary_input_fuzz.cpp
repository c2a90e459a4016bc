// fuzz-links: quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes into the binary input packet decoder. Whatever decodes must
// encode again to exactly the same bytes: the format has one spelling per
// envelope, so any difference is a field the decoder accepted but lost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/wire/binary_input.h"
#include "runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const ByteSpan packet(data, size);
  BinaryInput::Envelope envelope;
  try {
    envelope = BinaryInput::decode(packet);
  } catch (const Error<BinaryInputError>& e) {
    if (e.code() != BinaryInputError::malformed) std::abort();
    return 0;
  }
  if (size < BinaryInput::kHeaderBytes || size > BinaryInput::kMaximumBytes || envelope.delivery == 0) std::abort();
  Bytes again;
  try {
    again = BinaryInput::encode(envelope);
  } catch (const Error<BinaryInputError>&) {
    std::abort();
  }
  if (again != Bytes(packet.begin(), packet.end())) std::abort();
  return 0;
}
