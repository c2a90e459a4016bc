#pragma once

// The pure arithmetic of the near/away estimate of one paired machine from
// the Bluetooth signal strength (RSSI, dBm) at which its advertisement is
// heard. No input or output, no thread, no clock: times are seconds of
// system uptime passed in by the caller, once per scan window.

#include <cstdint>
#include <optional>
#include <span>

#include "engine/wire/records/screen_handoff_mode.h"

namespace quandrel {

// The per-peer decision levels derived from a calibrated baseline: at or
// above `nearby` a peer counts as near, at or below `away` as away; `away`
// is always 10 dB below `nearby`.
struct ProximityThresholds {
  static constexpr double kDefaultBaseline = -55;
  static constexpr double kLowestBaseline = -95;
  static constexpr double kHighestBaseline = -20;

  // A non-finite baseline counts as the default; a finite one is clamped
  // into kLowestBaseline...kHighestBaseline.
  static double clampBaseline(double baseline);
  explicit ProximityThresholds(double baseline);

  double nearby;
  double away;
};

// The running estimate of one peer.
class ProximityEstimate {
public:
  // Samples outside this range (0, positive, far too weak) are not usable.
  static constexpr std::int64_t kWeakestSample = -110;
  static constexpr std::int64_t kStrongestSample = -1;
  // A peer not heard for this long (seconds) becomes unknown.
  static constexpr double kExpiry = 30;

  // The median of the usable samples: the middle one of the sorted list,
  // the upper of the two middle ones for an even count; absent without
  // usable samples.
  static std::optional<double> usableMedian(std::span<const std::int64_t> samples);

  // The end of one scan window. With usable samples: the median becomes
  // `rssi` and decides near or away against the thresholds of `baseline`;
  // a median inside the 10 dB band keeps the state (a fresh estimate stays
  // unknown). Without: a peer last heard kExpiry or more ago becomes
  // unknown and loses its `rssi`; otherwise nothing changes.
  void window(std::span<const std::int64_t> samples, double now, double baseline);

  // After `window`, for a peer whose calibration at the near position is
  // running: the median becomes `rssi`, the peer counts as near, and the
  // median clamped into the baseline range is returned as its new
  // baseline. Absent, with nothing changed, without usable samples.
  std::optional<double> calibrate(std::span<const std::int64_t> samples, double now);

  ProximityState state() const { return state_; }
  std::optional<double> rssi() const { return rssi_; }

private:
  ProximityState state_ = ProximityState::unknown;
  std::optional<double> rssi_;
  // The last window with usable samples; never cleared once set.
  std::optional<double> lastSeen_;
};

// How often the radio scans: windows follow each other at the short
// interval for two minutes after a movement report, else at the long one.
class ProximityScanSchedule {
public:
  static constexpr double kActiveSpan = 120;
  static constexpr double kShortInterval = 5;
  static constexpr double kLongInterval = 30;

  void movement(double now) { activeUntil_ = now + kActiveSpan; }
  // Seconds between scan windows at `now`.
  double interval(double now) const { return now < activeUntil_ ? kShortInterval : kLongInterval; }

private:
  double activeUntil_ = 0;
};

}  // namespace quandrel
