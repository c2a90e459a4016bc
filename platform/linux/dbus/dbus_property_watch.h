#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/dbus/dbus_connection.h"
#include "platform/linux/dbus/dbus_value.h"

namespace quandrel::platform {

// One interface of one object of a service on the bus.
struct DbusObject {
  // The service's well-known bus name.
  std::string service;
  std::string path;
  std::string interface;
};

// Reads one property of `object` once (org.freedesktop.DBus.Properties.Get),
// for a property that announces no changes. `done` runs as
// DbusConnection::call's does, with the value taken out of its variant.
void readDbusProperty(DbusConnection& connection, const DbusObject& object, const std::string& name,
                      std::function<void(const std::expected<DbusValue, DbusError>&)> done);

// Keeps the properties of one DbusObject current: reads them all
// (org.freedesktop.DBus.Properties.GetAll) at the start, after every
// reconnection and whenever another connection takes the service's name,
// and applies the PropertiesChanged signals of the name's current owner in
// between (a property only invalidated is read again). Signals from any
// other sender are ignored, so no other program on the bus can forge a
// value.
//
// A service that is activatable is started by the first read. When the
// service goes away its last values stay (a service that exits when idle
// has not changed them) until it, or another owner of the name, answers.
//
// Threads: the callback runs on the connection's bus thread with the whole
// current set after every read and change, or with the error of a read that
// failed (the set is then unchanged); on a connection already stopped, the
// failed first read reports within `start` on its caller's thread. Destroying the watch, from any thread,
// silences it as a DbusConnection::Subscription does.
class DbusPropertyWatch {
public:
  using Properties = std::map<std::string, DbusValue, std::less<>>;
  using Callback = std::function<void(const std::expected<Properties, DbusError>&)>;

  // An error when a name in `object` is not valid.
  static std::expected<std::unique_ptr<DbusPropertyWatch>, DbusError> start(
      std::shared_ptr<DbusConnection> connection, DbusObject object, Callback changed);

  ~DbusPropertyWatch();
  DbusPropertyWatch(const DbusPropertyWatch&) = delete;
  DbusPropertyWatch& operator=(const DbusPropertyWatch&) = delete;

  // The properties in an a{sv}, each taken out of its variant; nothing when
  // `dictionary` is not an a{sv}.
  static std::optional<Properties> propertiesFrom(const DbusValue& dictionary);

  // Applies the arguments of one PropertiesChanged signal (s a{sv} as) to
  // `properties`, when they concern `interface`; adds the names it only
  // invalidated to `invalidated`. False, with nothing changed, when the
  // arguments are not of that shape or concern another interface.
  static bool applyChange(const std::vector<DbusValue>& arguments, std::string_view interface,
                          Properties& properties, std::vector<std::string>& invalidated);

private:
  struct State;
  DbusPropertyWatch(std::shared_ptr<DbusConnection> connection, std::shared_ptr<State> state);

  std::shared_ptr<DbusConnection> connection_;
  std::shared_ptr<State> state_;
  std::vector<std::unique_ptr<DbusConnection::Subscription>> subscriptions_;
};

}  // namespace quandrel::platform
