#pragma once

// Values and checks the video tests share.

#include <optional>

#include "engine/video/h264_packet_error.h"
#include "runtime/uuid.h"

namespace quandrel::testing {

// The view session the tests' frames belong to.
inline const Uuid kSession = *Uuid::fromString("0F6F1A2B-3C4D-4E5F-8071-92A3B4C5D6E7");

// The kind of packet error `action` throws, or nothing when it throws none.
std::optional<H264PacketError::Kind> packetError(auto&& action) {
  try {
    action();
  } catch (const H264PacketError& e) {
    return e.kind();
  }
  return std::nullopt;
}

}  // namespace quandrel::testing
