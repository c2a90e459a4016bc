#pragma once

#include <optional>
#include <string>

namespace quandrel {

// The window in which this device's PIN admits incoming pairing attempts.
// Times are seconds of the uptime clock. One PIN admits at most five
// attempts; after the fifth nothing is admitted until a new window opens, and
// no new window opens until 60 s after the fifth attempt. Held by the pairing
// service and used on its queue only.
struct PairingWindow {
  static constexpr double kLifetime = 300;
  static constexpr int kMaximumAttempts = 5;
  static constexpr double kCooldown = 60;

  std::optional<std::string> pin;  // the PIN offered to other devices; absent while closed
  double deadline = 0;             // uptime at which the PIN stops admitting attempts
  int attempts = 0;                // attempts admitted since the window last opened
  double cooldownUntil = 0;        // uptime before which nothing is admitted or opened

  PairingWindow() = default;
  PairingWindow(const PairingWindow&) = delete;
  PairingWindow& operator=(const PairingWindow&) = delete;
  ~PairingWindow() { close(); }

  // Opens the window at `now` with a freshly drawn PIN and returns true; when
  // the cooldown runs or the PIN breaks the PIN rule the window is closed
  // instead (attempts and cooldown kept) and false tells the service to report
  // the rate limit.
  bool open(std::string newPIN, double now);
  // Whether `reserveAttempt(now)` would admit an attempt; changes nothing.
  bool admits(double now) const;
  // Admits one incoming attempt and returns the PIN: only while a PIN is
  // offered, now < deadline, now >= cooldownUntil and fewer than five attempts
  // were admitted. The fifth starts the cooldown. A refusal changes nothing
  // and throws Error<PairingError>(expired).
  std::string reserveAttempt(double now);
  // No PIN and no deadline; attempts and cooldown are kept.
  void close();
};

}  // namespace quandrel
