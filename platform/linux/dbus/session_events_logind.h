#pragma once

#include <memory>
#include <string>

#include "platform/linux/dbus/dbus_connection.h"
#include "platform/session_events.h"

namespace quandrel::platform {

// SessionEvents from logind (org.freedesktop.login1 on the system bus):
// `willSleep` for each PrepareForSleep(true) of the manager, `resignedActive`
// each time this session's Active property turns from true to false (a
// switch to another session or to the greeter).
//
// Only signals from the connection that owns logind's name count, so no
// other program on the bus can forge a notice. This session is the one
// named by `session` (empty: $XDG_SESSION_ID, else "auto", the caller's
// session), looked up with the manager's GetSession; when that fails, sleep
// is still noticed and session switches are not.
//
// Threads: `watch` from any thread; handlers run on the bus thread.
// Lifetime: a Watch holds the connection; destroying it silences it as a
// DbusConnection::Subscription does.
class SessionEventsLogind final : public SessionEvents {
public:
  static constexpr const char* kService = "org.freedesktop.login1";
  static constexpr const char* kManagerPath = "/org/freedesktop/login1";
  static constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
  static constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
  static constexpr const char* kPrepareForSleep = "PrepareForSleep";

  SessionEventsLogind(std::shared_ptr<DbusConnection> systemBus, std::string session = {});

  Created<Watch> watch(Handlers handlers) override;

private:
  std::shared_ptr<DbusConnection> bus_;
  std::string session_;
};

}  // namespace quandrel::platform
