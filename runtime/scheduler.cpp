#include "runtime/scheduler.h"

#include <cmath>

#include "runtime/clock.h"
#include "runtime/serial_queue.h"

namespace quandrel {

double QueueScheduler::now() const { return uptimeNow(); }

std::shared_ptr<WorkItem> QueueScheduler::after(double seconds, std::function<void()> fn) {
  return queue_.after(seconds, std::move(fn));
}

double ManualScheduler::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::shared_ptr<WorkItem> ManualScheduler::after(double seconds, std::function<void()> fn) {
  if (!(seconds > 0)) seconds = 0;  // also catches NaN
  auto item = std::make_shared<WorkItem>();
  std::lock_guard lock(mutex_);
  entries_.emplace(Key{now_ + seconds, nextSequence_++}, Entry{item, std::move(fn)});
  return item;
}

bool ManualScheduler::runNext(double limit) {
  Entry entry;
  {
    std::lock_guard lock(mutex_);
    for (;;) {
      auto first = entries_.begin();
      if (first == entries_.end() || first->first.first > limit) return false;
      double deadline = first->first.first;
      entry = std::move(first->second);
      entries_.erase(first);
      if (entry.item->isCancelled()) continue;
      // A nested advance may already have moved time past this deadline.
      if (deadline > now_) now_ = deadline;
      break;
    }
  }
  // Cancellation between the check above and here is a race the caller could
  // not observe as "before it started", so a last check keeps the contract.
  if (!entry.item->isCancelled()) entry.fn();
  return true;
}

void ManualScheduler::advance(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  double target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + seconds;
  }
  while (runNext(target)) {
  }
  std::lock_guard lock(mutex_);
  if (target > now_) now_ = target;
}

void ManualScheduler::runDue() {
  double limit;
  {
    std::lock_guard lock(mutex_);
    limit = now_;
  }
  while (runNext(limit)) {
  }
}

std::size_t ManualScheduler::pendingCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [key, entry] : entries_)
    if (!entry.item->isCancelled()) ++count;
  return count;
}

}  // namespace quandrel
