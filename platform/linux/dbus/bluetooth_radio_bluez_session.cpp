#include "platform/linux/dbus/bluetooth_radio_bluez_session.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "runtime/logger.h"

namespace quandrel::platform {

namespace {

constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* kAdvertisementType = "broadcast";
constexpr const char* kTransport = "le";

const Logger& bluetoothLogger() {
  static const Logger instance("bluetooth");
  return instance;
}

// BlueZ's own spelling of a service identifier.
std::string lowerText(const Uuid& uuid) {
  std::string text = uuid.toString();
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

DbusValue uuidList(const std::vector<Uuid>& services) {
  std::vector<DbusValue> items;
  for (const Uuid& service : services) items.push_back(DbusValue::string(lowerText(service)));
  return DbusValue::array("s", std::move(items));
}

DbusValue advertisementProperties(const std::string& service) {
  return DbusValue::stringVariantDictionary(
      {{"Type", DbusValue::string(kAdvertisementType)},
       {"ServiceUUIDs", DbusValue::array("s", {DbusValue::string(service)})}});
}

std::string introspection() {
  return std::string("<node><interface name=\"") + bluez::kAdvertisement +
         "\"><method name=\"Release\"/><property name=\"Type\" type=\"s\" access=\"read\"/>"
         "<property name=\"ServiceUUIDs\" type=\"as\" access=\"read\"/></interface></node>";
}

std::atomic<std::uint64_t> nextObject{1};

}  // namespace

// Declared before a lock, so that it collects once the lock is let go.
struct BluezSession::CollectAfter {
  BluezSession& session;
  ~CollectAfter() { session.collect(); }
};

BluezSession::BluezSession(std::shared_ptr<DbusConnection> bus, std::shared_ptr<std::atomic<bool>> refused,
                           Events events)
    : bus_(std::move(bus)), refused_(std::move(refused)), events_(std::move(events)) {}

BluezSession::~BluezSession() { close(); }

std::shared_ptr<BluezSession> BluezSession::start(std::shared_ptr<DbusConnection> bus,
                                                  std::shared_ptr<std::atomic<bool>> refused, Events events) {
  std::shared_ptr<BluezSession> session(new BluezSession(std::move(bus), std::move(refused), std::move(events)));
  session->follow();
  return session;
}

// The signals first, then the owner: its answer, and the read it starts,
// come after the daemon has installed the matches.
void BluezSession::follow() {
  std::weak_ptr<BluezSession> weak = weak_from_this();
  auto onSignal = [weak](const DbusSignal& signal) {
    if (auto self = weak.lock()) self->signalled(signal);
  };
  auto objects = bus_->subscribe({.sender = bluez::kService, .path = bluez::kRootPath,
                                  .interface = bluez::kObjectManager},
                                 onSignal);
  auto properties = bus_->subscribe({.sender = bluez::kService, .interface = kDbusPropertiesInterface,
                                     .member = "PropertiesChanged"},
                                    onSignal);
  auto owner = bus_->watchName(bluez::kService, [weak](const std::optional<std::string>& owner) {
    if (auto self = weak.lock()) self->ownerChanged(owner);
  });
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto* made : {&objects, &properties, &owner}) {
    if (*made) subscriptions_.push_back(std::move(**made));
  }
}

void BluezSession::ownerChanged(const std::optional<std::string>& owner) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (closed_) return;
  owner_ = owner;
  if (!owner) {
    view_.clear();
    dropRegistration(false);
    return report(BluetoothRadioState::unsupported);
  }
  std::weak_ptr<BluezSession> weak = weak_from_this();
  bus_->call({.destination = *owner, .path = bluez::kRootPath, .interface = bluez::kObjectManager,
              .member = "GetManagedObjects"},
             [weak, owner = *owner](const DbusReply& reply) {
               if (auto self = weak.lock()) self->objectsRead(owner, reply);
             });
}

