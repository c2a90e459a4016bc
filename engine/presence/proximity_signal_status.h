#pragma once

namespace quandrel {

// The line about a peer's last Bluetooth measurement
// (ProximitySignalFormatter). Its values, in order: the time of the last
// check, then the RSSI in whole dBm, then the time of that RSSI, as far as
// the kind has them.
enum class ProximitySignalStatus {
  // Nothing measured yet.
  noResult,
  // The last check heard the peer; values: check time, RSSI.
  heard,
  // The last check heard nothing, an earlier one did; values: check time,
  // that RSSI, its time.
  missedAfterHeard,
  // The last check heard nothing; value: check time.
  missed,
};

// The line under the measurement while or after a nearby calibration
// (ProximityDiagnostics::calibrationStatus).
enum class ProximityCalibrationStatus {
  measuring,
  // Value: the stored nearby RSSI in whole dBm.
  saved,
  // No fresh signal to calibrate with.
  noSignal,
  // The measured value could not be stored.
  notSaved,
};

}  // namespace quandrel
