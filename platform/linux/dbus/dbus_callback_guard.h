#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace quandrel::platform {

// Lets callbacks run on one loop thread until it is closed: what makes
// destroying a D-Bus subscription or watch a guarantee of silence.
//
// Threads: `run` is called on the loop thread (or, once the loop has ended,
// by whoever reports a call that could not be made). `close` may be called
// from any thread: on the loop thread (also from within the very callback it
// silences) it takes effect at once; elsewhere it waits for a callback that
// is running at that moment to finish, so callbacks must not block on what a
// closing thread holds.
class DbusCallbackGuard {
public:
  explicit DbusCallbackGuard(std::thread::id loopThread) : loopThread_(loopThread) {}
  DbusCallbackGuard(const DbusCallbackGuard&) = delete;
  DbusCallbackGuard& operator=(const DbusCallbackGuard&) = delete;

  // Runs `fn` unless closed; whether it ran.
  template <typename Fn>
  bool run(Fn&& fn) {
    std::lock_guard running(mutex_);
    if (!open_.load(std::memory_order_acquire)) return false;
    std::forward<Fn>(fn)();
    return true;
  }

  void close() {
    if (std::this_thread::get_id() == loopThread_) {
      open_.store(false, std::memory_order_release);
      return;
    }
    std::lock_guard waitForRunning(mutex_);
    open_.store(false, std::memory_order_release);
  }

  bool isOpen() const { return open_.load(std::memory_order_acquire); }

private:
  const std::thread::id loopThread_;
  // Held by the loop thread while a callback runs.
  std::mutex mutex_;
  std::atomic<bool> open_{true};
};

}  // namespace quandrel::platform
