#include "platform/linux/dbus/session_events_logind.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/linux/dbus/dbus_property_watch.h"

namespace quandrel::platform {

namespace {

constexpr const char* kGetSession = "GetSession";
constexpr const char* kActive = "Active";
constexpr const char* kSessionVariable = "XDG_SESSION_ID";
constexpr const char* kCallersSession = "auto";

std::string sessionName(const std::string& given) {
  if (!given.empty()) return given;
  const char* variable = std::getenv(kSessionVariable);
  return variable != nullptr && *variable != '\0' ? std::string(variable) : std::string(kCallersSession);
}

// One watch's state, shared with the callbacks on the bus thread. `mutex`
// guards everything; handlers run outside it.
struct WatchState {
  std::mutex mutex;
  bool open = true;
  std::optional<std::string> owner;
  std::optional<bool> active;
  std::unique_ptr<DbusPropertyWatch> sessionWatch;
  SessionEvents::Handlers handlers;
};

class LogindWatch final : public SessionEvents::Watch {
public:
  explicit LogindWatch(std::shared_ptr<WatchState> state) : state_(std::move(state)) {}
  ~LogindWatch() override {
    std::unique_ptr<DbusPropertyWatch> sessionWatch;
    {
      std::lock_guard lock(state_->mutex);
      state_->open = false;
      sessionWatch = std::move(state_->sessionWatch);
    }
    // Outside the lock: ending a watch waits for a callback that is running.
    sessionWatch.reset();
    subscriptions.clear();
  }

  std::vector<std::unique_ptr<DbusConnection::Subscription>> subscriptions;

private:
  std::shared_ptr<WatchState> state_;
};

void sleepSignal(const std::shared_ptr<WatchState>& state, const DbusSignal& signal) {
  if (signal.arguments.size() != 1 || signal.arguments[0].asBool() != true) return;
  std::function<void()> notify;
  {
    std::lock_guard lock(state->mutex);
    if (!state->open || state->owner != signal.sender) return;
    notify = state->handlers.willSleep;
  }
  if (notify) notify();
}

void sessionChanged(const std::shared_ptr<WatchState>& state,
                    const std::expected<DbusPropertyWatch::Properties, DbusError>& properties) {
  if (!properties) return;
  const auto found = properties->find(kActive);
  if (found == properties->end() || !found->second.asBool()) return;
  const bool active = *found->second.asBool();
  std::function<void()> notify;
  {
    std::lock_guard lock(state->mutex);
    if (!state->open) return;
    if (state->active == true && !active) notify = state->handlers.resignedActive;
    state->active = active;
  }
  if (notify) notify();
}

// Follows this session's object once the manager has named it.
void watchSession(const std::shared_ptr<DbusConnection>& bus, const std::shared_ptr<WatchState>& state,
                  const DbusReply& reply) {
  if (!reply || reply->size() != 1 || reply->front().text() == nullptr) return;
  std::weak_ptr<WatchState> weak = state;
  auto watch = DbusPropertyWatch::start(
      bus, {SessionEventsLogind::kService, *reply->front().text(), SessionEventsLogind::kSessionInterface},
      [weak](const std::expected<DbusPropertyWatch::Properties, DbusError>& properties) {
        if (auto state = weak.lock()) sessionChanged(state, properties);
      });
  if (!watch) return;
  std::lock_guard lock(state->mutex);
  if (state->open) state->sessionWatch = std::move(*watch);
}

}  // namespace

SessionEventsLogind::SessionEventsLogind(std::shared_ptr<DbusConnection> systemBus, std::string session)
    : bus_(std::move(systemBus)), session_(sessionName(session)) {}

Created<SessionEvents::Watch> SessionEventsLogind::watch(Handlers handlers) {
  auto state = std::make_shared<WatchState>();
  state->handlers = std::move(handlers);
  auto watch = std::make_unique<LogindWatch>(state);
  std::weak_ptr<WatchState> weak = state;

  auto owner = bus_->watchName(kService, [weak](const std::optional<std::string>& owner) {
    if (auto state = weak.lock()) {
      std::lock_guard lock(state->mutex);
      state->owner = owner;
    }
  });
  auto sleep = bus_->subscribe({.sender = kService, .path = kManagerPath, .interface = kManagerInterface,
                                .member = kPrepareForSleep},
                               [weak](const DbusSignal& signal) {
                                 if (auto state = weak.lock()) sleepSignal(state, signal);
                               });
  if (!owner || !sleep) return std::unexpected(PlatformError::failed("logind's signals cannot be followed"));
  watch->subscriptions.push_back(std::move(*owner));
  watch->subscriptions.push_back(std::move(*sleep));

  bus_->call({.destination = kService, .path = kManagerPath, .interface = kManagerInterface, .member = kGetSession,
              .arguments = {DbusValue::string(session_)}},
             [bus = bus_, weak](const DbusReply& reply) {
               if (auto state = weak.lock()) watchSession(bus, state, reply);
             });
  return watch;
}

}  // namespace quandrel::platform
