#include "platform/linux/dbus/power_helper_link_sdbus.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>

#include "powerprotocol/closed_lid_power_identity.h"
#include "runtime/logger.h"

#ifndef QUANDREL_POWER_HELPER_UNIT_FILE
#error "the build supplies the installed helper's file locations"
#endif

namespace quandrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSystemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char* kSystemBusDefault = "unix:path=/run/dbus/system_bus_socket";
constexpr const char* kUnitSuffix = ".service";
constexpr const char* kNoSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";
constexpr const char* kFileNotFound = "org.freedesktop.DBus.Error.FileNotFound";

const Logger& powerHelperLogger() {
  static const Logger instance("power-helper");
  return instance;
}

std::string systemBusAddress() {
  const char* address = std::getenv(kSystemBusVariable);
  return address != nullptr && *address != '\0' ? std::string(address) : std::string(kSystemBusDefault);
}

std::shared_ptr<DbusConnection> openBus(const std::string& address) {
  return DbusConnection::open(address.empty() ? systemBusAddress() : address);
}

DbusMethodCall busDaemonCall(std::string member, std::vector<DbusValue> arguments) {
  return {.destination = kDbusService, .path = kDbusPath, .interface = kDbusInterface, .member = std::move(member),
          .arguments = std::move(arguments)};
}

// One answer that a caller waits for with a bound; a later answer is dropped.
struct Awaited {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<DbusReply> reply;

  void set(const DbusReply& value) {
    std::lock_guard lock(mutex);
    reply = value;
    answered.notify_all();
  }
  std::optional<DbusReply> wait(Clock::time_point until) {
    std::unique_lock lock(mutex);
    answered.wait_until(lock, until, [&] { return reply.has_value(); });
    return reply;
  }
};

bool listed(const std::optional<DbusReply>& reply, const std::string& name) {
  if (!reply || !*reply || (*reply)->size() != 1) return false;
  const auto& names = (*reply)->front().items();
  return std::ranges::any_of(names, [&](const DbusValue& item) { return item.text() && *item.text() == name; });
}

// Whether systemd and logind are on the bus, running or activatable.
bool systemHasServiceManagers(DbusConnection& bus, std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  auto running = std::make_shared<Awaited>();
  auto activatable = std::make_shared<Awaited>();
  DbusMethodCall listNames = busDaemonCall("ListNames", {});
  DbusMethodCall listActivatable = busDaemonCall("ListActivatableNames", {});
  listNames.timeout = listActivatable.timeout = wait;
  bus.call(std::move(listNames), [running](const DbusReply& reply) { running->set(reply); });
  bus.call(std::move(listActivatable), [activatable](const DbusReply& reply) { activatable->set(reply); });
  const auto names = running->wait(until);
  const auto startable = activatable->wait(until);
  if (!names || !*names) return false;
  auto present = [&](const std::string& name) { return listed(names, name) || listed(startable, name); };
  return present(PowerHelperLinkSdbus::kSystemd) && present(PowerHelperLinkSdbus::kLogind);
}

// A regular file that `owner` owns and only `owner` may write (and, for a
// program, that it may run).
bool ownedFile(const std::filesystem::path& path, unsigned owner, bool program) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (!program) return true;
  return info.st_uid == owner && (info.st_mode & S_IXUSR) != 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::uint64_t remainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

// One request on its way: it ends exactly once.
struct Request {
  Request(bool enabled, Clock::time_point deadline, std::function<void(std::optional<bool>)> reply)
      : enabled(enabled), deadline(deadline), reply(std::move(reply)) {}

  const bool enabled;
  const Clock::time_point deadline;
  const std::function<void(std::optional<bool>)> reply;
  std::atomic<bool> ended{false};

  void end(std::optional<bool> granted) {
    if (ended.exchange(true)) return;
    reply(granted);
  }
};

// What a connection's callbacks (on its bus thread) share with the handle.
class ConnectionState : public std::enable_shared_from_this<ConnectionState> {
public:
  ConnectionState(std::shared_ptr<DbusConnection> bus, const PowerHelperLinkSdbus::Options& options,
                  std::function<void()> invalidated)
      : bus_(std::move(bus)), owner_(options.owner), onInvalidated_(std::move(invalidated)) {}

  DbusConnection& bus() { return *bus_; }

  void begin(std::shared_ptr<Request> request) {
    std::optional<std::string> checked;
    bool broken = false;
    {
      std::lock_guard lock(mutex_);
      broken = invalidated_;
      checked = checked_;
    }
    if (broken) return request->end(std::nullopt);
    if (checked) return send(std::move(request), *checked);
    start(std::move(request));
  }

  // The name watch's reports: once the owner was checked, any other owner
  // (or none) ends the connection.
  void ownerChanged(const std::optional<std::string>& owner) {
    bool lost = false;
    {
      std::lock_guard lock(mutex_);
      reported_ = owner;
      lost = checked_ && owner != checked_;
    }
    if (lost) invalidate("the helper left the bus");
  }

  void connectionChanged(bool up) {
    if (!up) invalidate("the connection to the bus was lost");
  }

