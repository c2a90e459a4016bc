#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {

// Lets any number of callers ask for the same expensive, asynchronous value
// at once while one fetch runs: the first request starts the fetch, later
// ones wait for it, and every waiter gets the one value it brings.
//
// A fetch has a deadline: when its value has not come by then, its waiters
// get nothing (absent) and the next request starts a fresh fetch; the late
// value is dropped. A fetch that fails delivers absent too.
//
// Threads: `request` and every callback run on the main queue; the
// scheduler's timers must fire there as well. The fetch's completion may be
// called on any thread, at most once; it only posts to the main queue.
//
// Lifetime: made with `make`; completions and timers hold the inventory
// weakly, so one that has gone delivers nothing.
template <typename Value>
class SharedInventory : public std::enable_shared_from_this<SharedInventory<Value>> {
public:
  using Callback = std::function<void(std::optional<Value>)>;
  using Completion = std::function<void(std::optional<Value>)>;
  // Starts one fetch; calls its completion once, on any thread.
  using Fetch = std::function<void(Completion completion)>;

  // Seconds a fetch may take before its waiters get nothing.
  static constexpr double kDeadline = 10;

  static std::shared_ptr<SharedInventory> make(Fetch fetch, MainQueue& mainQueue, Scheduler& scheduler,
                                               double deadline = kDeadline) {
    return std::shared_ptr<SharedInventory>(new SharedInventory(std::move(fetch), mainQueue, scheduler, deadline));
  }

  ~SharedInventory() {
    if (timer_) timer_->cancel();
  }
  SharedInventory(const SharedInventory&) = delete;
  SharedInventory& operator=(const SharedInventory&) = delete;

  // Joins the fetch in flight, or starts one. `callback` is called once, on
  // a later turn of the main queue (never inside `request`), in request
  // order with the other waiters of its fetch.
  void request(Callback callback) {
    waiting_.push_back(std::move(callback));
    if (waiting_.size() > 1) return;
    const std::uint64_t fetch = ++generation_;
    const std::weak_ptr<SharedInventory> weak = this->weak_from_this();
    timer_ = scheduler_.after(deadline_, [weak, fetch] {
      if (auto self = weak.lock()) self->deliver(fetch, std::nullopt);
    });
    fetch_([weak, fetch, &main = mainQueue_](std::optional<Value> value) {
      main.async([weak, fetch, value = std::move(value)]() mutable {
        if (auto self = weak.lock()) self->deliver(fetch, std::move(value));
      });
    });
  }

  // A fetch is in flight.
  bool fetching() const { return !waiting_.empty(); }

private:
  SharedInventory(Fetch fetch, MainQueue& mainQueue, Scheduler& scheduler, double deadline)
      : fetch_(std::move(fetch)), mainQueue_(mainQueue), scheduler_(scheduler), deadline_(deadline) {}

  // The value of fetch `fetch` (absent: failed or timed out), unless that
  // fetch has already been answered.
  void deliver(std::uint64_t fetch, std::optional<Value> value) {
    if (fetch != generation_ || waiting_.empty()) return;
    if (timer_) timer_->cancel();
    timer_.reset();
    ++generation_;
    auto waiters = std::exchange(waiting_, {});
    for (auto& waiter : waiters) waiter(value);
  }

  const Fetch fetch_;
  MainQueue& mainQueue_;
  Scheduler& scheduler_;
  const double deadline_;
  std::vector<Callback> waiting_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<WorkItem> timer_;
};

}  // namespace quandrel
