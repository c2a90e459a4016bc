#include "platform/linux/dbus/dbus_connection.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include "platform/linux/dbus/dbus_loop.h"
#include "platform/linux/dbus/dbus_message.h"

namespace quandrel::platform {

namespace {

using Watch = DbusLoop::Watch;

class SignalWatch final : public Watch {
public:
  SignalWatch(std::thread::id busThread, std::string rule, std::function<void(const DbusSignal&)> received)
      : Watch(busThread), rule_(std::move(rule)), received_(std::move(received)) {}

  void install(DbusLoop& loop) override { loop.addMatch(*this, rule_, onSignal); }

private:
  static int onSignal(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<SignalWatch*>(userdata);
    auto arguments = readArguments(message);
    if (!arguments) {
      dbusLogger().error("Dropped an unreadable signal ({})", {pub(dbusErrnoText(arguments.error()))});
      return 0;
    }
    const DbusSignal signal{orEmpty(sd_bus_message_get_sender(message)), orEmpty(sd_bus_message_get_path(message)),
                            orEmpty(sd_bus_message_get_interface(message)),
                            orEmpty(sd_bus_message_get_member(message)), std::move(*arguments)};
    watch->guard.run([&] { watch->received_(signal); });
    return 0;
  }

  const std::string rule_;
  const std::function<void(const DbusSignal&)> received_;
};

// NameOwnerChanged for the one name, then GetNameOwner: the reply reflects
// every change the bus made before it, signals after it come after it.
class NameWatch final : public Watch, public std::enable_shared_from_this<NameWatch> {
public:
  using Changed = std::function<void(const std::optional<std::string>&)>;

  NameWatch(std::thread::id busThread, std::string name, Changed changed)
      : Watch(busThread), name_(std::move(name)), changed_(std::move(changed)) {}

  void install(DbusLoop& loop) override {
    const auto rule = matchRule({.sender = kDbusService,
                                 .path = kDbusPath,
                                 .interface = kDbusInterface,
                                 .member = "NameOwnerChanged",
                                 .arg0 = name_});
    loop.addMatch(*this, *rule, onOwnerChanged);
    loop.call({.destination = kDbusService,
               .path = kDbusPath,
               .interface = kDbusInterface,
               .member = "GetNameOwner",
               .arguments = {DbusValue::string(name_)}},
              [self = shared_from_this()](const DbusReply& reply) { self->answered(reply); });
  }

  void lost(bool) override { report(std::nullopt); }

private:
  static int onOwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* watch = static_cast<NameWatch*>(userdata);
    // The daemon stamps every message with its true sender; a signal sent
    // to this connection directly by anyone else passes the match, not this.
    if (orEmpty(sd_bus_message_get_sender(message)) != kDbusService) return 0;
    auto arguments = readArguments(message);
    if (!arguments || arguments->size() != 3) return 0;
    const std::string* name = (*arguments)[0].text();
    const std::string* owner = (*arguments)[2].text();
    if (name == nullptr || owner == nullptr || *name != watch->name_) return 0;
    watch->report(owner->empty() ? std::nullopt : std::optional(*owner));
    return 0;
  }

  void answered(const DbusReply& reply) {
    if (reply) {
      const std::string* owner = reply->empty() ? nullptr : reply->front().text();
      if (owner != nullptr && !owner->empty()) report(*owner);
    } else if (reply.error().name == kDbusErrorNameHasNoOwner) {
      report(std::nullopt);
    }
  }

  // Reports the first answer, then only changes.
  void report(const std::optional<std::string>& owner) {
    if (reported_ && owner == owner_) return;
    reported_ = true;
    owner_ = owner;
    guard.run([&] { changed_(owner); });
  }

  const std::string name_;
  const Changed changed_;
  bool reported_ = false;
  std::optional<std::string> owner_;
};

class ConnectionWatch final : public Watch {
public:
  ConnectionWatch(std::thread::id busThread, std::function<void(bool)> changed)
      : Watch(busThread), changed_(std::move(changed)) {}

  void install(DbusLoop&) override {}
  void up() override {
    guard.run([&] { changed_(true); });
  }
  void lost(bool wasUp) override {
    if (wasUp) guard.run([&] { changed_(false); });
  }

private:
  const std::function<void(bool)> changed_;
};

// An object served on every connection: each method call to its path gets
// the reply its handler gives; silenced calls are left to sd-bus, which
// answers that there is no such object.
class ObjectWatch final : public Watch {
public:
  ObjectWatch(std::thread::id busThread, std::string path, std::function<DbusReply(const DbusIncomingCall&)> handle)
      : Watch(busThread), path_(std::move(path)), handle_(std::move(handle)) {}

  void install(DbusLoop& loop) override { loop.addObject(*this, path_, onMessage); }

private:
  static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
    std::uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    auto* watch = static_cast<ObjectWatch*>(userdata);
    auto arguments = readArguments(message);
    DbusReply reply = std::unexpected(DbusError{kDbusErrorInvalidArgs, "unreadable arguments"});
    const bool handled = watch->guard.run([&] {
      if (!arguments) return;
      reply = watch->handle_({orEmpty(sd_bus_message_get_sender(message)), orEmpty(sd_bus_message_get_path(message)),
                              orEmpty(sd_bus_message_get_interface(message)),
                              orEmpty(sd_bus_message_get_member(message)), std::move(*arguments)});
    });
    if (!handled) return 0;
    answer(message, reply);
    return 1;
  }

