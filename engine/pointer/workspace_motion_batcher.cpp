#include "engine/pointer/workspace_motion_batcher.h"

#include <algorithm>
#include <utility>

namespace quandrel {

std::shared_ptr<WorkspaceMotionBatcher> WorkspaceMotionBatcher::make(Now now, Schedule schedule, Send send) {
  return std::shared_ptr<WorkspaceMotionBatcher>(
      new WorkspaceMotionBatcher(std::move(now), std::move(schedule), std::move(send)));
}

WorkspaceMotionBatcher::WorkspaceMotionBatcher(Now now, Schedule schedule, Send send)
    : now_(std::move(now)), schedule_(std::move(schedule)), send_(std::move(send)) {}

void WorkspaceMotionBatcher::enqueue(Motion motion) {
  if (pending_ && (pending_->peer != motion.peer || pending_->packet.type != motion.packet.type)) flush();
  const bool move = motion.packet.type == kMouseMoved;
  if (move && !pending_ && !scheduled_) {
    const double now = now_();
    if (now - lastSent_ >= kInterval) {
      lastSent_ = now;
      send_(motion);
      return;
    }
  }
  pending_ = std::move(motion);
  if (scheduled_) return;
  const Uuid token = Uuid::random();
  scheduled_ = token;
  // A drag always waits a full period; a move waits only for the rest of the
  // period since the last motion left.
  const double delay = move ? std::max(0.0, lastSent_ + kInterval - now_()) : kInterval;
  schedule_(delay, [weak = weak_from_this(), token] {
    auto self = weak.lock();
    if (!self || self->scheduled_ != token) return;
    self->scheduled_.reset();
    self->flush();
  });
}

void WorkspaceMotionBatcher::flush() {
  if (!pending_) return;
  Motion motion = std::move(*pending_);
  pending_.reset();
  lastSent_ = now_();
  send_(motion);
}

void WorkspaceMotionBatcher::reset() {
  pending_.reset();
  scheduled_.reset();
  lastSent_ = -std::numeric_limits<double>::infinity();
}

}  // namespace quandrel
