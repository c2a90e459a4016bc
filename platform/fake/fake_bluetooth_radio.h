#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/bluetooth_radio.h"

namespace quandrel::platform {

// A radio the test plays: it sets the authorisation, reports state changes
// and advertisements to the live scanners and advertisers, and reads what
// they were asked to do. Handlers run only when the test delivers something
// (never inline within the engine's calls). One thread.
class FakeBluetoothRadio final : public BluetoothRadio {
public:
  struct ScannerRecord {
    ScannerHandlers handlers;
    BluetoothRadioState state = BluetoothRadioState::unknown;
    bool scanning = false;
    std::vector<Uuid> services;  // of the last scan
    int scans = 0;
    bool live = true;
  };
  struct AdvertiserRecord {
    AdvertiserHandlers handlers;
    BluetoothRadioState state = BluetoothRadioState::unknown;
    bool advertising = false;
    std::optional<Uuid> service;  // of the last start
    int starts = 0;
    bool live = true;
  };

  BluetoothAuthorization authorization() override { return authorization_; }
  std::unique_ptr<Scanner> makeScanner(ScannerHandlers handlers) override;
  std::unique_ptr<Advertiser> makeAdvertiser(AdvertiserHandlers handlers) override;

  // Knobs and views.
  BluetoothAuthorization authorization_ = BluetoothAuthorization::allowedAlways;
  // Every scanner and advertiser made, in order; `live` false once destroyed.
  const std::vector<std::shared_ptr<ScannerRecord>>& scanners() const { return scanners_; }
  const std::vector<std::shared_ptr<AdvertiserRecord>>& advertisers() const { return advertisers_; }
  std::size_t liveScanners() const;
  std::size_t liveAdvertisers() const;

  // To every live scanner (or advertiser): the new state, then stateChanged.
  void setScannerState(BluetoothRadioState state);
  void setAdvertiserState(BluetoothRadioState state);
  // To every live, scanning scanner.
  void hear(std::int64_t rssi, std::vector<Uuid> services, std::vector<Uuid> overflow = {});
  // Ends the pending start of every live advertiser.
  void finishStart(bool failed);

private:
  std::vector<std::shared_ptr<ScannerRecord>> scanners_;
  std::vector<std::shared_ptr<AdvertiserRecord>> advertisers_;
};

}  // namespace quandrel::platform
