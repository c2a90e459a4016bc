#include "engine/presence/screen_environment_request_loop.h"

namespace quandrel {

std::shared_ptr<ScreenEnvironmentRequestLoop> ScreenEnvironmentRequestLoop::make(Scheduler& scheduler,
                                                                                 double interval) {
  return std::shared_ptr<ScreenEnvironmentRequestLoop>(new ScreenEnvironmentRequestLoop(scheduler, interval));
}

ScreenEnvironmentRequestLoop::ScreenEnvironmentRequestLoop(Scheduler& scheduler, double interval)
    : scheduler_(scheduler), interval_(interval) {}

ScreenEnvironmentRequestLoop::~ScreenEnvironmentRequestLoop() {
  if (timer_) timer_->cancel();
}

void ScreenEnvironmentRequestLoop::setTarget(const std::optional<Uuid>& target) {
  if (target == target_) return;
  if (timer_) timer_->cancel();
  timer_.reset();
  target_ = target;
  if (!target) return;
  if (request) request(*target);
  schedule(*target);
}

void ScreenEnvironmentRequestLoop::schedule(const Uuid& target) {
  timer_ = scheduler_.after(interval_, [weak = weak_from_this(), target] {
    if (auto self = weak.lock()) self->fire(target);
  });
}

void ScreenEnvironmentRequestLoop::fire(const Uuid& target) {
  if (target_ != target) return;
  schedule(target);
  if (request) request(target);
}

}  // namespace quandrel