  void close() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    onInvalidated_ = nullptr;
  }

private:
  void invalidate(const char* reason) {
    std::function<void()> notify;
    {
      std::lock_guard lock(mutex_);
      if (invalidated_) return;
      invalidated_ = true;
      notify = std::move(onInvalidated_);
    }
    powerHelperLogger().info("Power helper connection ended: {}", {pub(reason)});
    if (notify) notify();
  }

  bool expired(const std::shared_ptr<Request>& request) {
    if (remainingMilliseconds(request->deadline) > 0) return false;
    request->end(std::nullopt);
    return true;
  }

  DbusMethodCall timed(DbusMethodCall call, const Request& request) {
    call.timeout = std::chrono::milliseconds(remainingMilliseconds(request.deadline));
    return call;
  }

  // Asks the bus to start the helper; whatever the answer, its owner is looked up next.
  void start(std::shared_ptr<Request> request) {
    if (expired(request)) return;
    const std::string service(ClosedLidPowerIdentity::service);
    auto call = timed(busDaemonCall("StartServiceByName", {DbusValue::string(service), DbusValue::uint32(0)}), *request);
    bus_->call(std::move(call), [self = shared_from_this(), request](const DbusReply&) { self->lookUp(request); });
  }

  void lookUp(std::shared_ptr<Request> request) {
    if (expired(request)) return;
    const std::string service(ClosedLidPowerIdentity::service);
    auto call = timed(busDaemonCall("GetNameOwner", {DbusValue::string(service)}), *request);
    bus_->call(std::move(call), [self = shared_from_this(), request](const DbusReply& reply) {
      const std::string* owner = reply && reply->size() == 1 ? reply->front().text() : nullptr;
      if (owner == nullptr || owner->empty()) return request->end(std::nullopt);
      self->checkOwner(request, *owner);
    });
  }

  void checkOwner(std::shared_ptr<Request> request, const std::string& unique) {
    if (expired(request)) return;
    auto call = timed(busDaemonCall("GetConnectionUnixUser", {DbusValue::string(unique)}), *request);
    bus_->call(std::move(call), [self = shared_from_this(), request, unique](const DbusReply& reply) {
      const auto user = reply && reply->size() == 1 ? reply->front().asUnsigned() : std::nullopt;
      self->checked(request, unique, user);
    });
  }

  void checked(std::shared_ptr<Request> request, const std::string& unique, std::optional<std::uint64_t> user) {
    if (user != owner_) {
      powerHelperLogger().error("The power helper's bus name is not owned by the system; nothing is sent to it");
      return request->end(std::nullopt);
    }
    bool trusted = false;
    {
      std::lock_guard lock(mutex_);
      // The name passed on between the look-up and now: trust neither.
      trusted = !invalidated_ && reported_ == unique && (!checked_ || *checked_ == unique);
      if (trusted) checked_ = unique;
    }
    if (!trusted) return request->end(std::nullopt);
    send(std::move(request), unique);
  }

  // Addressed to the checked connection, never to the well-known name, so a
  // process that took the name over in between gets nothing.
  void send(std::shared_ptr<Request> request, const std::string& unique) {
    if (expired(request)) return;
    auto call = timed({.destination = unique,
                       .path = std::string(ClosedLidPowerIdentity::kObjectPath),
                       .interface = std::string(ClosedLidPowerIdentity::kInterface),
                       .member = std::string(ClosedLidPowerIdentity::kSetEnabled),
                       .arguments = {DbusValue::boolean(request->enabled)}},
                      *request);
    bus_->call(std::move(call), [self = shared_from_this(), request](const DbusReply& reply) {
      std::optional<bool> granted;
      if (reply && reply->size() == 1) granted = reply->front().asBool();
      if (!reply) powerHelperLogger().info("Power helper request failed: {}", {pub(reply.error().name)});
      if (self->isInvalidated()) granted.reset();
      request->end(granted);
    });
  }

  bool isInvalidated() {
    std::lock_guard lock(mutex_);
    return invalidated_;
  }

  const std::shared_ptr<DbusConnection> bus_;
  const std::uint64_t owner_;
  std::mutex mutex_;
  bool invalidated_ = false;
  std::function<void()> onInvalidated_;
  // The unique name whose owner was checked.
  std::optional<std::string> checked_;
  // The name's owner as the watch last reported it.
  std::optional<std::string> reported_;
};

class SdbusConnection final : public PowerHelperLink::Connection {
public:
  SdbusConnection(std::shared_ptr<ConnectionState> state, std::shared_ptr<DbusConnection> bus,
                  const PowerHelperLinkSdbus::Options& options)
      : state_(std::move(state)), bus_(std::move(bus)), deadline_(options.replyDeadline) {}

  ~SdbusConnection() override {
    state_->close();
    subscriptions.clear();
    // Closes the bus connection now, so the helper drops its lease at once.
    bus_->stop();
  }

