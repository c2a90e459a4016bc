#include "powerhelper/sd_event_scheduler.h"

#include <time.h>

#include <cmath>
#include <system_error>

#include "runtime/clock.h"

namespace quandrel {

namespace {
std::uint64_t microseconds(double seconds) {
  if (!(seconds > 0)) return 0;
  return static_cast<std::uint64_t>(std::ceil(seconds * 1e6));
}
}  // namespace

SdEventScheduler::SdEventScheduler(sd_event* event, double accuracy)
    : event_(event), accuracy_(std::max<std::uint64_t>(1, microseconds(accuracy))) {}

SdEventScheduler::~SdEventScheduler() {
  for (auto& [source, timer] : timers_) sd_event_source_unref(source);
}

double SdEventScheduler::now() const { return uptimeNow(); }

std::shared_ptr<WorkItem> SdEventScheduler::after(double seconds, std::function<void()> fn) {
  sd_event_source* source = nullptr;
  int r = sd_event_add_time_relative(event_, &source, CLOCK_MONOTONIC, microseconds(seconds), accuracy_, &fire, this);
  if (r < 0) throw std::system_error(-r, std::generic_category(), "sd_event_add_time_relative");
  auto item = std::make_shared<WorkItem>();
  timers_.emplace(source, Timer{item, std::move(fn)});
  return item;
}

int SdEventScheduler::fire(sd_event_source* source, std::uint64_t, void* userdata) {
  auto* self = static_cast<SdEventScheduler*>(userdata);
  auto found = self->timers_.find(source);
  if (found == self->timers_.end()) return 0;
  Timer timer = std::move(found->second);
  self->timers_.erase(found);
  // sd-event defers freeing a source that unrefs itself while it is dispatched.
  sd_event_source_unref(source);
  if (!timer.item->isCancelled()) timer.fn();
  return 0;
}

}  // namespace quandrel
