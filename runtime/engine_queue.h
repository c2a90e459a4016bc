#pragma once

#include <functional>
#include <memory>
#include <string>

#include "runtime/executor.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"

namespace quandrel {

// How urgent an engine's work is. Kept with the queue so that a platform
// with thread priorities can honour it; on this platform every queue runs at
// the default priority.
enum class QueuePriority { userInteractive, utility };

// The queue, the clock and the timers one engine runs on.
//
// In the program `SerialEngineQueue` gives an engine its own named serial
// queue, timers on that queue, and the same queue to socket objects. Tests
// hand an engine a drainable executor and a manual scheduler instead
// (runtime/testing/manual_engine_queue.h), so it runs on virtual time; the
// io queue is then only handed to fakes that ignore it.
class EngineQueue {
public:
  virtual ~EngineQueue() = default;
  // Where all engine state lives; every handler of the engine arrives here.
  virtual Executor& queue() = 0;
  // Clock (uptime seconds) and timers; timer functions may run on any thread.
  virtual Scheduler& scheduler() = 0;
  // The queue that socket objects of the engine are made for; `sync` on it
  // runs work where the engine's state lives when the engine is released.
  virtual SerialQueue& ioQueue() = 0;
};

// Makes the queue of one engine from its label ("com.brightwerks.Quandrel."
// and the engine's role).
using EngineQueueFactory = std::function<std::unique_ptr<EngineQueue>(const std::string& label, QueuePriority)>;

// An engine queue on its own SerialQueue named `label`, with real timers.
class SerialEngineQueue final : public EngineQueue {
public:
  explicit SerialEngineQueue(std::string label) : queue_(std::move(label)), scheduler_(queue_) {}

  Executor& queue() override { return queue_; }
  Scheduler& scheduler() override { return scheduler_; }
  SerialQueue& ioQueue() override { return queue_; }

  // The factory the program uses: every engine on its own thread.
  static EngineQueueFactory factory() {
    return [](const std::string& label, QueuePriority) { return std::make_unique<SerialEngineQueue>(label); };
  }

private:
  SerialQueue queue_;
  QueueScheduler scheduler_;
};

// One engine's handle on a queue that several engines share, so that engines
// bound closely to each other (a lane and the lane nested in it) run on one
// thread instead of waking each other's. The shared queue goes (its thread is
// joined) when the last handle on it goes; every other handle lets go
// without waiting.
class SharedEngineQueue final : public EngineQueue {
public:
  explicit SharedEngineQueue(std::shared_ptr<EngineQueue> shared) : shared_(std::move(shared)) {}

  Executor& queue() override { return shared_->queue(); }
  Scheduler& scheduler() override { return shared_->scheduler(); }
  SerialQueue& ioQueue() override { return shared_->ioQueue(); }

private:
  std::shared_ptr<EngineQueue> shared_;
};

}  // namespace quandrel
