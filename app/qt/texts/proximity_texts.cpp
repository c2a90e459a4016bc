#include "app/qt/texts/proximity_texts.h"

#include <variant>

#include "app/qt/texts/text_catalogue.h"

namespace quandrel {

TextKey english(ProximityStatus kind) {
  switch (kind) {
    case ProximityStatus::waiting:
      return "Proximity: waiting for a Bluetooth signal";
    case ProximityStatus::nearby:
      return "Bluetooth: nearby (estimated)";
    case ProximityStatus::away:
      return "Bluetooth: away (estimated)";
  }
  return {};
}

TextKey english(ProximityThresholdStatus kind) {
  switch (kind) {
    case ProximityThresholdStatus::limits:
      return "Nearby \u2265 %@ dBm \u00b7 Away \u2264 %@ dBm";
  }
  return {};
}

TextKey english(RemoteBluetoothStatus kind) {
  switch (kind) {
    case RemoteBluetoothStatus::unknown:
      return "Bluetooth status unavailable. Connect and update Quandrel on this computer.";
    case RemoteBluetoothStatus::poweredOff:
      return "Turn on Bluetooth on %@.";
    case RemoteBluetoothStatus::denied:
      return "Allow Quandrel in Bluetooth settings on %@.";
    case RemoteBluetoothStatus::notDetermined:
      return "Allow the Bluetooth prompt on %@.";
  }
  return {};
}

TextKey english(BluetoothReadiness kind) {
  switch (kind) {
    case BluetoothReadiness::notDetermined:
      return "Permission not requested \u2014 check Bluetooth permission on this computer.";
    case BluetoothReadiness::denied:
      return "Permission denied \u2014 allow Quandrel in Bluetooth settings on this computer.";
    case BluetoothReadiness::restricted:
      return "Bluetooth access is restricted by the system.";
    case BluetoothReadiness::allowed:
      return "Permission allowed";
    case BluetoothReadiness::poweredOff:
      return "Bluetooth is off \u2014 turn it on on this computer.";
    case BluetoothReadiness::unsupported:
      return "Bluetooth is not supported on this computer.";
    case BluetoothReadiness::starting:
      return "Checking Bluetooth\u2026";
    case BluetoothReadiness::ready:
      return "Bluetooth ready";
  }
  return {};
}

TextKey english(ProximitySignalStatus kind) {
  switch (kind) {
    case ProximitySignalStatus::noResult:
      return "No Bluetooth scan result yet";
    case ProximitySignalStatus::heard:
      return "Last check %@ · RSSI %@ dBm";
    case ProximitySignalStatus::missedAfterHeard:
      return "Last check %@: no signal · Last RSSI %@ dBm at %@";
    case ProximitySignalStatus::missed:
      return "Last check %@: no signal";
  }
  return {};
}

TextKey english(ProximityCalibrationStatus kind) {
  switch (kind) {
    case ProximityCalibrationStatus::measuring:
      return "Measuring nearby signal\u2026";
    case ProximityCalibrationStatus::saved:
      return "Nearby calibrated: %@ dBm";
    case ProximityCalibrationStatus::noSignal:
      return "No fresh signal. Keep both computers nearby with Bluetooth on, then try again.";
    case ProximityCalibrationStatus::notSaved:
      return "The nearby calibration could not be saved. The previous thresholds remain active.";
  }
  return {};
}

// Every value of a remote Bluetooth status is the peer's name.
QString text(const RemoteBluetoothLine& line) {
  if (const auto* readiness = std::get_if<BluetoothReadiness>(&line)) return catalogueText(english(*readiness));
  const auto& status = std::get<UserText<RemoteBluetoothStatus>>(line);
  return peerNamesText(english(status.kind), status.arguments);
}

}  // namespace quandrel
