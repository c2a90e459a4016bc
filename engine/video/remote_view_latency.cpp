#include "engine/video/remote_view_latency.h"

#include <cstdio>
#include <utility>

namespace quandrel {

std::string latencyLine(const Uuid& session, std::string_view stage, double elapsedMs, std::int64_t value) {
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " elapsedMs=%f value=%lld", elapsedMs, static_cast<long long>(value));
  std::string line = "session=";
  line.append(session.toString()).append(" stage=").append(stage).append(numbers);
  return line;
}

RemoteViewLatency::RemoteViewLatency(Uptime uptime, Writer write)
    : uptime_(std::move(uptime)), write_(std::move(write)) {}

void RemoteViewLatency::enable(double seconds) {
  std::lock_guard guard(lock_);
  const double duration = clampDiagnosticDuration(seconds);
  deadline_ = uptime_() + duration;
  sessions_.clear();
  fastPath_.store(duration > 0);
}

bool RemoteViewLatency::isEnabled() {
  if (!fastPath_.load()) return false;
  std::lock_guard guard(lock_);
  if (deadline_ > uptime_()) return true;
  fastPath_.store(false);
  sessions_.clear();
  return false;
}

std::optional<double> RemoteViewLatency::record(std::string_view stage, const Uuid& session, double now) {
  if (!fastPath_.load()) return std::nullopt;
  std::lock_guard guard(lock_);
  if (deadline_ <= now) {
    fastPath_.store(false);
    sessions_.clear();
    return std::nullopt;
  }
  auto found = sessions_.find(session);
  if (found == sessions_.end()) {
    if (sessions_.size() >= maximumSessions) return std::nullopt;
    found = sessions_.emplace(session, Trace{now, {}}).first;
  }
  if (!found->second.stages.emplace(stage).second) return std::nullopt;
  return (now - found->second.start) * 1000;
}

}  // namespace quandrel
