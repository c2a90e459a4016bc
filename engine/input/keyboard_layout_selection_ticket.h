#pragma once

#include <mutex>

namespace quandrel {

// The token through which the input receiver withdraws a layout switch that
// is no longer wanted. Shared by reference between the receiver (which
// withdraws it on its queue) and the selection route (which consults it on
// the main queue); both operations take its lock.
class KeyboardLayoutSelectionTicket {
public:
  // Valid until withdrawn; wanted before `deadline` (uptime seconds).
  explicit KeyboardLayoutSelectionTicket(double deadline) : deadline_(deadline) {}

  // True while not withdrawn and `now` is before the deadline.
  bool isStillWanted(double now) const {
    std::lock_guard lock(mutex_);
    return valid_ && now < deadline_;
  }
  void withdraw() {
    std::lock_guard lock(mutex_);
    valid_ = false;
  }

private:
  mutable std::mutex mutex_;
  bool valid_ = true;
  const double deadline_;
};

}  // namespace quandrel
