#pragma once

#include <optional>

#include "engine/wire/records/bluetooth_readiness.h"
#include "engine/wire/records/proximity_advertisement.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "runtime/json.h"

namespace quandrel {

// One machine's Bluetooth proximity facts about one peer at one moment, as
// diagnostic reports between paired machines carry them.
//
// JSON: the field names as keys, in declaration order; enumerations as their
// raw text. The seven optional fields are written only when present and
// read as absent when missing or null; every other key is required.
struct ProximityDiagnosticSnapshot {
  static constexpr double kWeakestRssi = -110;
  static constexpr double kStrongestRssi = -1;
  static constexpr double kLowestThreshold = -120;
  static constexpr double kHighestThreshold = -1;
  static constexpr double kLongestAgeMS = 86'400'000;

  ProximityState state = ProximityState::unknown;     // the workspace's published presence
  ProximityState estimate = ProximityState::unknown;  // the engine's running estimate
  BluetoothReadiness readiness = BluetoothReadiness::notDetermined;
  bool hasTarget = false;    // the engine scans for the peer's token
  bool scanning = false;     // the radio reports scanning
  bool scanPending = false;  // a scan window is open
  bool advertising = false;
  bool advertisingWanted = false;
  bool advertisingPending = false;
  std::optional<ProximityAdvertisement::Status> localAdvertisement;
  bool capable = false;    // the peer declared proximity version 1
  bool requested = false;  // this machine asked the peer to advertise
  std::optional<ProximityAdvertisement::Status> advertisement;
  std::optional<BluetoothReadiness> remoteReadiness;
  std::optional<double> rssi;  // dBm
  std::optional<bool> received;
  std::optional<double> measuredAgeMS;
  std::optional<double> checkedAgeMS;
  double nearbyThreshold = -65;  // dBm
  double awayThreshold = -75;    // dBm

  // Plausible: an RSSI (when present) finite within -110...-1, both
  // thresholds finite within -120...-1 with nearby strictly above away, and
  // each age (when present) finite within 0...86,400,000 ms. A report whose
  // snapshot fails this is dropped whole by its receiver.
  bool valid() const;

  friend bool operator==(const ProximityDiagnosticSnapshot&, const ProximityDiagnosticSnapshot&) = default;

  json::Json toJson() const;
  static ProximityDiagnosticSnapshot fromJson(const json::Json& j);
};

}  // namespace quandrel
