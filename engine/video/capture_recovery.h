#pragma once

#include <array>

#include "platform/platform_error.h"

namespace quandrel {

// The budgets a frame source spends on getting a capture going. Neither is
// ever reset: each lasts the life of one source.

// Delayed retries of a display listing that found no display.
struct CaptureEnumerationRecovery {
  static constexpr std::array<double, 4> kDelays{0.1, 0.2, 0.4, 0.8};
  int attempts = 0;

  bool canRetry() const { return attempts < int(kDelays.size()); }
  // The delay of the next retry; counts it.
  double take() { return kDelays[static_cast<std::size_t>(attempts++)]; }
};

// The one restart after a failed capture start.
struct CaptureStartRecovery {
  bool consumed = false;
};

// An error the display may recover from by itself (it is asleep, waking,
// being reconfigured): one that trying again later may cure. A capability the
// system lacks is not.
inline bool transientDisplayError(const platform::PlatformError& error) {
  return error.code == platform::PlatformError::Code::failed;
}

}  // namespace quandrel
