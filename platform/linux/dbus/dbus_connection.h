#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/dbus/dbus_names.h"
#include "platform/linux/dbus/dbus_value.h"

namespace quandrel::platform {

// An error a bus call ended with: the D-Bus error name and its message (for
// logs only). Failures of the connection itself use the names below.
struct DbusError {
  std::string name;
  std::string message;

  friend bool operator==(const DbusError&, const DbusError&) = default;
};

inline constexpr const char* kDbusErrorDisconnected = "org.freedesktop.DBus.Error.Disconnected";
inline constexpr const char* kDbusErrorNoReply = "org.freedesktop.DBus.Error.NoReply";
inline constexpr const char* kDbusErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kDbusErrorServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";
inline constexpr const char* kDbusErrorNameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";

// The reply's arguments, or why there is none.
using DbusReply = std::expected<std::vector<DbusValue>, DbusError>;

struct DbusMethodCall {
  // Bus name of the service; a well-known name starts the service when it
  // is activatable and not running.
  std::string destination;
  std::string path;
  std::string interface;
  std::string member;
  std::vector<DbusValue> arguments;
  // How long the reply may take; past it the call ends with NoReply.
  std::chrono::milliseconds timeout{25000};
};

struct DbusSignal {
  // The unique name of the sending connection (":1.42").
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  std::vector<DbusValue> arguments;
};

// A method call another connection made to an object this one serves.
struct DbusIncomingCall {
  // The unique name of the caller (":1.42").
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  std::vector<DbusValue> arguments;
};

enum class DbusBus { system, session };

class DbusLoop;

// One connection to a message bus and the thread that serves it: the shared
// core of every sd-bus backend (it is modelled on the Avahi client core).
//
// Thread: the connection owns one thread (the bus thread) with a poll loop
// over the bus socket and an eventfd that wakes it. Every sd-bus object
// lives and dies on that thread; the rest of the program talks to it only
// through this class, whose functions may be called from any thread and
// return at once. Every callback given to it runs on the bus thread, one at
// a time, and must not block (backends copy what they need and post it on,
// as the queue decorators do).
//
// Lifetime: `shared` hands out one connection per bus for as long as any
// holder keeps it; the last holder letting go (or `stop`) ends the thread
// and joins it (from the bus thread itself, the thread is left to end by
// itself). Subscriptions hold the connection weakly and may outlive it.
//
// Reconnecting: a connection that cannot be opened, or that the bus closes,
// is opened again after a pause that grows from 0.25 to 8 seconds. Every
// subscription is installed again on the new connection; name watches and
// connection watches report what changed. Calls in flight when the
// connection goes end with Disconnected; calls made while there is none
// fail at once the same way.
class DbusConnection {
public:
  // Ends a subscription when destroyed: from then on its callback never
  // runs, not even one already due (see DbusCallbackGuard for destroying it
  // on another thread while the callback runs).
  class Subscription {
  public:
    virtual ~Subscription() = default;
  };

  // The program's connection to `bus` (the system bus at
  // DBUS_SYSTEM_BUS_ADDRESS, else its standard socket; the session bus at
  // DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), shared with every
  // other holder; opened now when no holder is left.
  static std::shared_ptr<DbusConnection> shared(DbusBus bus);
  // A connection of its own to the bus at `address` ("unix:path=..."),
  // never shared.
  static std::shared_ptr<DbusConnection> open(std::string address);

  ~DbusConnection();
  DbusConnection(const DbusConnection&) = delete;
  DbusConnection& operator=(const DbusConnection&) = delete;

  // Calls a method; `done` runs exactly once: on the bus thread with the
  // reply or the error, or on the calling thread at once (Disconnected) when
  // the connection is already stopped.
  void call(DbusMethodCall call, std::function<void(const DbusReply&)> done);

  // Receives the signals `match` names (installed with the bus daemon on
  // every connection); an error when `match` is not valid (see matchRule).
  std::expected<std::unique_ptr<Subscription>, DbusError> subscribe(
      const DbusSignalMatch& match, std::function<void(const DbusSignal&)> received);

  // Follows who owns the bus name `name`: reports the owner's unique name,
  // or nothing when there is none. The first report comes once the bus has
  // answered; then one for every change: the name taken, released or passed
  // on, or the connection lost (nothing) and found again. An error when
  // `name` is not a valid bus name.
  std::expected<std::unique_ptr<Subscription>, DbusError> watchName(
      const std::string& name, std::function<void(const std::optional<std::string>& owner)> changed);

  // Reports true each time the connection is up (the bus has accepted it) and
  // false each time an up connection is lost; nothing for the state it is in
  // when the watch starts.
  std::unique_ptr<Subscription> watchConnection(std::function<void(bool up)> changed);

  // Serves an object at `path` (installed again on every connection): each
  // method call to it runs `handle` on the bus thread, whose values or error
  // become the reply (none is sent when the caller wants none). Calls of the
  // standard interfaces (properties, introspection) reach `handle` too. An
  // error when `path` is not a valid object path.
  std::expected<std::unique_ptr<Subscription>, DbusError> exportObject(
      const std::string& path, std::function<DbusReply(const DbusIncomingCall&)> handle);

  // Ends the thread and every connection; calls still waiting end with
  // Disconnected. Safe to repeat; the destructor does it.
  void stop();

  // True on this connection's bus thread.
  bool onBusThread() const;
  std::thread::id busThread() const;

private:
  explicit DbusConnection(std::shared_ptr<DbusLoop> loop);

  // The bus thread and its connection (dbus_loop.h).
  std::shared_ptr<DbusLoop> loop_;
};

}  // namespace quandrel::platform
