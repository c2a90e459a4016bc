#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/bytes.h"

namespace quandrel::ipc {

// Blocking reads and writes of local frames (LocalFrame) on a connected
// descriptor: a Unix stream socket or either end of a pipe. They block the
// calling thread; a timeout set on a socket (SO_SNDTIMEO, SO_RCVTIMEO) ends
// them as a failure. Interrupted calls are resumed. A write to a socket whose
// reader is gone fails without SIGPIPE; on a pipe the caller ignores SIGPIPE.

// Writes all of `bytes`; false when the descriptor failed or closed first.
bool writeAll(int fd, ByteSpan bytes);
// Fills `into`; false at end of file or on failure before it is full.
bool readExactly(int fd, std::span<std::uint8_t> into);

// Writes the frame of `payload`; false when the payload is longer than
// `maximumPayload` or the write failed.
bool writeFrame(int fd, ByteSpan payload, std::size_t maximumPayload);
// The payload of the next frame; nothing at end of file, on failure, or for a
// header announcing more than `maximumPayload` (the stream is then out of
// step: close it).
std::optional<Bytes> readFrame(int fd, std::size_t maximumPayload);

}  // namespace quandrel::ipc
