#include "engine/presence/screen_environment_monitor.h"

namespace quandrel {

std::shared_ptr<ScreenEnvironmentMonitor> ScreenEnvironmentMonitor::make(Services services) {
  return std::shared_ptr<ScreenEnvironmentMonitor>(new ScreenEnvironmentMonitor(std::move(services)));
}

ScreenEnvironmentMonitor::~ScreenEnvironmentMonitor() { stop(); }

void ScreenEnvironmentMonitor::start() {
  if (!watch_ && services_.watch) {
    watch_ = services_.watch([weak = weak_from_this(), &main = services_.main] {
      main.async([weak] {
        if (auto self = weak.lock()) self->scheduleRefresh();
      });
    });
  }
  refresh();
}

void ScreenEnvironmentMonitor::stop() {
  ++generation_;
  if (pending_) pending_->cancel();
  pending_.reset();
  watch_.reset();
}

void ScreenEnvironmentMonitor::scheduleRefresh() {
  refresh();
  if (pending_) return;
  pending_ = services_.mainScheduler.after(kTrailingRead, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->pending_.reset();
    self->refresh();
  });
}

void ScreenEnvironmentMonitor::refresh(std::function<void(const ScreenEnvironment&)> completion) {
  services_.readQueue.async([weak = weak_from_this(), read = services_.read, &main = services_.main,
                             generation = generation_, completion = std::move(completion)]() mutable {
    ScreenEnvironment reading = read();
    main.async([weak, reading = std::move(reading), generation, completion = std::move(completion)] {
      if (auto self = weak.lock()) self->publish(reading, generation, completion);
    });
  });
}

void ScreenEnvironmentMonitor::publish(const ScreenEnvironment& reading, std::uint64_t generation,
                                       const std::function<void(const ScreenEnvironment&)>& completion) {
  if (generation != generation_) return;
  if (!(reading == current_)) {
    current_ = reading;
    if (changed) changed(current_);
  }
  if (completion) completion(reading);
}

}  // namespace quandrel
