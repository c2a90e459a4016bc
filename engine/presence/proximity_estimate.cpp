#include "engine/presence/proximity_estimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quandrel {

double ProximityThresholds::clampBaseline(double baseline) {
  if (!std::isfinite(baseline)) return kDefaultBaseline;
  return std::clamp(baseline, kLowestBaseline, kHighestBaseline);
}

ProximityThresholds::ProximityThresholds(double baseline)
    : nearby(clampBaseline(baseline) - 10), away(clampBaseline(baseline) - 20) {}

std::optional<double> ProximityEstimate::usableMedian(std::span<const std::int64_t> samples) {
  std::vector<std::int64_t> usable;
  usable.reserve(samples.size());
  for (const std::int64_t sample : samples) {
    if (sample >= kWeakestSample && sample <= kStrongestSample) usable.push_back(sample);
  }
  if (usable.empty()) return std::nullopt;
  const auto middle = usable.begin() + static_cast<std::ptrdiff_t>(usable.size() / 2);
  std::nth_element(usable.begin(), middle, usable.end());
  return static_cast<double>(*middle);
}

void ProximityEstimate::window(std::span<const std::int64_t> samples, double now, double baseline) {
  const auto median = usableMedian(samples);
  if (!median) {
    if (lastSeen_ && now - *lastSeen_ >= kExpiry) {
      state_ = ProximityState::unknown;
      rssi_.reset();
    }
    return;
  }
  rssi_ = *median;
  lastSeen_ = now;
  const ProximityThresholds thresholds(baseline);
  if (*median >= thresholds.nearby) {
    state_ = ProximityState::nearby;
  } else if (*median <= thresholds.away) {
    state_ = ProximityState::away;
  }
}

std::optional<double> ProximityEstimate::calibrate(std::span<const std::int64_t> samples, double now) {
  const auto median = usableMedian(samples);
  if (!median) return std::nullopt;
  rssi_ = *median;
  lastSeen_ = now;
  state_ = ProximityState::nearby;
  return ProximityThresholds::clampBaseline(*median);
}

}  // namespace quandrel
