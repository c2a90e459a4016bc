// fuzz-links: quandrel_core quandrel_runtime
// Arbitrary bytes into the stream framing decoder, cut into pieces whose sizes
// come from the input. Every payload handed back must lie within the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/frame_decoder.h"
#include "runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  if (size < 2) return 0;
  // The first byte picks a small limit so that whole frames fit in an input;
  // the second seeds the piece sizes.
  const std::int64_t limit = 1 + data[0] % 64;
  std::uint32_t cut = data[1];
  ByteSpan rest(data + 2, size - 2);
  FrameDecoder decoder(limit);
  while (!rest.empty()) {
    cut = cut * 1103515245u + 12345u;
    const std::size_t piece = std::min<std::size_t>(rest.size(), (cut >> 16) % 23);
    try {
      for (const Bytes& payload : decoder.append(rest.first(piece))) {
        if (payload.empty() || static_cast<std::int64_t>(payload.size()) > limit) std::abort();
      }
    } catch (const Error<FrameError>&) {
      // The decoder resets itself; keep feeding what follows.
    }
    rest = rest.subspan(piece);
  }
  return 0;
}
