#include "runtime/main_queue.h"

#include <chrono>
#include <cmath>

namespace quandrel {

namespace {

// The queue the calling thread is draining, if any.
thread_local const DrainableMainQueue* tDraining = nullptr;

}  // namespace

void DrainableMainQueue::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(fn));
  }
  queued_.notify_all();
}

bool DrainableMainQueue::isCurrent() const { return tDraining == this; }

std::size_t DrainableMainQueue::drain() {
  struct Marker {
    const DrainableMainQueue* outer = tDraining;
    explicit Marker(const DrainableMainQueue* queue) { tDraining = queue; }
    ~Marker() { tDraining = outer; }
  } marker(this);
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) break;
      fn = std::move(pending_.front());
      pending_.pop_front();
    }
    if (fn) fn();
    ++ran;
  }
  return ran;
}

bool DrainableMainQueue::waitAndDrain(double timeoutSeconds) {
  {
    std::unique_lock lock(mutex_);
    if (!(timeoutSeconds > 0)) timeoutSeconds = 0;
    // Bounded so the conversion to the clock's ticks cannot overflow.
    timeoutSeconds = std::fmin(timeoutSeconds, 1e6);
    auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds));
    queued_.wait_for(lock, timeout, [this] { return !pending_.empty(); });
  }
  return drain() > 0;
}

std::size_t DrainableMainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace quandrel
