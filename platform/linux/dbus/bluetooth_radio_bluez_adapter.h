#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluetooth_radio.h"
#include "platform/linux/dbus/dbus_value.h"
#include "runtime/uuid.h"

namespace quandrel::platform {

// BlueZ's names, as the Bluetooth radio uses them.
namespace bluez {
inline constexpr const char* kService = "org.bluez";
inline constexpr const char* kRootPath = "/";
inline constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
inline constexpr const char* kAdapter = "org.bluez.Adapter1";
inline constexpr const char* kDevice = "org.bluez.Device1";
inline constexpr const char* kAdvertisingManager = "org.bluez.LEAdvertisingManager1";
inline constexpr const char* kAdvertisement = "org.bluez.LEAdvertisement1";
inline constexpr const char* kPowered = "Powered";
inline constexpr const char* kRssi = "RSSI";
inline constexpr const char* kUuids = "UUIDs";
}  // namespace bluez

// One advertisement heard: its signal strength (dBm) and the service
// identifiers its device lists.
struct BluezHearing {
  std::int64_t rssi = 0;
  std::vector<Uuid> services;

  friend bool operator==(const BluezHearing&, const BluezHearing&) = default;
};

// What the radio knows of BlueZ's objects: every adapter with its power, and
// the service identifiers of every device. The adapter in use is the first
// one by object path; devices count only under it. A plain value fed with
// the replies and signals of BlueZ's object manager (no I/O, one thread).
class BluezAdapterView {
public:
  // Everything from a GetManagedObjects reply (a{oa{sa{sv}}}); false, with
  // nothing known, when the reply is of another shape.
  bool reset(const std::vector<DbusValue>& reply);
  // BlueZ is gone: nothing known.
  void clear();
  // InterfacesAdded (o a{sa{sv}}); a device that arrives with a signal
  // strength under the adapter in use is heard.
  std::optional<BluezHearing> interfacesAdded(const std::vector<DbusValue>& arguments);
  // InterfacesRemoved (o as).
  void interfacesRemoved(const std::vector<DbusValue>& arguments);
  // PropertiesChanged (s a{sv} as) of the object at `path`; a new signal
  // strength of a device under the adapter in use is heard.
  std::optional<BluezHearing> propertiesChanged(const std::string& path, const std::vector<DbusValue>& arguments);

  // The adapter in use; none without one.
  std::optional<std::string> adapter() const;
  // Without an adapter `unsupported`, else by its power.
  BluetoothRadioState state() const;

  // The service identifiers of a Device1 UUIDs value; texts that are no
  // 128-bit identifier are left out.
  static std::vector<Uuid> servicesFrom(const DbusValue& uuids);

private:
  struct Device {
    std::vector<Uuid> services;
  };

  void addInterfaces(const std::string& path, const DbusValue& interfaces);
  bool underAdapter(const std::string& path) const;
  std::optional<BluezHearing> heard(const std::string& path, const DbusValue* rssi) const;

  // Adapter path → powered.
  std::map<std::string, bool> adapters_;
  std::map<std::string, Device> devices_;
};

}  // namespace quandrel::platform
