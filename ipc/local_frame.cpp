#include "ipc/local_frame.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quandrel::ipc {

std::optional<Bytes> LocalFrame::encode(Bytes payload, std::size_t maximumPayload) {
  if (payload.size() > maximumPayload || payload.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  // The length goes after the payload, then turns to the front: one buffer,
  // and no append to a fresh vector (which g++ 12 misreads at -O3).
  appendU32(payload, static_cast<std::uint32_t>(payload.size()));
  std::rotate(payload.begin(), payload.end() - kHeaderBytes, payload.end());
  return payload;
}

std::optional<std::size_t> LocalFrame::payloadLength(ByteSpan header, std::size_t maximumPayload) {
  if (header.size() != kHeaderBytes) return std::nullopt;
  const auto length = readU32(header, 0);
  if (!length || *length > maximumPayload) return std::nullopt;
  return *length;
}

}  // namespace quandrel::ipc
