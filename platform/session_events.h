#pragma once

#include <functional>

#include "platform/platform_error.h"

namespace quandrel::platform {

// Notices from the session manager about this program's user session.
//
// Threads: `watch` may be called from any thread. Handlers run on the
// Executor the service was made for (Platform::createSessionEvents), never
// inline within `watch`.
//
// Lifetime: destroying the Watch ends the notices; destroyed on the handler
// executor, no handler of it runs afterwards, not even one already posted.
class SessionEvents {
public:
  struct Handlers {
    // The machine is about to sleep (suspend or hibernate).
    std::function<void()> willSleep;
    // This session stopped being the active one (a switch to another user
    // session or to the greeter).
    std::function<void()> resignedActive;
  };

  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~SessionEvents() = default;

  // Starts delivering notices to `handlers`; an error (and no handler ever)
  // when the session manager cannot be reached.
  virtual Created<Watch> watch(Handlers handlers) = 0;
};

}  // namespace quandrel::platform
