#pragma once

#include <functional>

#include "platform/platform_error.h"

namespace quandrel::platform {

// Listens, without taking anything away from other applications, for the
// person at this machine: pointer motion, button presses and releases,
// scrolling and key presses from a local device. Input that this program
// synthesizes (its injector device) and its own pointer warps are not local
// activity.
//
// Threads: `watch` may be called from any thread. The handler runs on the
// Executor the service was made for (Platform::createLocalActivity), never
// inline within `watch`.
//
// Lifetime: destroying the Watch stops listening; destroyed on the handler
// executor, no handler of it runs afterwards, not even one already posted.
class LocalActivity {
public:
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~LocalActivity() = default;

  // Calls `activity` for local input events (as often as they come; callers
  // that want one report take the first) and once more when listening broke
  // (the display went away), since local input can then no longer be seen.
  // An error when the backend cannot listen at all.
  virtual Created<Watch> watch(std::function<void()> activity) = 0;
};

}  // namespace quandrel::platform
