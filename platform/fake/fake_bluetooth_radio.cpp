#include "platform/fake/fake_bluetooth_radio.h"

#include <algorithm>

namespace quandrel::platform {

namespace {

class FakeScanner final : public BluetoothRadio::Scanner {
public:
  explicit FakeScanner(std::shared_ptr<FakeBluetoothRadio::ScannerRecord> record) : record_(std::move(record)) {}
  ~FakeScanner() override {
    record_->live = false;
    record_->scanning = false;
  }
  BluetoothRadioState state() const override { return record_->state; }
  bool isScanning() const override { return record_->scanning; }
  void scan(std::vector<Uuid> services) override {
    if (record_->state != BluetoothRadioState::poweredOn) return;
    record_->services = std::move(services);
    record_->scanning = true;
    ++record_->scans;
  }
  void stopScan() override { record_->scanning = false; }

private:
  std::shared_ptr<FakeBluetoothRadio::ScannerRecord> record_;
};

class FakeAdvertiser final : public BluetoothRadio::Advertiser {
public:
  explicit FakeAdvertiser(std::shared_ptr<FakeBluetoothRadio::AdvertiserRecord> record)
      : record_(std::move(record)) {}
  ~FakeAdvertiser() override {
    record_->live = false;
    record_->advertising = false;
  }
  BluetoothRadioState state() const override { return record_->state; }
  bool isAdvertising() const override { return record_->advertising; }
  void startAdvertising(const Uuid& service) override {
    if (record_->state != BluetoothRadioState::poweredOn) return;
    record_->service = service;
    ++record_->starts;
  }
  void stopAdvertising() override { record_->advertising = false; }

private:
  std::shared_ptr<FakeBluetoothRadio::AdvertiserRecord> record_;
};

}  // namespace

std::unique_ptr<BluetoothRadio::Scanner> FakeBluetoothRadio::makeScanner(ScannerHandlers handlers) {
  auto record = std::make_shared<ScannerRecord>();
  record->handlers = std::move(handlers);
  scanners_.push_back(record);
  return std::make_unique<FakeScanner>(record);
}

std::unique_ptr<BluetoothRadio::Advertiser> FakeBluetoothRadio::makeAdvertiser(AdvertiserHandlers handlers) {
  auto record = std::make_shared<AdvertiserRecord>();
  record->handlers = std::move(handlers);
  advertisers_.push_back(record);
  return std::make_unique<FakeAdvertiser>(record);
}

std::size_t FakeBluetoothRadio::liveScanners() const {
  return static_cast<std::size_t>(std::count_if(scanners_.begin(), scanners_.end(), [](auto& r) { return r->live; }));
}

std::size_t FakeBluetoothRadio::liveAdvertisers() const {
  return static_cast<std::size_t>(
      std::count_if(advertisers_.begin(), advertisers_.end(), [](auto& r) { return r->live; }));
}

void FakeBluetoothRadio::setScannerState(BluetoothRadioState state) {
  const auto snapshot = scanners_;  // handlers may make scanners
  for (const auto& record : snapshot) {
    if (!record->live) continue;
    record->state = state;
    if (state != BluetoothRadioState::poweredOn) record->scanning = false;
    if (record->handlers.stateChanged) record->handlers.stateChanged();
  }
}

void FakeBluetoothRadio::setAdvertiserState(BluetoothRadioState state) {
  const auto snapshot = advertisers_;  // handlers may make advertisers
  for (const auto& record : snapshot) {
    if (!record->live) continue;
    record->state = state;
    if (state != BluetoothRadioState::poweredOn) record->advertising = false;
    if (record->handlers.stateChanged) record->handlers.stateChanged();
  }
}

void FakeBluetoothRadio::hear(std::int64_t rssi, std::vector<Uuid> services, std::vector<Uuid> overflow) {
  const auto snapshot = scanners_;
  for (const auto& record : snapshot) {
    if (record->live && record->scanning && record->handlers.discovered) {
      record->handlers.discovered(rssi, services, overflow);
    }
  }
}

void FakeBluetoothRadio::finishStart(bool failed) {
  const auto snapshot = advertisers_;  // handlers may make advertisers
  for (const auto& record : snapshot) {
    if (!record->live || !record->service) continue;
    record->advertising = !failed;
    if (record->handlers.started) record->handlers.started(failed);
  }
}

}  // namespace quandrel::platform
