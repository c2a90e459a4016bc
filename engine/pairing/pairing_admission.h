#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "engine/transport/ipv4_address.h"

namespace quandrel {

// How many incoming pairing connections may wait, half-open, for their
// guess of the PIN at once. Anyone on the network can open them, so they are
// bounded per source address and in all, and a newcomer always gets in: when
// there is no room, the oldest waiting connection of its own source gives
// way, or, when all the room is taken, the oldest of the source holding the
// most. A flood from a few addresses so only ever displaces itself, never a
// lone connection from another device.
struct PairingAdmission {
  static constexpr std::size_t kPerSource = 4;
  static constexpr std::size_t kInAll = 16;

  // `waiting`: the source addresses of the waiting connections, oldest first.
  // The index of the one to close so that one more from `source` fits;
  // nothing when it fits as things are.
  static std::optional<std::size_t> makeRoom(std::span<const IPv4Address> waiting, const IPv4Address& source);
};

}  // namespace quandrel
