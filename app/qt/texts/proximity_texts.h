#pragma once

#include <QString>
#include <string_view>

#include "app/qt/texts/app_catalogue.h"
#include "app/status/proximity_status.h"

namespace quandrel {

// The English words of the texts of Bluetooth proximity.

TextKey english(ProximityStatus kind);
TextKey english(ProximityThresholdStatus kind);
TextKey english(RemoteBluetoothStatus kind);
TextKey english(BluetoothReadiness kind);
TextKey english(ProximitySignalStatus kind);
TextKey english(ProximityCalibrationStatus kind);

// A watched peer's Bluetooth line; a peer's empty name is worded as such
// (`peerNameValue`).
QString text(const RemoteBluetoothLine& line);

}  // namespace quandrel
