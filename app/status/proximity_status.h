#pragma once

#include <variant>

#include "engine/presence/proximity_signal_status.h"
#include "engine/wire/records/bluetooth_readiness.h"
#include "runtime/user_text.h"

namespace quandrel {

// The Bluetooth proximity texts. The measurement and calibration lines are
// the presence engine's (ProximitySignalStatus, ProximityCalibrationStatus),
// and a device's Bluetooth readiness is worded as it is reported
// (BluetoothReadiness).

// A watched peer's estimated presence.
enum class ProximityStatus {
  // No estimate yet.
  waiting,
  nearby,
  away,
};

// A peer's threshold line; values: the nearby and the away limit, in whole
// dBm.
enum class ProximityThresholdStatus { limits };

// What a watched peer's advertisement says of its Bluetooth where that asks
// the person to act there; value: the peer's name (none for `unknown`).
enum class RemoteBluetoothStatus {
  // No advertisement, or one without readiness.
  unknown,
  poweredOff,
  denied,
  notDetermined,
};

// A watched peer's Bluetooth line: one of the above, or the readiness it
// reports otherwise.
using RemoteBluetoothLine = std::variant<UserText<RemoteBluetoothStatus>, BluetoothReadiness>;

}  // namespace quandrel
