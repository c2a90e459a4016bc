#include "platform/linux/dbus/screen_environment_source_dbus.h"

#include <mutex>
#include <optional>
#include <ranges>
#include <string_view>
#include <vector>

#include "platform/linux/dbus/dbus_blocking_call.h"

namespace quandrel::platform {

namespace {

constexpr const char* kGetAll = "GetAll";
constexpr std::string_view kSleep = "sleep";

std::optional<bool> boolean(const DbusPropertyWatch::Properties& properties, std::string_view name) {
  const auto found = properties.find(name);
  if (found == properties.end() || found->second.unwrapped().type() != DbusValue::Type::boolean) return std::nullopt;
  return found->second.asBool();
}

std::optional<std::string> text(const DbusPropertyWatch::Properties& properties, std::string_view name) {
  const auto found = properties.find(name);
  if (found == properties.end() || found->second.unwrapped().type() != DbusValue::Type::string) return std::nullopt;
  return *found->second.text();
}

// Whether the colon-separated list of inhibited operations names sleep.
bool namesSleep(std::string_view list) {
  for (const auto part : std::views::split(list, ':')) {
    if (std::string_view(part.begin(), part.end()) == kSleep) return true;
  }
  return false;
}

std::optional<DbusPropertyWatch::Properties> propertiesOf(const DbusReply& reply) {
  if (!reply || reply->size() != 1) return std::nullopt;
  return DbusPropertyWatch::propertiesFrom(reply->front());
}

// One watch's owner of logind's name, shared with the bus thread.
struct WakeState {
  std::mutex mutex;
  std::optional<std::string> owner;
};

class DbusWatch final : public ScreenEnvironmentSource::Watch {
public:
  ~DbusWatch() override {
    properties.clear();
    subscriptions.clear();
  }
  std::vector<std::unique_ptr<DbusPropertyWatch>> properties;
  std::vector<std::unique_ptr<DbusConnection::Subscription>> subscriptions;
};

// Calls `event` after each woken PrepareForSleep of logind's owner.
bool followWakes(DbusConnection& bus, const std::function<void()>& event, DbusWatch& watch) {
  auto state = std::make_shared<WakeState>();
  auto owner = bus.watchName(ScreenEnvironmentSourceDbus::kLogindService,
                             [state](const std::optional<std::string>& owner) {
                               std::lock_guard lock(state->mutex);
                               state->owner = owner;
                             });
  auto wakes = bus.subscribe({.sender = ScreenEnvironmentSourceDbus::kLogindService,
                              .path = ScreenEnvironmentSourceDbus::kLogindPath,
                              .interface = ScreenEnvironmentSourceDbus::kLogindInterface,
                              .member = ScreenEnvironmentSourceDbus::kLogindPrepareForSleep},
                             [state, event](const DbusSignal& signal) {
                               if (signal.arguments.size() != 1 || signal.arguments[0].asBool() != false) return;
                               {
                                 std::lock_guard lock(state->mutex);
                                 if (state->owner != signal.sender) return;
                               }
                               event();
                             });
  if (!owner || !wakes) return false;
  watch.subscriptions.push_back(std::move(*owner));
  watch.subscriptions.push_back(std::move(*wakes));
  return true;
}

}  // namespace

ScreenEnvironmentSourceDbus::ScreenEnvironmentSourceDbus(std::shared_ptr<DbusConnection> systemBus,
                                                         std::chrono::milliseconds timeout)
    : bus_(std::move(systemBus)), timeout_(timeout) {}

void ScreenEnvironmentSourceDbus::readUpower(const DbusPropertyWatch::Properties& properties,
                                             ScreenEnvironmentReading& reading) {
  reading.lidPresent = boolean(properties, "LidIsPresent");
  reading.lidClosed = boolean(properties, "LidIsClosed");
  reading.onBattery = boolean(properties, "OnBattery");
}

void ScreenEnvironmentSourceDbus::readLogind(const DbusPropertyWatch::Properties& properties,
                                             ScreenEnvironmentReading& reading) {
  if (const auto blocked = text(properties, "BlockInhibited")) reading.sleepBlocked = namesSleep(*blocked);
  reading.docked = boolean(properties, "Docked");
  reading.lidSwitchAction = text(properties, "HandleLidSwitch");
  reading.lidSwitchActionExternalPower = text(properties, "HandleLidSwitchExternalPower");
  reading.lidSwitchActionDocked = text(properties, "HandleLidSwitchDocked");
}

ScreenEnvironmentReading ScreenEnvironmentSourceDbus::read() {
  auto getAll = [&](const char* service, const char* path, const char* interface) {
    return DbusMethodCall{.destination = service,
                          .path = path,
                          .interface = kDbusPropertiesInterface,
                          .member = kGetAll,
                          .arguments = {DbusValue::string(interface)},
                          .timeout = timeout_};
  };
  const auto replies =
      callAllAndWait(*bus_, {getAll(kUpowerService, kUpowerPath, kUpowerInterface),
                             getAll(kLogindService, kLogindPath, kLogindInterface)});
  ScreenEnvironmentReading reading;
  if (const auto upower = propertiesOf(replies[0])) readUpower(*upower, reading);
  if (const auto logind = propertiesOf(replies[1])) readLogind(*logind, reading);
  return reading;
}

Created<ScreenEnvironmentSource::Watch> ScreenEnvironmentSourceDbus::watch(std::function<void()> event) {
  auto watch = std::make_unique<DbusWatch>();
  auto changed = [event](const std::expected<DbusPropertyWatch::Properties, DbusError>& properties) {
    if (properties) event();
  };
  for (const auto& object : {DbusObject{kUpowerService, kUpowerPath, kUpowerInterface},
                             DbusObject{kLogindService, kLogindPath, kLogindInterface}}) {
    auto properties = DbusPropertyWatch::start(bus_, object, changed);
    if (properties) watch->properties.push_back(std::move(*properties));
  }
  const bool wakes = followWakes(*bus_, event, *watch);
  if (watch->properties.empty() && !wakes) {
    return std::unexpected(PlatformError::failed("UPower and logind cannot be followed"));
  }
  return watch;
}

}  // namespace quandrel::platform
