#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/engine_queue.h"
#include "runtime/executor.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"

namespace quandrel {

// An engine queue whose thread starts with its first piece of work (a
// posted function, a timer, or a request for the socket queue), so a worker
// that may never be used costs no thread until it is. Once started it stays
// until this object goes.
//
// Threads: every member may be called from any thread. Destroyed off its own
// thread, like SerialQueue.
class LazyEngineQueue final : public EngineQueue, private Executor, private Scheduler {
public:
  explicit LazyEngineQueue(std::string label) : label_(std::move(label)) {}

  Executor& queue() override { return *this; }
  Scheduler& scheduler() override { return *this; }
  SerialQueue& ioQueue() override { return started(); }

  // Whether the thread runs already.
  bool isStarted() const { return running_.load(std::memory_order_acquire) != nullptr; }

private:
  void async(std::function<void()> fn) override { started().async(std::move(fn)); }
  bool isCurrent() const override;
  double now() const override;
  std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override;

  SerialQueue& started();

  const std::string label_;
  std::mutex mutex_;
  std::unique_ptr<SerialQueue> queue_;  // guarded by mutex_ while it is made
  std::atomic<SerialQueue*> running_{nullptr};
};

}  // namespace quandrel
