#include "engine/video/remote_video_measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace quandrel {

StageSummary summarizeSorted(std::span<const double> sorted) {
  const std::size_t n = sorted.size();
  if (n == 0) return {};
  const auto p95Index = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.95));
  return StageSummary{static_cast<std::int64_t>(n), sorted[n / 2], sorted[p95Index], sorted[n - 1]};
}

std::string measurementSummaryLine(std::string_view stage, const StageSummary& summary) {
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " count=%lld p50Ms=%f p95Ms=%f maxMs=%f",
                static_cast<long long>(summary.count), summary.p50, summary.p95, summary.max);
  std::string line = "stage=";
  line.append(stage).append(numbers);
  return line;
}

RemoteVideoMeasurements::RemoteVideoMeasurements(Uptime uptime, Writer write)
    : uptime_(std::move(uptime)), write_(std::move(write)) {}

void RemoteVideoMeasurements::enable(double seconds) {
  const double duration = clampDiagnosticDuration(seconds);
  std::lock_guard guard(lock_);
  deadline_ = uptime_() + duration;
  samples_.clear();
  fastPath_.store(duration > 0);
}

void RemoteVideoMeasurements::record(std::string_view stage, double now, double value) {
  std::vector<double> full;
  {
    std::lock_guard guard(lock_);
    if (deadline_ <= now) {
      fastPath_.store(false);
      return;
    }
    if (!std::isfinite(value) || value < 0) return;
    auto found = samples_.find(stage);
    if (found == samples_.end()) {
      if (samples_.size() >= maximumStages) return;
      found = samples_.emplace(std::string(stage), std::vector<double>{}).first;
    }
    found->second.push_back(value);
    if (found->second.size() < samplesPerSummary) return;
    full.swap(found->second);
  }
  writeSummary(stage, std::move(full));
}

void RemoteVideoMeasurements::flush() {
  std::map<std::string, std::vector<double>, std::less<>> taken;
  {
    std::lock_guard guard(lock_);
    taken.swap(samples_);
  }
  for (auto& [stage, values] : taken) {
    if (!values.empty()) writeSummary(stage, std::move(values));
  }
}

void RemoteVideoMeasurements::writeSummary(std::string_view stage, std::vector<double> values) const {
  std::sort(values.begin(), values.end());
  write_(measurementSummaryLine(stage, summarizeSorted(values)));
}

}  // namespace quandrel
