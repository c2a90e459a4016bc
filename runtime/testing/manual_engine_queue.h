#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/engine_queue.h"

namespace quandrel::testing {

// Runs an engine on a test's executor (a DrainableMainQueue, say) and a
// manual clock, so the test drives it on virtual time. `idle` is a queue
// nothing else runs on: it stands in as the io queue, where a release does
// its work while the test thread waits.
class ManualEngineQueue final : public EngineQueue {
public:
  ManualEngineQueue(Executor& queue, Scheduler& scheduler, SerialQueue& idle)
      : queue_(queue), scheduler_(scheduler), idle_(idle) {}

  Executor& queue() override { return queue_; }
  Scheduler& scheduler() override { return scheduler_; }
  SerialQueue& ioQueue() override { return idle_; }

  // A factory handing out queues on the same executor and clock; the label
  // of every queue made is appended to `labels` when given.
  static EngineQueueFactory factory(Executor& queue, Scheduler& scheduler, SerialQueue& idle,
                                    std::vector<std::string>* labels = nullptr) {
    return [&queue, &scheduler, &idle, labels](const std::string& label, QueuePriority) {
      if (labels != nullptr) labels->push_back(label);
      return std::make_unique<ManualEngineQueue>(queue, scheduler, idle);
    };
  }

private:
  Executor& queue_;
  Scheduler& scheduler_;
  SerialQueue& idle_;
};

}  // namespace quandrel::testing
