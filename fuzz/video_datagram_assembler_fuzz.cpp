// fuzz-links: quandrel_video quandrel_wire quandrel_core quandrel_runtime
// Arbitrary datagrams into one assembler: the input is a run of pieces, each
// a 16-bit big-endian length and that many bytes, received 1 ms apart. The
// session is the all-zero UUID so pieces can reach past the session check.
// The assembler must never hold more than two frames, must hand back only
// frames of its session and the datagram's sequence, and its last sequence
// must only grow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/remote_view_error.h"
#include "engine/video/video_datagram.h"
#include "runtime/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quandrel;
  const Uuid session;
  VideoDatagramAssembler assembler;
  const ByteSpan input(data, size);
  std::size_t offset = 0;
  double now = 1;
  while (offset + 2 <= input.size()) {
    const std::size_t length = std::min<std::size_t>(*readU16(input, offset), input.size() - offset - 2);
    const ByteSpan datagram = input.subspan(offset + 2, length);
    offset += 2 + length;
    now += 0.001;
    const std::uint64_t before = assembler.lastSequence();
    try {
      auto complete = assembler.append(datagram, session, now);
      if (complete && (complete->frame.session != session || complete->frame.sequence != assembler.lastSequence() ||
                       complete->frame.sequence <= before)) {
        std::abort();
      }
    } catch (const Error<RemoteViewError>&) {
    }
    if (assembler.pendingCount() > VideoDatagramAssembler::kMaximumPending) std::abort();
    if (assembler.lastSequence() < before) std::abort();
    assembler.clearLost();
  }
  return 0;
}
