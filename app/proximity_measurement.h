#pragma once

// Bluetooth measurements as the workspace keeps and shows them: a value that
// is not a finite number is no value, so it is neither stored nor shown.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "engine/presence/proximity_signal.h"
#include "engine/wire/records/screen_handoff_mode.h"

namespace quandrel {

// The version of the proximity messages and of the proximity field a
// screen environment report carries: a device that sends it takes part.
inline constexpr std::int64_t kProximityVersion = 1;

// A proximity estimate in a log line.
inline std::string_view proximityWord(ProximityState state) {
  switch (state) {
    case ProximityState::unknown: return "unknown";
    case ProximityState::nearby: return "nearby";
    case ProximityState::away: return "away";
  }
  return "unknown";
}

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
