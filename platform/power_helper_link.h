#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/platform_error.h"

namespace quandrel::platform {

// The program's way to the privileged power helper, which keeps a machine
// with a closed lid awake while the program holds a lease in it: whether the
// system can run the helper at all, whether the helper is installed and
// registered with the service manager, and connections that ask it for the
// lease.
//
// A connection trusts only a helper whose bus name is owned by the system
// (root): the owner is checked before the first request is sent, and every
// request goes to that checked owner. The helper keys the lease to the
// connection: destroying a connection ends its lease without a request.
//
// Threads (a service made by Platform::createPowerHelperLink): every call
// comes from the queue the service was made for; replies and invalidations
// arrive posted to that queue, never inline within a call. Destroying a
// connection on that queue silences it: none of its replies or its
// invalidation runs afterwards, not even one already posted.
class PowerHelperLink {
public:
  // The helper's registration with the service manager.
  enum class Registration {
    // The helper's unit is not installed.
    notRegistered,
    // It may be started: the service manager starts it on the first request.
    enabled,
    // Installed, but an administrator has to allow it first (it is masked).
    requiresApproval,
    // The service manager could not be asked.
    notFound,
  };

  class Connection {
  public:
    // Closes the connection; the helper drops its lease.
    virtual ~Connection() = default;
    // Asks for (true) or gives up (false) the lease. `reply` runs exactly
    // once (unless the connection is destroyed first): with the helper's
    // answer (true: granted), or with nothing when the request failed: no
    // helper could be started, its owner is not the system, the helper
    // answered with an error, no answer came within the reply deadline, or
    // the connection was invalidated.
    virtual void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) = 0;
  };

  // Seconds a request may take in all, the owner check included.
  static constexpr double kReplyDeadline = 5;

  virtual ~PowerHelperLink() = default;

  // False where the system has no service manager or session manager to
  // work with; such a system never runs the helper.
  virtual bool supported() const = 0;
  // The helper's registration now; `notFound` when it cannot be read.
  // Answers at once or after a short bounded wait for the service manager.
  virtual Registration registration() = 0;
  // Opens a connection. `invalidated` runs at most once, when the connection
  // broke for good: the checked helper left the bus or another process took
  // its name over, or the connection to the bus was lost. Requests on an
  // invalidated connection fail. Never null.
  virtual std::unique_ptr<Connection> connect(std::function<void()> invalidated) = 0;
  // The helper's files are installed where the system looks for them.
  virtual bool helperInstalled() const = 0;
  // Registers the helper with the service manager; false when that failed.
  // Where installing the helper is all the registration there is, this is
  // whether it is installed.
  virtual bool registerHelper() = 0;
  // Shows the person where to approve the helper; where the system has no
  // such place this only says so in the log.
  virtual void openApprovalSettings() = 0;
};

}  // namespace quandrel::platform
