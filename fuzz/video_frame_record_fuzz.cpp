// fuzz-links: quandrel_wire quandrel_core quandrel_runtime
// Arbitrary bytes into the binary video frame record decoder. A decoded
// frame must satisfy the frame limits and encode again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/remote_view_error.h"
#include "engine/wire/binary_video.h"
#include "runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const ByteSpan record(data, size);
  BinaryVideo::Decoded decoded;
  try {
    decoded = BinaryVideo::decode(record);
  } catch (const Error<RemoteViewError>&) {
    return 0;
  }
  try {
    decoded.frame.validate();
    if (static_cast<std::size_t>(decoded.frame.byteCount) != decoded.data.size()) std::abort();
    if (BinaryVideo::encode(decoded.frame, decoded.data) != Bytes(record.begin(), record.end())) std::abort();
  } catch (const Error<RemoteViewError>&) {
    std::abort();
  }
  return 0;
}
