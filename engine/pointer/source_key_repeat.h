#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "engine/wire/records/input_packet.h"

namespace quandrel {

// Key repeat generated on the controlling side while keys go to a peer: the
// system's own repeats are refused, and the last non-modifier key pressed
// repeats after `delay` and then every `interval` (never faster than 1/120 s).
// Plain data owned by one capture and used only on its tap thread.
struct SourceKeyRepeat {
  // The settings count ticks of 1/60 s; these are the defaults for missing values.
  static constexpr double kDefaultInitialTicks = 25;
  static constexpr double kDefaultRepeatTicks = 6;
  static constexpr double kTicksPerSecond = 60;
  static constexpr double kMinimumInterval = 1.0 / 120;
  // A delay of this many seconds or more disarms repeat.
  static constexpr double kMaximumDelay = 60;

  double delay = kDefaultInitialTicks / kTicksPerSecond;
  double interval = kDefaultRepeatTicks / kTicksPerSecond;
  std::set<std::uint16_t> held;
  std::optional<InputPacket> packet;
  // Uptime seconds when the next repeat is due.
  std::optional<double> deadline;

  // A record from the user's settings in ticks (missing: the defaults),
  // taken as they are; `accept` decides whether they are usable.
  static SourceKeyRepeat fromTicks(std::optional<double> initialTicks, std::optional<double> repeatTicks);
  // A record from the repeat timing in milliseconds, as the display server reports it.
  static SourceKeyRepeat fromMilliseconds(double delayMs, double intervalMs);

  // Whether the packet about to be forwarded may go; only key downs can be
  // refused (the system's own repeats and keys already held).
  bool accept(const InputPacket& packet, double now);
  // The repeat to forward now (the stored key down with `repeatKey` set), or nothing.
  std::optional<InputPacket> next(double now);
  // Back to idle: nothing held, nothing repeating.
  void reset();
};

}  // namespace quandrel
