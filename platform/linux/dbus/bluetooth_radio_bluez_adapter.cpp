#include "platform/linux/dbus/bluetooth_radio_bluez_adapter.h"

#include <algorithm>

#include <utility>

namespace quandrel::platform {

bool BluezAdapterView::reset(const std::vector<DbusValue>& reply) {
  clear();
  if (reply.size() != 1 || reply[0].type() != DbusValue::Type::array) return false;
  for (const DbusValue& entry : reply[0].items()) {
    if (entry.items().size() != 2 || entry.items()[0].text() == nullptr) continue;
    addInterfaces(*entry.items()[0].text(), entry.items()[1]);
  }
  return true;
}

void BluezAdapterView::clear() {
  adapters_.clear();
  devices_.clear();
}

std::optional<BluezHearing> BluezAdapterView::interfacesAdded(const std::vector<DbusValue>& arguments) {
  if (arguments.size() != 2 || arguments[0].text() == nullptr) return std::nullopt;
  const std::string& path = *arguments[0].text();
  addInterfaces(path, arguments[1]);
  const DbusValue* device = arguments[1].find(bluez::kDevice);
  return device == nullptr ? std::nullopt : heard(path, device->find(bluez::kRssi));
}

void BluezAdapterView::interfacesRemoved(const std::vector<DbusValue>& arguments) {
  if (arguments.size() != 2 || arguments[0].text() == nullptr) return;
  const std::string& path = *arguments[0].text();
  for (const DbusValue& name : arguments[1].items()) {
    if (name.text() == nullptr) continue;
    if (*name.text() == bluez::kAdapter) adapters_.erase(path);
    if (*name.text() == bluez::kDevice) devices_.erase(path);
  }
}

std::optional<BluezHearing> BluezAdapterView::propertiesChanged(const std::string& path,
                                                               const std::vector<DbusValue>& arguments) {
  if (arguments.size() < 2 || arguments[0].text() == nullptr) return std::nullopt;
  const std::string& interface = *arguments[0].text();
  const DbusValue& changed = arguments[1];
  if (interface == bluez::kAdapter) {
    const auto adapter = adapters_.find(path);
    const DbusValue* powered = changed.find(bluez::kPowered);
    if (adapter != adapters_.end() && powered != nullptr && powered->asBool()) adapter->second = *powered->asBool();
    return std::nullopt;
  }
  if (interface != bluez::kDevice) return std::nullopt;
  Device& device = devices_[path];
  if (const DbusValue* uuids = changed.find(bluez::kUuids)) device.services = servicesFrom(*uuids);
  return heard(path, changed.find(bluez::kRssi));
}

std::optional<std::string> BluezAdapterView::adapter() const {
  if (adapters_.empty()) return std::nullopt;
  return adapters_.begin()->first;
}

BluetoothRadioState BluezAdapterView::state() const {
  if (adapters_.empty()) return BluetoothRadioState::unsupported;
  return adapters_.begin()->second ? BluetoothRadioState::poweredOn : BluetoothRadioState::poweredOff;
}

std::vector<Uuid> BluezAdapterView::servicesFrom(const DbusValue& uuids) {
  std::vector<Uuid> services;
  for (const DbusValue& item : uuids.unwrapped().items()) {
    const std::string* text = item.text();
    if (text == nullptr) continue;
    if (auto uuid = Uuid::fromString(*text)) services.push_back(*uuid);
  }
  return services;
}

void BluezAdapterView::addInterfaces(const std::string& path, const DbusValue& interfaces) {
  if (const DbusValue* adapter = interfaces.find(bluez::kAdapter)) {
    const DbusValue* powered = adapter->find(bluez::kPowered);
    adapters_[path] = powered != nullptr && powered->asBool().value_or(false);
  }
  if (const DbusValue* device = interfaces.find(bluez::kDevice)) {
    const DbusValue* uuids = device->find(bluez::kUuids);
    devices_[path].services = uuids == nullptr ? std::vector<Uuid>{} : servicesFrom(*uuids);
  }
}

bool BluezAdapterView::underAdapter(const std::string& path) const {
  const auto adapter = this->adapter();
  return adapter && path.size() > adapter->size() + 1 && path.starts_with(*adapter) && path[adapter->size()] == '/';
}

std::optional<BluezHearing> BluezAdapterView::heard(const std::string& path, const DbusValue* rssi) const {
  if (rssi == nullptr || !underAdapter(path)) return std::nullopt;
  const auto strength = rssi->asInteger();
  const auto device = devices_.find(path);
  if (!strength || device == devices_.end()) return std::nullopt;
  return BluezHearing{*strength, device->second.services};
}

}  // namespace quandrel::platform