  static void answer(sd_bus_message* call, const DbusReply& reply) {
    if (sd_bus_message_get_expect_reply(call) <= 0) return;
    if (!reply) {
      sd_bus_error error = SD_BUS_ERROR_NULL;
      sd_bus_error_set(&error, reply.error().name.c_str(), reply.error().message.c_str());
      const int r = sd_bus_reply_method_error(call, &error);
      sd_bus_error_free(&error);
      if (r < 0) dbusLogger().error("Cannot send an error reply ({})", {pub(dbusErrnoText(r))});
      return;
    }
    sd_bus_message* message = nullptr;
    int r = sd_bus_message_new_method_return(call, &message);
    if (r >= 0) r = appendArguments(message, *reply);
    if (r >= 0) r = sd_bus_send(nullptr, message, nullptr);
    sd_bus_message_unref(message);
    if (r < 0) dbusLogger().error("Cannot send a reply ({})", {pub(dbusErrnoText(r))});
  }

  const std::string path_;
  const std::function<DbusReply(const DbusIncomingCall&)> handle_;
};

// Silences the watch at once, then takes it off the loop's table.
class WatchHandle final : public DbusConnection::Subscription {
public:
  WatchHandle(std::weak_ptr<DbusLoop> loop, std::shared_ptr<Watch> watch)
      : loop_(std::move(loop)), watch_(std::move(watch)) {}
  ~WatchHandle() override {
    watch_->guard.close();
    if (auto loop = loop_.lock()) {
      loop->post([loop = loop.get(), watch = watch_] { loop->removeWatch(watch); });
    }
  }

private:
  std::weak_ptr<DbusLoop> loop_;
  std::shared_ptr<Watch> watch_;
};

std::unique_ptr<DbusConnection::Subscription> startWatch(const std::shared_ptr<DbusLoop>& loop,
                                                         std::shared_ptr<Watch> watch) {
  loop->post([loop = loop.get(), watch] { loop->addWatch(watch); });
  return std::make_unique<WatchHandle>(loop, std::move(watch));
}

DbusError invalid(std::string what) { return {kDbusErrorInvalidArgs, std::move(what)}; }

std::shared_ptr<DbusLoop> startLoop(DbusLoop::Opener opener, std::string description) {
  auto loop = std::make_shared<DbusLoop>(std::move(opener), description);
  if (!loop->start()) dbusLogger().error("Cannot start the thread of the {} bus", {pub(description)});
  return loop;
}

}  // namespace

std::shared_ptr<DbusConnection> DbusConnection::shared(DbusBus bus) {
  static std::mutex mutex;
  static std::weak_ptr<DbusConnection> connections[2];
  std::lock_guard lock(mutex);
  auto& slot = connections[bus == DbusBus::system ? 0 : 1];
  if (auto existing = slot.lock()) return existing;
  // sd-bus reads the address from the environment at every opening.
  auto loop = bus == DbusBus::system ? startLoop(sd_bus_open_system, "system") : startLoop(sd_bus_open_user, "session");
  std::shared_ptr<DbusConnection> connection(new DbusConnection(std::move(loop)));
  slot = connection;
  return connection;
}

std::shared_ptr<DbusConnection> DbusConnection::open(std::string address) {
  auto opener = [address = std::move(address)](sd_bus** out) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
      sd_bus_unref(bus);
      return r;
    }
    *out = bus;
    return r;
  };
  return std::shared_ptr<DbusConnection>(new DbusConnection(startLoop(std::move(opener), "private")));
}

DbusConnection::DbusConnection(std::shared_ptr<DbusLoop> loop) : loop_(std::move(loop)) {}

DbusConnection::~DbusConnection() { stop(); }

void DbusConnection::stop() { loop_->stop(); }

bool DbusConnection::onBusThread() const { return std::this_thread::get_id() == loop_->threadId(); }

std::thread::id DbusConnection::busThread() const { return loop_->threadId(); }

void DbusConnection::call(DbusMethodCall call, std::function<void(const DbusReply&)> done) {
  auto shared = std::make_shared<std::function<void(const DbusReply&)>>(std::move(done));
  std::function<void()> work = [loop = loop_.get(), call = std::move(call), shared] {
    loop->call(call, std::move(*shared));
  };
  if (!loop_->post(std::move(work))) {
    (*shared)(std::unexpected(DbusError{kDbusErrorDisconnected, "the bus connection is stopped"}));
  }
}

std::expected<std::unique_ptr<DbusConnection::Subscription>, DbusError> DbusConnection::subscribe(
    const DbusSignalMatch& match, std::function<void(const DbusSignal&)> received) {
  auto rule = matchRule(match);
  if (!rule) return std::unexpected(invalid("not a valid signal match"));
  return startWatch(loop_, std::make_shared<SignalWatch>(loop_->threadId(), std::move(*rule), std::move(received)));
}

std::expected<std::unique_ptr<DbusConnection::Subscription>, DbusError> DbusConnection::watchName(
    const std::string& name, std::function<void(const std::optional<std::string>&)> changed) {
  if (!isValidBusName(name)) return std::unexpected(invalid("not a valid bus name"));
  return startWatch(loop_, std::make_shared<NameWatch>(loop_->threadId(), name, std::move(changed)));
}

std::expected<std::unique_ptr<DbusConnection::Subscription>, DbusError> DbusConnection::exportObject(
    const std::string& path, std::function<DbusReply(const DbusIncomingCall&)> handle) {
  if (!isValidObjectPath(path)) return std::unexpected(invalid("not a valid object path"));
  return startWatch(loop_, std::make_shared<ObjectWatch>(loop_->threadId(), path, std::move(handle)));
}

std::unique_ptr<DbusConnection::Subscription> DbusConnection::watchConnection(std::function<void(bool)> changed) {
  return startWatch(loop_, std::make_shared<ConnectionWatch>(loop_->threadId(), std::move(changed)));
}

}  // namespace quandrel::platform
