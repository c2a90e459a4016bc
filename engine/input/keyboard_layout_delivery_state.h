#pragma once

#include <optional>
#include <string>

namespace quandrel {

// What the controlled side remembers of the keyboard layouts a controller
// asked for: the one selected last, and the one that failed last with its
// count of consecutive failures and the time before which it is not tried
// again (0.1 s doubling per failure, at most 5 s). Times are uptime seconds.
struct KeyboardLayoutDeliveryState {
  static constexpr int kMaximumFailures = 7;
  static constexpr double kFirstRetryDelay = 0.1;
  static constexpr double kLongestRetryDelay = 5;

  std::optional<std::string> selected;
  std::optional<std::string> failed;
  int failures = 0;
  double retryAfter = 0;

  // Records the outcome of one selection of `id` at `now`.
  void completed(const std::string& id, bool succeeded, double now);

  friend bool operator==(const KeyboardLayoutDeliveryState&, const KeyboardLayoutDeliveryState&) = default;
};

}  // namespace quandrel