void BluezSession::objectsRead(const std::string& owner, const DbusReply& reply) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (closed_ || owner_ != owner) return;
  if (!reply) {
    failed("read its objects", reply.error());
    view_.clear();
    const bool denied = reply.error().name == kAccessDenied;
    return report(denied ? BluetoothRadioState::unauthorized : BluetoothRadioState::unsupported);
  }
  if (!view_.reset(*reply)) bluetoothLogger().error("BlueZ listed its objects out of shape");
  report(view_.state());
}

void BluezSession::signalled(const DbusSignal& signal) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (closed_ || !owner_ || signal.sender != *owner_) return;
  std::optional<BluezHearing> hearing;
  if (signal.interface == bluez::kObjectManager && signal.member == "InterfacesAdded") {
    hearing = view_.interfacesAdded(signal.arguments);
  } else if (signal.interface == bluez::kObjectManager && signal.member == "InterfacesRemoved") {
    view_.interfacesRemoved(signal.arguments);
  } else if (signal.interface == kDbusPropertiesInterface && signal.member == "PropertiesChanged") {
    hearing = view_.propertiesChanged(signal.path, signal.arguments);
  }
  report(view_.state());
  if (hearing && discovering_ && events_.heard) events_.heard(std::move(*hearing));
}

void BluezSession::report(BluetoothRadioState state) {
  if (reported_ == state) return;
  const bool wasOn = reported_ == BluetoothRadioState::poweredOn;
  reported_ = state;
  if (wasOn) {
    // BlueZ ends discovery with the radio; an advertisement is ended here,
    // and the next start registers a new one.
    discovering_ = false;
    dropRegistration(true);
  }
  if (events_.state) events_.state(state);
}

void BluezSession::callAdapter(const char* interface, const char* member, std::vector<DbusValue> arguments,
                               std::function<void(const DbusReply&)> done) {
  const auto adapter = view_.adapter();
  if (!owner_ || !adapter) {
    if (done) done(std::unexpected(DbusError{kDbusErrorServiceUnknown, "no Bluetooth adapter"}));
    return;
  }
  std::weak_ptr<BluezSession> weak = weak_from_this();
  bus_->call({.destination = *owner_, .path = *adapter, .interface = interface, .member = member,
              .arguments = std::move(arguments)},
             [weak, member, done = std::move(done)](const DbusReply& reply) {
               if (!reply) {
                 if (auto self = weak.lock()) {
                   std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                   self->failed(member, reply.error());
                 }
               }
               if (done) done(reply);
             });
}

void BluezSession::failed(const char* what, const DbusError& error) {
  if (error.name == kAccessDenied) refused_->store(true);
  bluetoothLogger().error("BlueZ did not {}: {} ({})", {pub(what), pub(error.name), pub(error.message)});
}

void BluezSession::discover(const std::vector<Uuid>& services) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (closed_) return;
  callAdapter(bluez::kAdapter, "SetDiscoveryFilter",
              {DbusValue::stringVariantDictionary({{"Transport", DbusValue::string(kTransport)},
                                                   {"DuplicateData", DbusValue::boolean(true)},
                                                   {"UUIDs", uuidList(services)}})});
  if (discovering_) return;
  discovering_ = true;
  callAdapter(bluez::kAdapter, "StartDiscovery", {});
}

void BluezSession::stopDiscovery() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!discovering_) return;
  discovering_ = false;
  callAdapter(bluez::kAdapter, "StopDiscovery", {});
}

