#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_status.h"
#include "engine/transport/pairing_role.h"
#include "runtime/uuid.h"

namespace quandrel {

// The pairing feature's published state (a value; the add-device sheet shows
// it).
struct PairingState {
  std::vector<PairingCoordinator::NearbyComputer> nearby;
  // The PIN shown while this device offers pairing.
  std::optional<std::string> pin;
  PairingStatus status = PairingStatus::openBoth;
  bool finished = false;
  bool busy = false;
  // The role chosen in the add-device sheet.
  PairingRole role = PairingRole::equal;
  bool firstPairingRequested = false;
  // The device paired last.
  std::optional<Uuid> pairedComputer;
  // Service discovery is off (its daemon is not running): from pairing's
  // report that it is unavailable until its report that it is back.
  bool discoveryOff = false;
};

}  // namespace quandrel
