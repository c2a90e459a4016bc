#pragma once

#include <optional>

#include "runtime/date.h"

namespace quandrel {

// What the diagnostics show of the last measurement of one peer. Dates are
// wall-clock times, because the diagnostics show their age to a person.
struct ProximitySignal {
  // Median RSSI (dBm) of the last window that had usable samples.
  std::optional<double> rssi;
  // When the last window with usable samples ended.
  std::optional<Date> measuredAt;
  // When the last window ended.
  Date checkedAt;
  // Whether the last window had usable samples.
  bool received = false;

  friend bool operator==(const ProximitySignal&, const ProximitySignal&) = default;
};

}  // namespace quandrel
