#include "platform/linux/dbus/power_assertions_logind.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/linux/dbus/dbus_blocking_call.h"
#include "platform/linux/dbus/dbus_loop.h"

namespace quandrel::platform {

namespace {

constexpr const char* kInhibit = "Inhibit";

// A descriptor of our own for the lock in `reply` (the reply's copy closes
// with it); -1 when the reply holds none.
int lockOf(const DbusReply& reply) {
  if (!reply || reply->size() != 1 || reply->front().type() != DbusValue::Type::unixFd) return -1;
  const int fd = reply->front().fd();
  return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

}  // namespace

PowerAssertionsLogind::PowerAssertionsLogind(std::shared_ptr<DbusConnection> systemBus,
                                             std::chrono::milliseconds timeout)
    : bus_(std::move(systemBus)), timeout_(timeout) {}

PowerAssertionsLogind::~PowerAssertionsLogind() { release(); }

bool PowerAssertionsLogind::lockHeld() const {
  if (!lock_) return false;
  pollfd lock{.fd = lock_.get(), .events = POLLOUT, .revents = 0};
  if (::poll(&lock, 1, 0) < 0) return true;  // not known otherwise
  return (lock.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

PowerAssertions::Held PowerAssertionsLogind::acquire(const std::string& reason) {
  if (lockHeld()) return held();
  if (lock_) dbusLogger().notice("logind let go of the idle inhibitor; asking again", {});
  lock_.reset();
  const DbusReply reply = callAndWait(
      *bus_, {.destination = kService,
              .path = kManagerPath,
              .interface = kManagerInterface,
              .member = kInhibit,
              .arguments = {DbusValue::string(kWhat), DbusValue::string(kWho), DbusValue::string(reason),
                            DbusValue::string(kMode)},
              .timeout = timeout_});
  lock_.reset(lockOf(reply));
  if (!reply) {
    dbusLogger().notice("No idle inhibitor from logind ({}: {})", {pub(reply.error().name), pub(reply.error().message)});
  } else if (!lock_) {
    dbusLogger().notice("logind's Inhibit answered without a lock", {});
  }
  return held();
}

void PowerAssertionsLogind::release() { lock_.reset(); }

}  // namespace quandrel::platform
