#pragma once

// The power helper's timers: one-shot timers on its sd-event loop, on the
// monotonic clock that `uptimeNow()` reads.

#include <cstdint>
#include <map>
#include <memory>

#include <systemd/sd-event.h>

#include "runtime/scheduler.h"

namespace quandrel {

class SdEventScheduler final : public Scheduler {
public:
  // Lateness allowed to each timer, so the loop may group wake-ups.
  static constexpr double kDefaultAccuracy = 0.1;

  // Timers fire on the thread that runs `event`, which must outlive the scheduler.
  explicit SdEventScheduler(sd_event* event, double accuracy = kDefaultAccuracy);
  // Pending timers never fire.
  ~SdEventScheduler() override;
  SdEventScheduler(const SdEventScheduler&) = delete;
  SdEventScheduler& operator=(const SdEventScheduler&) = delete;

  double now() const override;
  // Throws std::system_error when the loop cannot take another timer.
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override;

private:
  struct Timer {
    std::shared_ptr<WorkItem> item;
    std::function<void()> fn;
  };
  static int fire(sd_event_source* source, std::uint64_t usec, void* userdata);

  sd_event* event_;
  std::uint64_t accuracy_;
  std::map<sd_event_source*, Timer> timers_;
};

}  // namespace quandrel
