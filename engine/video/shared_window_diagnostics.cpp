#include "engine/video/shared_window_diagnostics.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

// The value of rank ceil(n * fraction) in ascending order, ranks from 1.
double rankedValue(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto n = static_cast<std::int64_t>(values.size());
  const auto rank = std::clamp(static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * fraction)), std::int64_t{1},
                               n);
  return values[static_cast<std::size_t>(rank - 1)];
}

SharedInputTimingDistribution distributionOf(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {static_cast<std::int64_t>(values.size()),
          {rankedValue(values, 0.5), rankedValue(values, 0.95), *std::max_element(values.begin(), values.end())}};
}

}  // namespace

void SharedWindowDiagnostics::configure(const std::map<Uuid, double>& deadlines, const Uuid& generation, double now) {
  std::lock_guard lock(mutex_);
  if (generation_ != generation) {
    samples_.clear();
    discarded_.clear();
    inputTimings_.clear();
  }
  generation_ = generation;
  deadlines_.clear();
  for (const auto& [peer, deadline] : deadlines) {
    if (deadlines_.size() >= kMaximumPeers) break;
    if (std::isfinite(deadline) && deadline > now) deadlines_[peer] = deadline;
  }
  const auto unarmed = [&](const auto& entry) { return !deadlines_.contains(entry.first); };
  std::erase_if(samples_, unarmed);
  std::erase_if(discarded_, unarmed);
  std::erase_if(inputTimings_, unarmed);
}

bool SharedWindowDiagnostics::liveLocked(const Uuid& peer, const Uuid& generation, double now) const {
  if (generation_ != generation) return false;
  const auto deadline = deadlines_.find(peer);
  return deadline != deadlines_.end() && deadline->second > now;
}

bool SharedWindowDiagnostics::isLive(const Uuid& peer, const Uuid& generation, double now) const {
  std::lock_guard lock(mutex_);
  return liveLocked(peer, generation, now);
}

std::optional<Uuid> SharedWindowDiagnostics::liveGeneration(const Uuid& peer, double now) const {
  std::lock_guard lock(mutex_);
  if (!generation_ || !liveLocked(peer, *generation_, now)) return std::nullopt;
  return generation_;
}

void SharedWindowDiagnostics::record(const Uuid& peer, const Uuid& generation, const Uuid& session,
                                     std::uint64_t sequence, const SharedWindowGeometry& geometry, std::int64_t bytes,
                                     double now, double wallTime) {
  std::lock_guard lock(mutex_);
  if (!liveLocked(peer, generation, now) || !geometry.valid()) return;
  if (bytes < 0 || bytes > SharedWindowDiagnosticSample::kMaximumBytes) return;
  if (!std::isfinite(wallTime) || wallTime < 0) return;
  auto& runs = samples_[peer];
  const auto newest = std::find_if(runs.rbegin(), runs.rend(), [&](const SharedWindowDiagnosticSample& run) {
    return run.session == session && run.geometry.stage == geometry.stage;
  });
  if (newest != runs.rend() && newest->geometry == geometry && wallTime >= newest->lastAt) {
    newest->lastAt = wallTime;
    newest->lastSequence = sequence;
    newest->frames = std::min(newest->frames + 1, SharedWindowDiagnosticSample::kMaximumFrames);
    newest->minimumBytes = std::min(newest->minimumBytes, bytes);
    newest->maximumBytes = std::max(newest->maximumBytes, bytes);
    return;
  }
  if (runs.size() >= kMaximumRuns) {
    runs.erase(runs.begin());
    ++discarded_[peer];
  }
  runs.push_back({session, geometry, wallTime, wallTime, sequence, sequence, 1, bytes, bytes});
}

void SharedWindowDiagnostics::recordInputTiming(const Uuid& peer, const Uuid& generation, SharedInputTimingStage stage,
                                                double milliseconds, double now) {
  std::lock_guard lock(mutex_);
  if (!liveLocked(peer, generation, now)) return;
  if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds > InputDiagnosticDistribution::kMaximumMS) {
    return;
  }
  auto& timings = inputTimings_[peer][stage];
  if (timings.size() >= kMaximumTimings) timings.erase(timings.begin());
  timings.push_back(milliseconds);
}

std::optional<SharedWindowDiagnosticSnapshot> SharedWindowDiagnostics::take(const Uuid& peer, double now) {
  std::lock_guard lock(mutex_);
  const auto runs = samples_.extract(peer);
  const auto discarded = discarded_.extract(peer);
  const auto timings = inputTimings_.extract(peer);
  const auto deadline = deadlines_.find(peer);
  if (deadline == deadlines_.end() || !(deadline->second > now)) return std::nullopt;
  const bool noRuns = runs.empty() || runs.mapped().empty();
  const bool noTimings = timings.empty() || timings.mapped().empty();
  if (noRuns && noTimings) return std::nullopt;
  SharedWindowDiagnosticSnapshot snapshot;
  if (!noRuns) snapshot.samples = runs.mapped();
  if (!discarded.empty()) snapshot.discardedTransitions = discarded.mapped();
  if (!noTimings) {
    auto& distributions = snapshot.inputTimings.emplace();
    for (const auto& [stage, values] : timings.mapped()) {
      distributions[std::string(json::enumToString(stage))] = distributionOf(values);
    }
  }
  return snapshot;
}

}  // namespace quandrel
