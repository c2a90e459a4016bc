#pragma once

// The bus thread behind a DbusConnection: the D-Bus core's own code (see
// dbus_connection.h for the contract it keeps).

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/dbus/dbus_callback_guard.h"
#include "platform/linux/dbus/dbus_connection.h"
#include "runtime/file_descriptor.h"
#include "runtime/logger.h"

namespace quandrel::platform {

// One sd-bus connection, opened (and opened again) by the loop itself, and
// the thread that polls it. Everything but `start`, `stop` and `post` runs
// on the bus thread.
class DbusLoop : public std::enable_shared_from_this<DbusLoop> {
public:
  // Something installed on every connection: a match, a name watch, a
  // connection watch. Held by the loop's table and by its subscription
  // handle; its slot is touched on the bus thread only.
  class Watch {
  public:
    explicit Watch(std::thread::id busThread) : guard(busThread) {}
    virtual ~Watch() { release(); }
    // A fresh connection (not up yet) to install on.
    virtual void install(DbusLoop& loop) = 0;
    // The bus has accepted the connection.
    virtual void up() {}
    // The connection went (the slot is already released).
    virtual void lost(bool wasUp) { (void)wasUp; }
    void release() { slot = sd_bus_slot_unref(slot); }

    DbusCallbackGuard guard;
    sd_bus_slot* slot = nullptr;
  };

  // Opens a connection (sd_bus_open_system, ...): sd-bus's result.
  using Opener = std::function<int(sd_bus**)>;

  // `description` names the bus in logs ("system").
  DbusLoop(Opener opener, std::string description) : opener_(std::move(opener)), description_(std::move(description)) {}
  ~DbusLoop();
  DbusLoop(const DbusLoop&) = delete;
  DbusLoop& operator=(const DbusLoop&) = delete;

  // Makes the eventfd and starts the thread; false when either fails.
  bool start();
  // Ends the thread: joins it, or leaves it to end by itself when called on
  // it. Safe to repeat.
  void stop();
  std::thread::id threadId() const { return threadId_; }

  // Queues `work` for the bus thread; false, with `work` left as it was,
  // once the loop has ended.
  bool post(std::function<void()>&& work);

  // Bus thread only.
  void call(const DbusMethodCall& call, std::function<void(const DbusReply&)> done);
  void addWatch(std::shared_ptr<Watch> watch);
  void removeWatch(const std::shared_ptr<Watch>& watch);
  // Installs a match for `watch` on the current connection, in its slot.
  void addMatch(Watch& watch, const std::string& rule, sd_bus_message_handler_t handler);
  // Serves the object at `path` for `watch`, in its slot: `handler` sees
  // every message addressed to that path.
  void addObject(Watch& watch, const std::string& path, sd_bus_message_handler_t handler);

private:
  struct PendingCall {
    DbusLoop* loop;
    std::uint64_t id;
    std::function<void(const DbusReply&)> done;
  };

  static int onReply(sd_bus_message* message, void* userdata, sd_bus_error* error);
  static int onMatchInstalled(sd_bus_message* message, void* userdata, sd_bus_error* error);

  void run();
  void runPosted();
  void openBus();
  void processBus();
  void lostBus(int error);
  void closeBus();
  void retryLater();
  void wait();
  int pollTimeout() const;
  void finish();

  const Opener opener_;
  const std::string description_;
  std::thread thread_;
  std::thread::id threadId_;
  FileDescriptor wake_;

  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  bool stopping_ = false;
  bool closed_ = false;

  // Bus thread only.
  sd_bus* bus_ = nullptr;
  bool up_ = false;
  // More to process than one burst took: poll without waiting.
  bool busy_ = false;
  // Within a time without a connection (logged once).
  bool outage_ = false;
  std::chrono::steady_clock::time_point retryAt_{};
  std::chrono::milliseconds retryDelay_;
  std::vector<std::shared_ptr<Watch>> watches_;
  std::map<std::uint64_t, std::unique_ptr<PendingCall>> pending_;
  std::uint64_t nextCall_ = 1;
};

// The core's log.
const Logger& dbusLogger();
std::string dbusErrnoText(int error);
// A text sd-bus hands over, which may be null: empty then.
std::string orEmpty(const char* text);

}  // namespace quandrel::platform