void BluezSession::advertise(const Uuid& service, std::uint64_t registration, std::function<void(bool)> done) {
  const CollectAfter collectAfter{*this};
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  dropRegistration(true);
  if (closed_ || !owner_ || !view_.adapter()) {
    lock.unlock();
    return done(true);
  }
  const std::string path = std::string(kAdvertisementPath) + std::to_string(nextObject.fetch_add(1));
  std::weak_ptr<BluezSession> weak = weak_from_this();
  auto object = bus_->exportObject(path, [weak, service = lowerText(service), registration](
                                             const DbusIncomingCall& call) -> DbusReply {
    auto self = weak.lock();
    if (!self) return std::unexpected(DbusError{kUnknownMethod, "the advertisement has ended"});
    return self->advertisementCall(call, service, registration);
  });
  if (!object) {
    lock.unlock();
    return done(true);
  }
  registration_ = Registration{registration, path, std::move(*object)};
  callAdapter(bluez::kAdvertisingManager, "RegisterAdvertisement",
              {DbusValue::objectPath(path), DbusValue::stringVariantDictionary({})},
              [weak, registration, done = std::move(done)](const DbusReply& reply) {
                if (auto self = weak.lock()) self->registered(registration, reply);
                done(!reply);
              });
}

void BluezSession::registered(std::uint64_t id, const DbusReply& reply) {
  if (reply) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (registration_ && registration_->id == id) dropRegistration(false);
}

DbusReply BluezSession::advertisementCall(const DbusIncomingCall& call, const std::string& service,
                                          std::uint64_t id) {
  const auto& arguments = call.arguments;
  const bool aboutUs = !arguments.empty() && arguments[0].text() && *arguments[0].text() == bluez::kAdvertisement;
  if (call.interface == kDbusPropertiesInterface && call.member == "GetAll") {
    if (!aboutUs) return std::vector<DbusValue>{DbusValue::stringVariantDictionary({})};
    return std::vector<DbusValue>{advertisementProperties(service)};
  }
  if (call.interface == kDbusPropertiesInterface && call.member == "Get" && aboutUs && arguments.size() == 2) {
    const DbusValue* value = advertisementProperties(service).find(arguments[1].text() ? *arguments[1].text() : "");
    if (value != nullptr) return std::vector<DbusValue>{*value};
  }
  if (call.interface == kIntrospectable && call.member == "Introspect") {
    return std::vector<DbusValue>{DbusValue::string(introspection())};
  }
  if (call.interface == bluez::kAdvertisement && call.member == "Release") {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!owner_ || call.sender != *owner_) return std::unexpected(DbusError{kAccessDenied, "only BlueZ releases"});
    if (registration_ && registration_->id == id) {
      dropRegistration(false);
      if (events_.released && !closed_) events_.released(id);
    }
    return std::vector<DbusValue>{};
  }
  return std::unexpected(DbusError{kUnknownMethod, "no such method"});
}

void BluezSession::unadvertise() {
  const CollectAfter collectAfter{*this};
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  dropRegistration(true);
}

// The object keeps being served until BlueZ has answered the unregistering
// (the reply's handler, on the bus thread, lets it go).
void BluezSession::dropRegistration(bool unregister) {
  if (!registration_) return;
  Registration registration = std::move(*registration_);
  registration_.reset();
  if (!unregister || !owner_ || !view_.adapter()) {
    garbage_.push_back(std::move(registration.object));
    return;
  }
  auto object = std::make_shared<std::unique_ptr<DbusConnection::Subscription>>(std::move(registration.object));
  callAdapter(bluez::kAdvertisingManager, "UnregisterAdvertisement", {DbusValue::objectPath(registration.path)},
              [object](const DbusReply&) {});
}

void BluezSession::collect() {
  Subscriptions ending;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ending = std::move(garbage_);
  }
}

void BluezSession::close() {
  Subscriptions ending;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (closed_) return;
    if (discovering_) callAdapter(bluez::kAdapter, "StopDiscovery", {});
    discovering_ = false;
    dropRegistration(true);
    closed_ = true;
    ending = std::move(subscriptions_);
    for (auto& object : garbage_) ending.push_back(std::move(object));
    garbage_.clear();
  }
  // Outside the lock: ending a subscription waits for a callback that is
  // running, and callbacks take the lock.
  ending.clear();
}

}  // namespace quandrel::platform
