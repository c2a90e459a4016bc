#include "engine/input/keyboard_layout_delivery_state.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

void KeyboardLayoutDeliveryState::completed(const std::string& id, bool succeeded, double now) {
  if (succeeded) {
    *this = KeyboardLayoutDeliveryState{.selected = id};
    return;
  }
  selected.reset();
  failures = failed == id ? std::min(failures + 1, kMaximumFailures) : 1;
  failed = id;
  retryAfter = now + std::min(kFirstRetryDelay * std::pow(2.0, failures - 1), kLongestRetryDelay);
}

}  // namespace quandrel
