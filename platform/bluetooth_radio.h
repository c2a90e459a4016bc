#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/uuid.h"

namespace quandrel::platform {

// Whether this program may use the Bluetooth radio.
enum class BluetoothAuthorization { notDetermined, restricted, denied, allowedAlways };

// The radio as one scanner or advertiser of this program sees it.
enum class BluetoothRadioState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// Bluetooth Low Energy as proximity uses it: a scanner that reports the
// signal strength of advertisements listing given service identifiers, and
// an advertiser that broadcasts one service identifier. A machine without
// an adapter reports `unsupported`.
//
// Threads: everything is called on the queue the radio was made for, and
// every handler runs there, never inline within a call.
//
// Lifetime: destroying a scanner or advertiser stops its scanning or
// advertising; from then on none of its handlers runs, not even one already
// posted.
class BluetoothRadio {
public:
  virtual ~BluetoothRadio() = default;

  class Scanner {
  public:
    virtual ~Scanner() = default;
    virtual BluetoothRadioState state() const = 0;
    virtual bool isScanning() const = 0;
    // Reports every advertisement (repeats included) that lists any of
    // `services`, until `stopScan`. Does nothing unless powered on.
    virtual void scan(std::vector<Uuid> services) = 0;
    virtual void stopScan() = 0;
  };

  struct ScannerHandlers {
    // `state()` changed (the first report follows creation).
    std::function<void()> stateChanged;
    // One advertisement heard while scanning: its signal strength (dBm)
    // and the service identifiers it lists, in its main and overflow lists.
    std::function<void(std::int64_t rssi, std::vector<Uuid> services, std::vector<Uuid> overflow)> discovered;
  };

  class Advertiser {
  public:
    virtual ~Advertiser() = default;
    virtual BluetoothRadioState state() const = 0;
    virtual bool isAdvertising() const = 0;
    // Broadcasts `service` as the only service identifier; the outcome
    // follows through `started`. Does nothing unless powered on.
    virtual void startAdvertising(const Uuid& service) = 0;
    virtual void stopAdvertising() = 0;
  };

  struct AdvertiserHandlers {
    // `state()` changed (the first report follows creation).
    std::function<void()> stateChanged;
    // A start of advertising ended: `failed` when the system refused it.
    std::function<void(bool failed)> started;
  };

  virtual BluetoothAuthorization authorization() = 0;
  // Creating one may make the system ask the person for Bluetooth access
  // while the authorisation is not determined.
  virtual std::unique_ptr<Scanner> makeScanner(ScannerHandlers handlers) = 0;
  virtual std::unique_ptr<Advertiser> makeAdvertiser(AdvertiserHandlers handlers) = 0;
};

}  // namespace quandrel::platform
