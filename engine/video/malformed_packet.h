#pragma once

// The one failure of the video packets' writers and readers.

#include "engine/video/h264_packet_error.h"

namespace quandrel {

// Refuses a packet that breaks its format.
[[noreturn]] inline void refuseMalformedPacket() { throw H264PacketError(H264PacketError::Kind::malformed); }

}  // namespace quandrel
