#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/executor.h"

namespace quandrel {

// A latest-value-wins hand-off from producing threads to a consumer on one
// executor: a burst of submissions is consumed as its newest value, at most
// one consumer run is queued at a time, and `consume` never runs with the
// lock held.
//
// Threads: `submit` and `close` from any thread; `consume` on `queue`.
// Lifetime: made with std::make_shared; a queued run holds the hand-off
// weakly and does nothing once it is gone. After `close` nothing is consumed
// and submissions are ignored.
template <typename Value>
class LatestCaptureDelivery : public std::enable_shared_from_this<LatestCaptureDelivery<Value>> {
public:
  LatestCaptureDelivery(Executor& queue, std::function<void(Value)> consume)
      : queue_(queue), consume_(std::move(consume)) {}

  void submit(Value value) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      latest_ = std::move(value);
      if (scheduled_) return;
      scheduled_ = true;
    }
    queue_.async([weak = this->weak_from_this()] {
      if (auto self = weak.lock()) self->run();
    });
  }

  void close() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    latest_.reset();
  }

private:
  void run() {
    std::optional<Value> value;
    {
      std::lock_guard lock(mutex_);
      scheduled_ = false;
      if (stopped_ || !latest_) return;
      value = std::move(latest_);
      latest_.reset();
    }
    consume_(std::move(*value));
  }

  Executor& queue_;
  const std::function<void(Value)> consume_;
  std::mutex mutex_;
  std::optional<Value> latest_;
  bool scheduled_ = false;
  bool stopped_ = false;
};

}  // namespace quandrel
