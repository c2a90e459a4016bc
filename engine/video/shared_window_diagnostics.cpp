#include "engine/video/shared_window_diagnostics.h"

#include <algorithm>

namespace quandrel {

void SharedWindowDiagnostics::arm(const Uuid& peer, const Uuid& generation, double deadline) {
  std::lock_guard lock(mutex_);
  std::erase_if(arms_, [&](const Arm& arm) { return arm.peer == peer; });
  arms_.push_back({peer, generation, deadline});
}

void SharedWindowDiagnostics::disarm(const Uuid& peer) {
  std::lock_guard lock(mutex_);
  std::erase_if(arms_, [&](const Arm& arm) { return arm.peer == peer; });
}

void SharedWindowDiagnostics::record(const Uuid& peer, const Uuid& generation, const Uuid& session,
                                     std::uint64_t sequence, const SharedWindowGeometry& geometry, std::int64_t bytes,
                                     double now, double wallTime) {
  std::lock_guard lock(mutex_);
  const bool armed = std::any_of(arms_.begin(), arms_.end(), [&](const Arm& arm) {
    return arm.peer == peer && arm.generation == generation && now < arm.deadline;
  });
  if (!armed) return;
  if (records_.size() >= kCapacity) records_.pop_front();
  records_.push_back({peer, generation, session, sequence, geometry, bytes, now, wallTime});
}

std::vector<SharedWindowDiagnostics::Record> SharedWindowDiagnostics::records(const Uuid& peer) const {
  std::lock_guard lock(mutex_);
  std::vector<Record> found;
  for (const auto& record : records_) {
    if (record.peer == peer) found.push_back(record);
  }
  return found;
}

}  // namespace quandrel
