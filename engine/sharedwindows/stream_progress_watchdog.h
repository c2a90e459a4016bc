#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// Ends a stalled window stream: every frame sent moves a deadline `timeout`
// seconds ahead; a check at the deadline calls `expired` when the stream
// is still `blocked` (a sent frame not yet acknowledged). A stream idle
// because nothing needs sending is never ended.
//
// Threads: one thread (the main queue); the scheduler's timers fire there.
// Lifetime: made with std::make_shared; checks hold it weakly; destroying it
// cancels a scheduled check.
class StreamProgressWatchdog : public std::enable_shared_from_this<StreamProgressWatchdog> {
public:
  StreamProgressWatchdog(double timeout, Scheduler& scheduler, std::function<bool()> blocked,
                         std::function<void()> expired);
  ~StreamProgressWatchdog();
  StreamProgressWatchdog(const StreamProgressWatchdog&) = delete;
  StreamProgressWatchdog& operator=(const StreamProgressWatchdog&) = delete;

  // A frame was sent now.
  void noteProgress();
  // Disarms it until the next progress; a queued check does nothing.
  void stop();

private:
  void arm(double delay);
  void check(std::uint64_t revision);

  const double timeout_;
  Scheduler& scheduler_;
  const std::function<bool()> blocked_;
  const std::function<void()> expired_;
  double deadline_ = 0;
  std::shared_ptr<WorkItem> work_;
  std::uint64_t revision_ = 0;
};

}  // namespace quandrel
