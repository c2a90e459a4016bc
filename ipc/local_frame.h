#pragma once

#include <cstddef>
#include <optional>

#include "runtime/bytes.h"

namespace quandrel::ipc {

// The framing of messages between this user's processes, over a Unix stream
// socket or a pipe: a 4-byte big-endian payload length, then the payload.
// What a payload holds is its protocol's business. Each protocol names its
// own maximum payload, and a reader refuses a header announcing more before
// it allocates anything.
struct LocalFrame {
  static constexpr std::size_t kHeaderBytes = 4;

  // Header and `payload`; nothing when the payload is longer than
  // `maximumPayload`.
  static std::optional<Bytes> encode(Bytes payload, std::size_t maximumPayload);
  // The payload length `header` announces; nothing for a header of another
  // size or a length above `maximumPayload`.
  static std::optional<std::size_t> payloadLength(ByteSpan header, std::size_t maximumPayload);
};

}  // namespace quandrel::ipc
