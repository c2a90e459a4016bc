#pragma once

#include <string>

#include "runtime/engine_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"

namespace quandrel {

// An engine queue on a serial queue that other engines use too: the engine
// gets its own scheduler, the thread is the shared one. Work of one engine
// waits behind the others', so only engines whose work is short and not
// latency-bound share a queue.
//
// Lifetime: `queue` must outlive this object and every timer scheduled
// through it that is still meant to fire.
class SharedThreadQueue final : public EngineQueue {
public:
  explicit SharedThreadQueue(SerialQueue& queue) : queue_(queue), scheduler_(queue) {}

  Executor& queue() override { return queue_; }
  Scheduler& scheduler() override { return scheduler_; }
  SerialQueue& ioQueue() override { return queue_; }

  // The program's factory. Engines of `QueuePriority::utility` (writers,
  // coordinators, observers that sleep until something changes) share
  // `background`; the engines that forward this machine's pointer and keys
  // to a peer (the workspace pointer controller and the two timed hand-offs)
  // share `inputSources`; utility workers with long jobs and the other
  // user-interactive engines keep a thread of their own, started with their
  // first work (LazyEngineQueue); each peer transport lane keeps its own
  // thread from the start. Both queues must outlive every queue made.
  static EngineQueueFactory factory(SerialQueue& background, SerialQueue& inputSources);

private:
  SerialQueue& queue_;
  QueueScheduler scheduler_;
};

}  // namespace quandrel
