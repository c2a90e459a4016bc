#pragma once

// Bluetooth measurements as the workspace keeps and shows them: a value that
// is not a finite number is no value, so it is neither stored nor shown.

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/presence/proximity_signal.h"

namespace quandrel {

inline std::optional<double> finiteMeasurement(std::optional<double> value) {
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// The signal without an RSSI that is not a finite number.
inline std::optional<ProximitySignal> finiteSignal(std::optional<ProximitySignal> signal) {
  if (signal) signal->rssi = finiteMeasurement(signal->rssi);
  return signal;
}

// `value` in printf's `format` (one double conversion), for texts and logs.
inline std::string formattedNumber(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace quandrel
