#pragma once

#include <atomic>
#include <memory>

#include "platform/bluetooth_radio.h"
#include "platform/linux/dbus/dbus_connection.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// The Bluetooth radio through BlueZ (org.bluez on the system bus).
//
// The radio is BlueZ's first adapter by object path (its object manager's
// objects, followed through InterfacesAdded and InterfacesRemoved); its state
// is that adapter's Powered property. No org.bluez on the bus, or no adapter,
// is `unsupported`; BlueZ refusing this program (AccessDenied) is
// `unauthorized`, and the authorisation then `restricted` (a system policy
// the person cannot grant from here). Otherwise the authorisation is
// `allowedAlways`: BlueZ asks no one per program.
//
// Advertising exports one org.bluez.LEAdvertisement1 object per start (Type
// "broadcast": nothing can connect; ServiceUUIDs the one service; no name)
// and registers it with the adapter's LEAdvertisingManager1; BlueZ's refusal
// ends the start with `started(true)`, its Release ends advertising. Only
// BlueZ's own connection may release it. Stopping or destroying the advertiser
// unregisters it.
//
// Scanning sets the adapter's discovery filter (Transport "le",
// DuplicateData, the services) and starts discovery; each new signal strength
// of a device under the adapter (a device found with one, a PropertiesChanged
// of its RSSI) that lists a scanned service is reported with the device's
// service identifiers (BlueZ keeps no overflow list apart). Stopping or
// destroying the scanner stops discovery. BlueZ keeps one discovery per bus
// connection, and every scanner shares the program's system bus: one scanner
// at a time should scan.
//
// Only signals from the connection that owns org.bluez count, so no other
// program on the bus can forge a state or a hearing.
//
// Threads: everything is called on `queue`, handlers run there, never inline
// (see BluetoothRadio). Bus work runs on the connection's thread.
class BluetoothRadioBluez final : public BluetoothRadio {
public:
  // `queue` outlives the radio and every scanner and advertiser it makes.
  BluetoothRadioBluez(std::shared_ptr<DbusConnection> systemBus, Executor& queue);

  BluetoothAuthorization authorization() override;
  std::unique_ptr<Scanner> makeScanner(ScannerHandlers handlers) override;
  std::unique_ptr<Advertiser> makeAdvertiser(AdvertiserHandlers handlers) override;

private:
  std::shared_ptr<DbusConnection> bus_;
  Executor& queue_;
  // Set once BlueZ refused one of this radio's calls.
  std::shared_ptr<std::atomic<bool>> refused_;
};

}  // namespace quandrel::platform
