#include "app/lazy_engine_queue.h"

#include "runtime/clock.h"

namespace quandrel {

bool LazyEngineQueue::isCurrent() const {
  const SerialQueue* queue = running_.load(std::memory_order_acquire);
  return queue != nullptr && queue->isCurrent();
}

double LazyEngineQueue::now() const { return uptimeNow(); }

std::shared_ptr<WorkItem> LazyEngineQueue::after(double seconds, std::function<void()> fn) {
  return started().after(seconds, std::move(fn));
}

SerialQueue& LazyEngineQueue::started() {
  if (SerialQueue* queue = running_.load(std::memory_order_acquire)) return *queue;
  std::lock_guard lock(mutex_);
  if (!queue_) {
    queue_ = std::make_unique<SerialQueue>(label_);
    running_.store(queue_.get(), std::memory_order_release);
  }
  return *queue_;
}

}  // namespace quandrel
