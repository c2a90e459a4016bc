#pragma once

#include <expected>

#include "platform/platform_error.h"

namespace quandrel::platform {

// The program as a login item of the signed-in user: whether it starts when
// the user signs in, and the switch for it.
//
// Threads: every operation may be called from any thread; each is
// synchronous (a little file work at most) and has no callbacks. Calls on one
// object are not meant to race each other; the model makes them from the
// main queue.
class LoginItems {
public:
  // The login item's state as the system sees it.
  enum class Status {
    notRegistered,     // switched off (by the program or the user)
    enabled,           // the program starts at sign-in
    requiresApproval,  // registered, waiting for the user's approval
    notFound,          // there is no login item for this program
    unavailable,       // the state cannot be read
  };

  virtual ~LoginItems() = default;

  virtual Status status() const = 0;
  // Registers the program as a login item (status enabled, or requiresApproval
  // where the system asks the user first). A failure changes nothing.
  virtual std::expected<void, PlatformError> enable() = 0;
  // Switches the login item off so that it stays off (status notRegistered).
  // A failure changes nothing.
  virtual std::expected<void, PlatformError> disable() = 0;
};

}  // namespace quandrel::platform