  void setEnabled(bool enabled, std::function<void(std::optional<bool> granted)> reply) override {
    if (!reply) reply = [](std::optional<bool>) {};
    const auto span = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_));
    state_->begin(std::make_shared<Request>(enabled, Clock::now() + span, std::move(reply)));
  }

  std::vector<std::unique_ptr<DbusConnection::Subscription>> subscriptions;

private:
  std::shared_ptr<ConnectionState> state_;
  std::shared_ptr<DbusConnection> bus_;
  double deadline_;
};

}  // namespace

std::string PowerHelperLinkSdbus::unitName() {
  std::string name(ClosedLidPowerIdentity::service);
  name += kUnitSuffix;
  return name;
}

PowerHelperLinkSdbus::Options PowerHelperLinkSdbus::installedOptions() {
  return {.helperProgram = ClosedLidPowerIdentity::installedHelper(),
          .installedFiles = {QUANDREL_POWER_HELPER_UNIT_FILE, QUANDREL_POWER_HELPER_ACTIVATION_FILE,
                             QUANDREL_POWER_HELPER_POLICY_FILE}};
}

std::unique_ptr<PowerHelperLinkSdbus> PowerHelperLinkSdbus::make(Options options) {
  auto bus = openBus(options.busAddress);
  std::unique_ptr<PowerHelperLinkSdbus> link(new PowerHelperLinkSdbus(std::move(options), std::move(bus)));
  link->supported_ = systemHasServiceManagers(*link->bus_, link->options_.initialWait);
  if (!link->supported_)
    powerHelperLogger().notice("No systemd or logind on the system bus: closed-lid protection is unsupported");
  return link;
}

PowerHelperLinkSdbus::PowerHelperLinkSdbus(Options options, std::shared_ptr<DbusConnection> bus)
    : options_(std::move(options)), bus_(std::move(bus)) {}

PowerHelperLinkSdbus::~PowerHelperLinkSdbus() = default;

PowerHelperLink::Registration PowerHelperLinkSdbus::registrationOf(const DbusReply& reply) {
  if (!reply) {
    const std::string& error = reply.error().name;
    return error == kNoSuchUnit || error == kFileNotFound ? Registration::notRegistered : Registration::notFound;
  }
  const std::string* state = reply->size() == 1 ? reply->front().text() : nullptr;
  if (state == nullptr) return Registration::notFound;
  constexpr std::string_view startable[] = {"static",  "enabled",        "enabled-runtime", "indirect", "linked",
                                            "linked-runtime", "generated", "transient",       "alias",    "disabled"};
  if (std::ranges::find(startable, *state) != std::end(startable)) return Registration::enabled;
  if (*state == "masked" || *state == "masked-runtime") return Registration::requiresApproval;
  return Registration::notFound;
}

PowerHelperLink::Registration PowerHelperLinkSdbus::registration() {
  auto awaited = std::make_shared<Awaited>();
  bus_->call({.destination = kSystemd,
              .path = kSystemdPath,
              .interface = kSystemdManager,
              .member = kGetUnitFileState,
              .arguments = {DbusValue::string(unitName())},
              .timeout = std::chrono::milliseconds(std::lround(options_.replyDeadline * 1000))},
             [awaited, last = last_](const DbusReply& reply) {
               // Kept also when the caller has stopped waiting: the next reading gives it.
               last->store(registrationOf(reply));
               awaited->set(reply);
             });
  awaited->wait(Clock::now() + options_.registrationWait);
  return last_->load();
}

std::unique_ptr<PowerHelperLink::Connection> PowerHelperLinkSdbus::connect(std::function<void()> invalidated) {
  auto bus = openBus(options_.busAddress);
  auto state = std::make_shared<ConnectionState>(bus, options_, std::move(invalidated));
  auto connection = std::make_unique<SdbusConnection>(state, bus, options_);
  std::weak_ptr<ConnectionState> weak = state;
  auto lost = bus->watchConnection([weak](bool up) {
    if (auto state = weak.lock()) state->connectionChanged(up);
  });
  connection->subscriptions.push_back(std::move(lost));
  auto owner = bus->watchName(std::string(ClosedLidPowerIdentity::service),
                              [weak](const std::optional<std::string>& owner) {
                                if (auto state = weak.lock()) state->ownerChanged(owner);
                              });
  if (owner) connection->subscriptions.push_back(std::move(*owner));
  return connection;
}

bool PowerHelperLinkSdbus::helperInstalled() const {
  if (!ownedFile(options_.helperProgram, options_.owner, true)) return false;
  return std::ranges::all_of(options_.installedFiles,
                             [&](const std::filesystem::path& file) { return ownedFile(file, options_.owner, false); });
}

bool PowerHelperLinkSdbus::registerHelper() {
  // The bus and systemd know the helper as soon as its files are installed.
  const bool installed = helperInstalled();
  if (!installed)
    powerHelperLogger().notice("The power helper is not installed; run the program's scripts/run with root rights");
  return installed;
}

void PowerHelperLinkSdbus::openApprovalSettings() {
  powerHelperLogger().notice("The power helper is masked; an administrator allows it with \"systemctl unmask {}\"",
                             {pub(unitName())});
}

}  // namespace quandrel::platform
