#pragma once

// The bus side of one scanner or advertiser of BluetoothRadioBluez (see
// bluetooth_radio_bluez.h for what it does with BlueZ).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/dbus/bluetooth_radio_bluez_adapter.h"
#include "platform/linux/dbus/dbus_connection.h"

namespace quandrel::platform {

// Follows BlueZ's adapter and does one handle's discovery and advertising
// on it.
//
// Threads: the public functions may be called from any thread; the events
// run on the bus thread, possibly within the session's lock, so they must
// only post (the handles give CallbackGate-bound functions). After `close`
// no event runs.
class BluezSession : public std::enable_shared_from_this<BluezSession> {
public:
  struct Events {
    // The radio state, when it is first known and whenever it changes.
    std::function<void(BluetoothRadioState)> state;
    // A device heard while discovering.
    std::function<void(BluezHearing)> heard;
    // BlueZ released the advertisement of `registration`.
    std::function<void(std::uint64_t registration)> released;
  };

  // Starts following BlueZ. `refused` is set when BlueZ refuses a call.
  static std::shared_ptr<BluezSession> start(std::shared_ptr<DbusConnection> bus,
                                             std::shared_ptr<std::atomic<bool>> refused, Events events);
  ~BluezSession();
  BluezSession(const BluezSession&) = delete;
  BluezSession& operator=(const BluezSession&) = delete;

  // Discovers low-energy devices listing any of `services` (again: the
  // filter is replaced).
  void discover(const std::vector<Uuid>& services);
  void stopDiscovery();
  // Registers an advertisement of `service` as `registration`, ending one
  // that is registered; `done(failed)` runs once, on the bus thread or (with
  // no adapter) at once.
  void advertise(const Uuid& service, std::uint64_t registration, std::function<void(bool failed)> done);
  void unadvertise();
  // Silences the events and ends discovery and advertising.
  void close();

  // The object path of every advertisement this program exports starts so.
  static constexpr const char* kAdvertisementPath = "/org/quandrel/bluetooth/advertisement";

private:
  struct Registration {
    std::uint64_t id = 0;
    std::string path;
    std::unique_ptr<DbusConnection::Subscription> object;
  };
  using Subscriptions = std::vector<std::unique_ptr<DbusConnection::Subscription>>;

  BluezSession(std::shared_ptr<DbusConnection> bus, std::shared_ptr<std::atomic<bool>> refused, Events events);
  void follow();

  // Bus thread.
  void ownerChanged(const std::optional<std::string>& owner);
  void objectsRead(const std::string& owner, const DbusReply& reply);
  void signalled(const DbusSignal& signal);
  DbusReply advertisementCall(const DbusIncomingCall& call, const std::string& service, std::uint64_t id);
  void registered(std::uint64_t id, const DbusReply& reply);

  // With `mutex_` held.
  void report(BluetoothRadioState state);
  void callAdapter(const char* interface, const char* member, std::vector<DbusValue> arguments,
                   std::function<void(const DbusReply&)> done = nullptr);
  void dropRegistration(bool unregister);
  // Ends the subscriptions let go of, outside the lock (those let go of on
  // the bus thread wait for the next call from a handle).
  void collect();
  struct CollectAfter;
  void failed(const char* what, const DbusError& error);

  const std::shared_ptr<DbusConnection> bus_;
  const std::shared_ptr<std::atomic<bool>> refused_;
  const Events events_;

  // Recursive: a call on a stopped connection answers within the call.
  std::recursive_mutex mutex_;
  bool closed_ = false;
  std::optional<std::string> owner_;
  BluezAdapterView view_;
  std::optional<BluetoothRadioState> reported_;
  bool discovering_ = false;
  std::optional<Registration> registration_;
  Subscriptions subscriptions_;
  // Subscriptions let go of under the lock: ending one waits for its running
  // callback, which may wait for the lock.
  Subscriptions garbage_;
};

}  // namespace quandrel::platform
