#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/wire/records/input_packet.h"
#include "engine/wire/wire_message.h"
#include "runtime/uuid.h"

namespace quandrel {

// The numbered route messages a controlling machine sends under a lease:
// "controlInput" with a valid packet, "controlHeartbeat" and
// "controlDeactivate" without one. Pure apart from the caller's counter;
// callable from any thread.
struct OrderedNativeInput {
  // Advances `sequence` by one and answers the message stamped with the new
  // number and `lease` (version 1, no epoch, every other field absent).
  // Answers nothing, leaving the counter, for another kind, a heartbeat or
  // deactivation with a packet, input without a packet or with one that
  // fails validation, and once the counter holds the largest 64-bit value.
  static std::optional<WireMessage> message(std::string_view kind, const std::optional<InputPacket>& packet,
                                            const Uuid& lease, std::uint64_t& sequence);
};

}  // namespace quandrel
