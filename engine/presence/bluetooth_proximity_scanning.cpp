// The scanner's half of the proximity engine: the scanner's and the
// permission probe's life, the cycle of scan windows and what a window's
// end makes of the samples.

#include "engine/presence/bluetooth_proximity.h"

namespace quandrel {

namespace {

using platform::BluetoothRadioState;

bool definitive(BluetoothRadioState state) {
  return state == BluetoothRadioState::poweredOn || state == BluetoothRadioState::poweredOff ||
         state == BluetoothRadioState::unsupported;
}

}  // namespace

void BluetoothProximity::rememberRadioState(BluetoothRadioState state) {
  if (definitive(state)) lastRadioState_ = state;
}

bool BluetoothProximity::scannerPoweredOn() const {
  return central_ && central_->state() == BluetoothRadioState::poweredOn;
}

void BluetoothProximity::makeScanner() {
  central_ = radio_.makeScanner({
      .stateChanged =
          [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->scannerStateChanged();
          },
      .discovered =
          [weak = weak_from_this()](std::int64_t rssi, std::vector<Uuid> services, std::vector<Uuid> overflow) {
            if (auto self = weak.lock()) self->discovered(rssi, services, overflow);
          },
  });
}

void BluetoothProximity::makeProbe() {
  permissionProbe_ = radio_.makeScanner({
      .stateChanged =
          [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->probeStateChanged();
          },
      .discovered = nullptr,
  });
}

void BluetoothProximity::probeStateChanged() {
  const BluetoothRadioState state = permissionProbe_->state();
  rememberRadioState(state);
  if (readinessChanged) readinessChanged(readiness());
  const bool settled = radio_.authorization() != BluetoothAuthorization::notDetermined &&
                       state != BluetoothRadioState::unknown && state != BluetoothRadioState::resetting;
  if (settled) permissionProbe_.reset();
}

void BluetoothProximity::scannerStateChanged() {
  rememberRadioState(central_->state());
  if (readinessChanged) readinessChanged(readiness());
  // Any radio change restarts every estimate from unknown.
  stopScanning();
  estimates_.clear();
  for (const auto& [peer, token] : targets_) {
    if (changed) changed(peer, ProximityState::unknown, std::nullopt);
  }
  startScanning();
}

void BluetoothProximity::discovered(std::int64_t rssi, const std::vector<Uuid>& services,
                                    const std::vector<Uuid>& overflow) {
  if (!central_ || !central_->isScanning()) return;
  if (rssi < ProximityEstimate::kWeakestSample || rssi > ProximityEstimate::kStrongestSample) return;
  for (const Uuid& peer : serviceIndex_.peers(services, overflow)) {
    auto& window = samples_[peer];
    if (window.size() < kSamplesPerWindow) window.push_back(rssi);
  }
}

void BluetoothProximity::forgetPeer(const Uuid& peer) {
  estimates_.erase(peer);
  if (changed) changed(peer, ProximityState::unknown, std::nullopt);
  signals_.erase(peer);
  if (signalChanged) signalChanged(peer, std::nullopt);
  if (calibrating_.erase(peer) > 0 && calibrationFinished) calibrationFinished(peer, std::nullopt);
}

void BluetoothProximity::stopScanning() {
  const auto ended = std::exchange(calibrating_, {});
  for (const auto& [peer, giveUp] : ended) {
    if (calibrationFinished) calibrationFinished(peer, std::nullopt);
  }
  ++generation_;
  if (endScan_) endScan_->cancel();
  endScan_.reset();
  if (cycle_) cycle_->cancel();
  cycle_.reset();
  if (central_) central_->stopScan();
  samples_.clear();
}

void BluetoothProximity::startScanning() {
  if (!scannerPoweredOn() || targets_.empty() || cycle_) return;
  scheduleCycle(0);
}

void BluetoothProximity::scheduleCycle(double delay) {
  cycle_ = scheduler_.after(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->scanWindow();
  });
}

void BluetoothProximity::scanWindow() {
  // Without a powered scanner or targets the cycle ends here until
  // scanning is started again.
  if (!scannerPoweredOn() || targets_.empty()) return;
  samples_.clear();
  std::vector<Uuid> services;
  for (const auto& [peer, token] : targets_) {
    if (std::find(services.begin(), services.end(), token) == services.end()) services.push_back(token);
  }
  central_->scan(std::move(services));
  endScan_ = scheduler_.after(kWindow, [weak = weak_from_this(), generation = generation_] {
    if (auto self = weak.lock()) self->endWindow(generation);
  });
}

void BluetoothProximity::endWindow(std::uint64_t generation) {
  if (generation != generation_) return;
  endScan_.reset();
  if (central_) central_->stopScan();
  const double now = scheduler_.now();
  const Date date = wallClock_();
  for (const auto& [peer, token] : targets_) endWindowFor(peer, now, date);
  samples_.clear();
  if (cycle_) scheduleCycle(schedule_.interval(now) - kWindow);
}

void BluetoothProximity::endWindowFor(const Uuid& peer, double now, Date date) {
  const auto heard = samples_.find(peer);
  const std::vector<std::int64_t> none;
  const std::vector<std::int64_t>& window = heard == samples_.end() ? none : heard->second;
  ProximityEstimate estimate = estimates_.contains(peer) ? estimates_.at(peer) : ProximityEstimate();
  const auto baseline = baselines_.find(peer);
  estimate.window(window, now, baseline == baselines_.end() ? ProximityThresholds::kDefaultBaseline : baseline->second);
  if (const auto calibration = calibrating_.find(peer); calibration != calibrating_.end()) {
    const double giveUp = calibration->second;
    if (const auto calibrated = estimate.calibrate(window, now)) {
      baselines_[peer] = *calibrated;
      calibrating_.erase(peer);
      if (calibrationFinished) calibrationFinished(peer, *calibrated);
    } else if (now >= giveUp) {
      calibrating_.erase(peer);
      if (calibrationFinished) calibrationFinished(peer, std::nullopt);
    }
  }
  estimates_.insert_or_assign(peer, estimate);
  ProximitySignal signal{.checkedAt = date, .received = !window.empty()};
  if (!window.empty()) {
    signal.rssi = estimate.rssi();
    signal.measuredAt = date;
  } else if (const auto previous = signals_.find(peer); previous != signals_.end()) {
    signal.rssi = previous->second.rssi;
    signal.measuredAt = previous->second.measuredAt;
  }
  signals_.insert_or_assign(peer, signal);
  if (signalChanged) signalChanged(peer, signal);
  if (changed) changed(peer, estimate.state(), estimate.rssi());
}

}  // namespace quandrel
