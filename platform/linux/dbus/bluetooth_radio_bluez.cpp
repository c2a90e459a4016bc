#include "platform/linux/dbus/bluetooth_radio_bluez.h"

#include <algorithm>
#include <utility>

#include "platform/callback_gate.h"
#include "platform/linux/dbus/bluetooth_radio_bluez_session.h"

namespace quandrel::platform {

namespace {

// The queue side of a handle: the last state reported, kept where the
// handle's caller reads it. The gate is closed first on destruction, so
// nothing posted runs on a handle that is gone.
template <typename Handle>
class BluezHandle : public Handle {
public:
  explicit BluezHandle(Executor& queue) : gate_(queue) {}
  ~BluezHandle() override {
    gate_.close();
    if (session_) session_->close();
  }
  BluetoothRadioState state() const override { return state_; }

protected:
  CallbackGate gate_;
  std::shared_ptr<BluezSession> session_;
  BluetoothRadioState state_ = BluetoothRadioState::unknown;
};

class BluezScanner final : public BluezHandle<BluetoothRadio::Scanner> {
public:
  BluezScanner(Executor& queue, BluetoothRadio::ScannerHandlers handlers)
      : BluezHandle(queue), handlers_(std::move(handlers)) {}

  void attach(const std::shared_ptr<DbusConnection>& bus, std::shared_ptr<std::atomic<bool>> refused) {
    session_ = BluezSession::start(
        bus, std::move(refused),
        {.state = gate_.bind(std::function<void(BluetoothRadioState)>([this](BluetoothRadioState state) { stateReported(state); })),
         .heard = gate_.bind(std::function<void(BluezHearing)>([this](const BluezHearing& hearing) { heard(hearing); })),
         .released = nullptr});
  }

  bool isScanning() const override { return scanning_; }

  void scan(std::vector<Uuid> services) override {
    if (state_ != BluetoothRadioState::poweredOn) return;
    services_ = std::move(services);
    scanning_ = true;
    session_->discover(services_);
  }

  void stopScan() override {
    if (!scanning_) return;
    scanning_ = false;
    session_->stopDiscovery();
  }

private:
  void stateReported(BluetoothRadioState state) {
    state_ = state;
    if (state != BluetoothRadioState::poweredOn) scanning_ = false;
    // A copy: the handler may destroy this scanner.
    if (auto changed = handlers_.stateChanged) changed();
  }

  void heard(const BluezHearing& hearing) {
    if (!scanning_) return;
    const bool wanted = std::ranges::any_of(
        hearing.services, [&](const Uuid& service) { return std::ranges::find(services_, service) != services_.end(); });
    if (!wanted) return;
    if (auto discovered = handlers_.discovered) discovered(hearing.rssi, hearing.services, {});
  }

  BluetoothRadio::ScannerHandlers handlers_;
  bool scanning_ = false;
  std::vector<Uuid> services_;
};

class BluezAdvertiser final : public BluezHandle<BluetoothRadio::Advertiser> {
public:
  BluezAdvertiser(Executor& queue, BluetoothRadio::AdvertiserHandlers handlers)
      : BluezHandle(queue), handlers_(std::move(handlers)) {}

  void attach(const std::shared_ptr<DbusConnection>& bus, std::shared_ptr<std::atomic<bool>> refused) {
    session_ = BluezSession::start(
        bus, std::move(refused),
        {.state = gate_.bind(std::function<void(BluetoothRadioState)>([this](BluetoothRadioState state) { stateReported(state); })),
         .heard = nullptr,
         .released = gate_.bind(std::function<void(std::uint64_t)>([this](std::uint64_t start) { released(start); }))});
  }

  bool isAdvertising() const override { return advertising_; }

  // Each start has a number; only the latest one's outcome counts.
  void startAdvertising(const Uuid& service) override {
    if (state_ != BluetoothRadioState::poweredOn) return;
    advertising_ = false;
    const std::uint64_t start = ++starts_;
    session_->advertise(service, start, gate_.bind(std::function<void(bool)>([this, start](bool failed) { finished(start, failed); })));
  }

  void stopAdvertising() override {
    ++starts_;
    advertising_ = false;
    session_->unadvertise();
  }

private:
  void stateReported(BluetoothRadioState state) {
    state_ = state;
    if (state != BluetoothRadioState::poweredOn) {
      ++starts_;
      advertising_ = false;
    }
    if (auto changed = handlers_.stateChanged) changed();
  }

  void finished(std::uint64_t start, bool failed) {
    if (start != starts_) return;
    advertising_ = !failed;
    if (auto started = handlers_.started) started(failed);
  }

  void released(std::uint64_t start) {
    if (start == starts_) advertising_ = false;
  }

  BluetoothRadio::AdvertiserHandlers handlers_;
  bool advertising_ = false;
  std::uint64_t starts_ = 0;
};

}  // namespace

BluetoothRadioBluez::BluetoothRadioBluez(std::shared_ptr<DbusConnection> systemBus, Executor& queue)
    : bus_(std::move(systemBus)), queue_(queue), refused_(std::make_shared<std::atomic<bool>>(false)) {}

BluetoothAuthorization BluetoothRadioBluez::authorization() {
  return refused_->load() ? BluetoothAuthorization::restricted : BluetoothAuthorization::allowedAlways;
}

std::unique_ptr<BluetoothRadio::Scanner> BluetoothRadioBluez::makeScanner(ScannerHandlers handlers) {
  auto scanner = std::make_unique<BluezScanner>(queue_, std::move(handlers));
  scanner->attach(bus_, refused_);
  return scanner;
}

std::unique_ptr<BluetoothRadio::Advertiser> BluetoothRadioBluez::makeAdvertiser(AdvertiserHandlers handlers) {
  auto advertiser = std::make_unique<BluezAdvertiser>(queue_, std::move(handlers));
  advertiser->attach(bus_, refused_);
  return advertiser;
}

}  // namespace quandrel::platform
