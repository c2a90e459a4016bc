#pragma once

#include <optional>

#include "engine/settings/peer_preferences.h"
#include "engine/transport/pairing_role.h"

namespace quandrel {

// Whether a machine in this role takes the other machine's input: true for
// secondary and equal, false for primary.
constexpr bool receivesControl(PairingRole role) { return role != PairingRole::primary; }

// primary <-> secondary; equal stays equal.
constexpr PairingRole counterpart(PairingRole role) {
  switch (role) {
    case PairingRole::primary: return PairingRole::secondary;
    case PairingRole::secondary: return PairingRole::primary;
    case PairingRole::equal: return PairingRole::equal;
  }
  return role;
}

// Two offered roles fit when either is absent or the remote one is the local
// one's counterpart.
constexpr bool compatible(std::optional<PairingRole> local, std::optional<PairingRole> remote) {
  if (!local || !remote) return true;
  return *remote == counterpart(*local);
}

// The preferences of a machine just paired in `role`: the defaults of an
// unknown peer with `receiveInput` = receivesControl(role) and `pairingRole` = role.
PeerPreferences initialPreferences(PairingRole role);

}  // namespace quandrel
