#include "engine/sharedwindows/stream_progress_watchdog.h"

#include <utility>

namespace quandrel {

StreamProgressWatchdog::StreamProgressWatchdog(double timeout, Scheduler& scheduler, std::function<bool()> blocked,
                                               std::function<void()> expired)
    : timeout_(timeout), scheduler_(scheduler), blocked_(std::move(blocked)), expired_(std::move(expired)) {}

StreamProgressWatchdog::~StreamProgressWatchdog() {
  if (work_) work_->cancel();
}

void StreamProgressWatchdog::noteProgress() {
  deadline_ = scheduler_.now() + timeout_;
  if (!work_) arm(timeout_);
}

void StreamProgressWatchdog::stop() {
  ++revision_;
  if (work_) work_->cancel();
  work_.reset();
}

void StreamProgressWatchdog::arm(double delay) {
  work_ = scheduler_.after(delay, [weak = weak_from_this(), revision = revision_] {
    if (auto self = weak.lock()) self->check(revision);
  });
}

void StreamProgressWatchdog::check(std::uint64_t revision) {
  if (revision != revision_) return;
  work_.reset();
  if (!blocked_()) return;
  double remaining = deadline_ - scheduler_.now();
  if (remaining > 0) {
    arm(remaining);
  } else {
    expired_();
  }
}

}  // namespace quandrel
