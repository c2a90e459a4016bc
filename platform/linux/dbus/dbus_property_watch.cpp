#include "platform/linux/dbus/dbus_property_watch.h"

#include <utility>

#include "platform/linux/dbus/dbus_callback_guard.h"
#include "platform/linux/dbus/dbus_names.h"

namespace quandrel::platform {

namespace {

constexpr const char* kPropertiesChanged = "PropertiesChanged";

}  // namespace

// Touched on the bus thread only, and only while the guard is open (the
// watch, and with it the connection, is alive then).
struct DbusPropertyWatch::State {
  State(DbusConnection& c, DbusObject o, Callback callback)
      : guard(c.busThread()), connection(c), object(std::move(o)), changed(std::move(callback)) {}

  void readAll(const std::shared_ptr<State>& self) {
    connection.call({.destination = object.service,
                     .path = object.path,
                     .interface = kDbusPropertiesInterface,
                     .member = "GetAll",
                     .arguments = {DbusValue::string(object.interface)}},
                    [self](const DbusReply& reply) { self->guard.run([&] { self->answered(reply); }); });
  }

  void answered(const DbusReply& reply) {
    if (!reply) return changed(std::unexpected(reply.error()));
    auto read = reply->size() == 1 ? propertiesFrom(reply->front()) : std::nullopt;
    if (!read) return changed(std::unexpected(DbusError{kDbusErrorInvalidArgs, "GetAll answered out of shape"}));
    properties = std::move(*read);
    changed(properties);
  }

  void ownerChanged(const std::shared_ptr<State>& self, const std::optional<std::string>& now) {
    const bool newOwner = ownerKnown && now && now != owner;
    ownerKnown = true;
    owner = now;
    // The first answer comes with the read the start made already.
    if (newOwner) readAll(self);
  }

  void signalled(const std::shared_ptr<State>& self, const DbusSignal& signal) {
    if (!owner || signal.sender != *owner) return;
    std::vector<std::string> invalidated;
    if (!applyChange(signal.arguments, object.interface, properties, invalidated)) return;
    changed(properties);
    if (!invalidated.empty()) readAll(self);
  }

  DbusCallbackGuard guard;
  DbusConnection& connection;
  const DbusObject object;
  const Callback changed;
  bool ownerKnown = false;
  std::optional<std::string> owner;
  Properties properties;
};

std::expected<std::unique_ptr<DbusPropertyWatch>, DbusError> DbusPropertyWatch::start(
    std::shared_ptr<DbusConnection> connection, DbusObject object, Callback changed) {
  if (!isValidBusName(object.service) || !isValidObjectPath(object.path) || !isValidInterfaceName(object.interface)) {
    return std::unexpected(DbusError{kDbusErrorInvalidArgs, "not a valid object to watch"});
  }
  auto state = std::make_shared<State>(*connection, std::move(object), std::move(changed));
  std::unique_ptr<DbusPropertyWatch> watch(new DbusPropertyWatch(std::move(connection), state));
  auto& c = *watch->connection_;
  const DbusObject& watched = state->object;
  watch->subscriptions_.push_back(c.watchConnection([state](bool up) {
    if (up) state->guard.run([&] { state->readAll(state); });
  }));
  auto signals = c.subscribe({.path = watched.path,
                              .interface = kDbusPropertiesInterface,
                              .member = kPropertiesChanged,
                              .arg0 = watched.interface},
                             [state](const DbusSignal& signal) {
                               state->guard.run([&] { state->signalled(state, signal); });
                             });
  auto name = c.watchName(watched.service, [state](const std::optional<std::string>& owner) {
    state->guard.run([&] { state->ownerChanged(state, owner); });
  });
  if (!signals || !name) return std::unexpected(signals ? name.error() : signals.error());
  watch->subscriptions_.push_back(std::move(*signals));
  watch->subscriptions_.push_back(std::move(*name));
  state->readAll(state);
  return watch;
}

DbusPropertyWatch::DbusPropertyWatch(std::shared_ptr<DbusConnection> connection, std::shared_ptr<State> state)
    : connection_(std::move(connection)), state_(std::move(state)) {}

DbusPropertyWatch::~DbusPropertyWatch() {
  state_->guard.close();
  subscriptions_.clear();
}

void readDbusProperty(DbusConnection& connection, const DbusObject& object, const std::string& name,
                      std::function<void(const std::expected<DbusValue, DbusError>&)> done) {
  connection.call({.destination = object.service,
                   .path = object.path,
                   .interface = kDbusPropertiesInterface,
                   .member = "Get",
                   .arguments = {DbusValue::string(object.interface), DbusValue::string(name)}},
                  [done = std::move(done)](const DbusReply& reply) {
                    if (!reply) return done(std::unexpected(reply.error()));
                    if (reply->size() != 1 || reply->front().type() != DbusValue::Type::variant) {
                      return done(std::unexpected(DbusError{kDbusErrorInvalidArgs, "Get answered out of shape"}));
                    }
                    done(reply->front().unwrapped());
                  });
}

std::optional<DbusPropertyWatch::Properties> DbusPropertyWatch::propertiesFrom(const DbusValue& dictionary) {
  const DbusValue& value = dictionary.unwrapped();
  if (value.signature() != "a{sv}") return std::nullopt;
  Properties properties;
  for (const DbusValue& entry : value.items()) {
    // Values read from a message always have this shape; others may not.
    if (entry.type() != DbusValue::Type::dictEntry || entry.items().size() != 2) return std::nullopt;
    const std::string* name = entry.items()[0].text();
    if (name == nullptr) return std::nullopt;
    properties.insert_or_assign(*name, entry.items()[1].unwrapped());
  }
  return properties;
}

bool DbusPropertyWatch::applyChange(const std::vector<DbusValue>& arguments, std::string_view interface,
                                    Properties& properties, std::vector<std::string>& invalidated) {
  if (arguments.size() != 3 || arguments[2].signature() != "as") return false;
  const std::string* named = arguments[0].text();
  if (named == nullptr || arguments[0].type() != DbusValue::Type::string || *named != interface) return false;
  auto changed = propertiesFrom(arguments[1]);
  if (!changed) return false;
  for (auto& [name, value] : *changed) properties.insert_or_assign(name, std::move(value));
  for (const DbusValue& name : arguments[2].items()) {
    if (const std::string* text = name.text()) invalidated.push_back(*text);
  }
  return true;
}

}  // namespace quandrel::platform
