#include "engine/presence/screen_handoff_recovery.h"

#include <iterator>

namespace quandrel {

std::shared_ptr<ScreenHandoffRecovery> ScreenHandoffRecovery::make(Scheduler& scheduler) {
  return std::shared_ptr<ScreenHandoffRecovery>(new ScreenHandoffRecovery(scheduler));
}

void ScreenHandoffRecovery::reset() {
  ++generation_;
  attempt_ = 0;
  pending_ = false;
  exhausted_ = false;
  firstPresentationAt_.reset();
}

void ScreenHandoffRecovery::setTarget(const std::optional<Uuid>& target) {
  if (target == target_) return;
  target_ = target;
  reset();
}

bool ScreenHandoffRecovery::canRequest(const Uuid& peer) const {
  return target_ == peer && !pending_ && !exhausted_;
}

void ScreenHandoffRecovery::failed(const Uuid& peer) {
  if (target_ != peer || pending_) return;
  if (firstPresentationAt_ && scheduler_.now() - *firstPresentationAt_ >= kSuccessSpan) reset();
  firstPresentationAt_.reset();
  if (attempt_ >= static_cast<int>(std::size(kDelays))) {
    exhausted_ = true;
    return;
  }
  const double delay = kDelays[attempt_];
  ++attempt_;
  pending_ = true;
  scheduler_.after(delay, [weak = weak_from_this(), peer, generation = generation_] {
    if (auto self = weak.lock()) self->due(peer, generation);
  });
}

void ScreenHandoffRecovery::due(const Uuid& peer, std::uint64_t generation) {
  if (generation != generation_ || target_ != peer) return;
  pending_ = false;
  if (retry) retry(peer);
}

void ScreenHandoffRecovery::presented(const Uuid& peer) {
  if (target_ != peer || attempt_ < 1) return;
  if (pending_) {
    ++generation_;
    pending_ = false;
  }
  const double now = scheduler_.now();
  if (!firstPresentationAt_) firstPresentationAt_ = now;
  if (now - *firstPresentationAt_ >= kSuccessSpan) reset();
}

bool ScreenHandoffRecovery::shouldPreview(const Uuid& peer) const { return target_ == peer && attempt_ == 0; }

void ScreenHandoffRecovery::environmentChanged(const Uuid& peer) {
  if (target_ == peer) reset();
}

}  // namespace quandrel
