#pragma once

#include "app/qt/proximity_diagnostics_view.h"
#include "app/status/proximity_status.h"

namespace quandrel {

// What a paired computer's panel shows of its Bluetooth proximity.
struct PeerProximity {
  ProximityStatus status = ProximityStatus::waiting;
  ProximityDiagnosticsContent diagnostics;
  friend bool operator==(const PeerProximity&, const PeerProximity&) = default;
};

}  // namespace quandrel
