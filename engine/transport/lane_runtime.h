#pragma once

#include <memory>
#include <string>

#include "runtime/executor.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"

namespace quandrel {

// The queue, the clock and the timers one lane runs on.
//
// In the program `SerialLaneRuntime` gives a lane its own named serial queue,
// timers on that queue, and the same queue to the network layer. Tests supply
// a drainable executor and a manual scheduler instead, so a lane runs on
// virtual time; `networkQueue` is then only handed to a fake network that
// ignores it.
class LaneRuntime {
public:
  virtual ~LaneRuntime() = default;
  // Where all lane state lives; every network handler must arrive here.
  virtual Executor& queue() = 0;
  // Clock (uptime seconds) and timers; timer functions may run on any thread.
  virtual Scheduler& scheduler() = 0;
  // The queue the network objects of the lane are made for.
  virtual SerialQueue& networkQueue() = 0;
};

// A lane runtime on its own SerialQueue named `label`.
class SerialLaneRuntime final : public LaneRuntime {
public:
  explicit SerialLaneRuntime(std::string label) : queue_(std::move(label)), scheduler_(queue_) {}

  Executor& queue() override { return queue_; }
  Scheduler& scheduler() override { return scheduler_; }
  SerialQueue& networkQueue() override { return queue_; }

private:
  SerialQueue queue_;
  QueueScheduler scheduler_;
};

}  // namespace quandrel
