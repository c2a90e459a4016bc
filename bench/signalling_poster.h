#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/event_poster.h"

namespace quandrel::bench {

// An event poster that wakes the measuring thread at every posted event of
// the kind it counts (every event when none is given), with the time of the
// latest one.
// Threads: `post` on the poster's caller, `waitFor` on the measuring thread.
class SignallingPoster final : public platform::EventPoster {
public:
  using Clock = std::chrono::steady_clock;

  explicit SignallingPoster(std::optional<std::uint32_t> counted = std::nullopt) : counted_(counted) {}

  bool post(const platform::NativeEvent& event, platform::EventTap) override {
    {
      std::lock_guard lock(mutex_);
      if (!counted_ || event.type == *counted_) {
        postedAt_ = Clock::now();
        ++posted_;
      }
    }
    changed_.notify_one();
    return true;
  }

  // Blocks until `count` counted events were posted; the latest one's time.
  Clock::time_point waitFor(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return posted_ >= count; });
    return postedAt_;
  }

private:
  const std::optional<std::uint32_t> counted_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t posted_ = 0;
  Clock::time_point postedAt_;
};

}  // namespace quandrel::bench
