#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "runtime/scheduler.h"
#include "runtime/uuid.h"

namespace quandrel {

// Polls at most one peer for its screen environment report: `request` runs
// for a new target at once and then once per interval until the target
// changes or is cleared.
//
// Single-threaded: `setTarget` and `request` run on one queue, and the
// scheduler's timers must fire on that same queue. A firing meant for an
// earlier target does nothing.
class ScreenEnvironmentRequestLoop : public std::enable_shared_from_this<ScreenEnvironmentRequestLoop> {
public:
  // `scheduler` must outlive the loop; `interval` in seconds.
  static std::shared_ptr<ScreenEnvironmentRequestLoop> make(Scheduler& scheduler, double interval);
  // Cancels the timer.
  ~ScreenEnvironmentRequestLoop();
  ScreenEnvironmentRequestLoop(const ScreenEnvironmentRequestLoop&) = delete;
  ScreenEnvironmentRequestLoop& operator=(const ScreenEnvironmentRequestLoop&) = delete;

  // Asks `peer` for its report; may stay unset (the timer runs anyway).
  std::function<void(const Uuid& peer)> request;

  // The same target again changes nothing (the timer keeps its phase).
  void setTarget(const std::optional<Uuid>& target);
  const std::optional<Uuid>& target() const { return target_; }

private:
  ScreenEnvironmentRequestLoop(Scheduler& scheduler, double interval);
  void schedule(const Uuid& target);
  void fire(const Uuid& target);

  Scheduler& scheduler_;
  const double interval_;
  std::optional<Uuid> target_;
  std::shared_ptr<WorkItem> timer_;
};

}  // namespace quandrel
