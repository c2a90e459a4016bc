#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace quandrel {

// A scheduled function that can be cancelled. Handed out as
// std::shared_ptr<WorkItem> by `Scheduler::after` and `SerialQueue::after`.
// Cancelling an item whose function has not started means the function never
// runs; cancelling one that already ran or is running has no effect on it.
// Every member is safe to call from any thread.
class WorkItem {
public:
  WorkItem() = default;
  WorkItem(const WorkItem&) = delete;
  WorkItem& operator=(const WorkItem&) = delete;

  void cancel();
  bool isCancelled() const;

  // For schedulers: `hook` runs once, on the cancelling thread, when the item is
  // first cancelled (at once if it already is), so the scheduler can release
  // the resources it holds for the item early. Replaces an earlier hook.
  void setCancelHook(std::function<void()> hook);

private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  std::function<void()> hook_;
};

}  // namespace quandrel
