#pragma once

#include <QString>
#include <string_view>

#include "app/features/proximity_texts.h"

namespace quandrel {

// The English words of the texts of Bluetooth proximity.

std::string_view english(ProximityStatus kind);
std::string_view english(ProximityThresholdStatus kind);
std::string_view english(RemoteBluetoothStatus kind);
std::string_view english(BluetoothReadiness kind);
std::string_view english(ProximitySignalStatus kind);
std::string_view english(ProximityCalibrationStatus kind);

// A watched peer's Bluetooth line; a peer's empty name is worded as such
// (`peerNameValue`).
QString text(const RemoteBluetoothLine& line);

}  // namespace quandrel
