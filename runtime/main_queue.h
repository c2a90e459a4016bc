#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "runtime/executor.h"

namespace quandrel {

// The context every `onX` callback is delivered on: the toolkit's event loop
// in the programs, a DrainableMainQueue in tests.
class MainQueue : public Executor {};

// A main queue for tests: functions posted from any thread wait until a test
// drains them on its own thread.
class DrainableMainQueue final : public MainQueue {
public:
  void async(std::function<void()> fn) override;
  // True on the thread that is draining this queue, while it drains.
  bool isCurrent() const override;

  // Runs everything queued, including work queued while draining, on the
  // calling thread, and returns how many functions ran.
  std::size_t drain();
  // Waits until at least one function is queued or `timeoutSeconds` pass, then
  // drains; true when anything ran.
  bool waitAndDrain(double timeoutSeconds);
  // Functions queued and not yet run.
  std::size_t pendingCount() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> pending_;
};

}  // namespace quandrel
