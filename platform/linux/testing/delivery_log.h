#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quandrel::testing {

// Keeps, in order, what a backend delivers on its own thread, so a test can
// wait for the delivery it expects.
template <typename T>
class DeliveryLog {
public:
  explicit DeliveryLog(std::chrono::milliseconds patience) : patience_(patience) {}

  // Safe from any thread.
  void add(T value) {
    std::lock_guard lock(mutex_);
    all_.push_back(std::move(value));
    arrived_.notify_all();
  }

  // The first delivery from the last one matched on (or the latest one
  // already here) that satisfies `wanted`; nothing when none arrives within
  // the patience.
  std::optional<T> waitFor(const std::function<bool(const T&)>& wanted) {
    std::unique_lock lock(mutex_);
    std::optional<T> found;
    arrived_.wait_for(lock, patience_, [&] {
      for (std::size_t i = seen_; i < all_.size(); ++i) {
        if (wanted(all_[i])) {
          found = all_[i];
          seen_ = i;
          return true;
        }
      }
      if (!all_.empty()) seen_ = all_.size() - 1;
      return false;
    });
    return found;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return all_.size();
  }

  // The latest delivery, or a default value before the first.
  T latest() {
    std::lock_guard lock(mutex_);
    return all_.empty() ? T{} : all_.back();
  }

private:
  const std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> all_;
  std::size_t seen_ = 0;
};

}  // namespace quandrel::testing
