#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quandrel::bench {

// Waits on a predicate over state guarded by one mutex: `update` changes the
// state under the mutex from any thread and wakes the waiters; `waitFor`
// returns true once the predicate holds, false after `seconds`.
class Signal {
public:
  template <typename Fn>
  void update(Fn fn) {
    {
      std::lock_guard lock(mutex_);
      fn();
    }
    changed_.notify_all();
  }
  template <typename Predicate>
  bool waitFor(Predicate done, double seconds = 30) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), done);
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace quandrel::bench
