#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/work_item.h"

namespace quandrel {

class SerialQueue;

// A clock and one-shot timers, injected into engines so their tests can run
// on virtual time.
class Scheduler {
public:
  virtual ~Scheduler() = default;

  // Uptime seconds (see uptimeNow()).
  virtual double now() const = 0;
  // Runs `fn` once, `seconds` from now (negative or NaN count as zero), unless
  // the returned item is cancelled first.
  virtual std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) = 0;
};

// The real clock; timers fire on the given queue, which must outlive every
// timer scheduled through this scheduler that is still meant to fire.
class QueueScheduler final : public Scheduler {
public:
  explicit QueueScheduler(SerialQueue& queue) : queue_(queue) {}

  double now() const override;
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override;

private:
  SerialQueue& queue_;
};

// Virtual time for tests. Nothing runs by itself: `advance` and `runDue` run
// due items on the calling thread, in deadline order (items with the same
// deadline in the order they were scheduled). Scheduling and cancelling are
// safe from any thread.
class ManualScheduler final : public Scheduler {
public:
  explicit ManualScheduler(double start = 0) : now_(start) {}

  double now() const override;
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override;

  // Moves time forward by `seconds` (negative counts as zero) and runs every
  // item that falls due within that span, including items scheduled by a
  // running item; `now()` reads each item's deadline while it runs, and the
  // end of the span afterwards.
  void advance(double seconds);
  // Runs every item due at the current time, including ones that running items
  // schedule with no delay.
  void runDue();
  // Items scheduled, not yet run and not cancelled.
  std::size_t pendingCount() const;

private:
  struct Entry {
    std::shared_ptr<WorkItem> item;
    std::function<void()> fn;
  };
  // Keyed by (deadline, scheduling order).
  using Key = std::pair<double, std::uint64_t>;

  // Runs the earliest item due at or before `limit`; false when there is none.
  bool runNext(double limit);

  mutable std::mutex mutex_;
  double now_;
  std::uint64_t nextSequence_ = 0;
  std::map<Key, Entry> entries_;
};

}  // namespace quandrel
