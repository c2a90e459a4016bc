#include "engine/presence/bluetooth_proximity.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

using platform::BluetoothRadioState;

// Milliseconds from `then` to `now`, held within 0 (also for NaN) and one day.
double ageMilliseconds(Date then, Date now) {
  const double age = (now.unixSeconds() - then.unixSeconds()) * 1000.0;
  if (!(age > 0)) return 0;
  return std::min(age, ProximityDiagnosticSnapshot::kLongestAgeMS);
}

}  // namespace

std::shared_ptr<BluetoothProximity> BluetoothProximity::make(platform::BluetoothRadio& radio, Scheduler& scheduler,
                                                             std::function<Date()> wallClock) {
  if (!wallClock) wallClock = [] { return Date::now(); };
  return std::shared_ptr<BluetoothProximity>(new BluetoothProximity(radio, scheduler, std::move(wallClock)));
}

BluetoothProximity::BluetoothProximity(platform::BluetoothRadio& radio, Scheduler& scheduler,
                                       std::function<Date()> wallClock)
    : radio_(radio), scheduler_(scheduler), wallClock_(std::move(wallClock)) {}

BluetoothProximity::~BluetoothProximity() {
  if (cycle_) cycle_->cancel();
  if (endScan_) endScan_->cancel();
}

BluetoothReadiness BluetoothProximity::readiness() const {
  std::optional<BluetoothRadioState> state = lastRadioState_;
  if (central_) {
    state = central_->state();
  } else if (peripheral_) {
    state = peripheral_->state();
  } else if (permissionProbe_) {
    state = permissionProbe_->state();
  }
  return resolveBluetoothReadiness(radio_.authorization(), state);
}

void BluetoothProximity::refreshPermissionState() {
  if (radio_.authorization() == BluetoothAuthorization::allowedAlways) {
    // Managers made before the person allowed Bluetooth stay unauthorised.
    if (advertisingWanted_ && peripheral_ && peripheral_->state() == BluetoothRadioState::unauthorized) {
      peripheral_.reset();
      advertisingPending_ = false;
      makeAdvertiser();
    }
    if (!targets_.empty() && central_ && central_->state() == BluetoothRadioState::unauthorized) {
      stopScanning();
      central_.reset();
      makeScanner();
    }
  }
  if (readinessChanged) readinessChanged(readiness());
  if (advertisingWanted_) publishAdvertisement(advertisement_);
}

void BluetoothProximity::checkPermission() {
  refreshPermissionState();
  if (!central_ && !peripheral_ && !permissionProbe_) makeProbe();
  retryIfNeeded();
}

void BluetoothProximity::recheckPermission() {
  if (radio_.authorization() == BluetoothAuthorization::notDetermined) return refreshPermissionState();
  checkPermission();
}

void BluetoothProximity::retryIfNeeded() {
  refreshPermissionState();
  if (advertisingWanted_ && peripheral_ && peripheral_->state() == BluetoothRadioState::poweredOn &&
      !peripheral_->isAdvertising() && !advertisingPending_) {
    startAdvertising();
  }
}

void BluetoothProximity::setTargets(std::unordered_map<Uuid, Uuid> targets,
                                    std::unordered_map<Uuid, double> baselines) {
  baselines_ = std::move(baselines);
  if (targets == targets_) return;
  std::vector<Uuid> touched;
  for (const auto& [peer, token] : targets_) {
    const auto now = targets.find(peer);
    if (now == targets.end() || now->second != token) touched.push_back(peer);
  }
  for (const auto& [peer, token] : targets) {
    if (!targets_.contains(peer)) touched.push_back(peer);
  }
  for (const Uuid& peer : touched) forgetPeer(peer);
  targets_ = std::move(targets);
  serviceIndex_ = ProximityServiceIndex(targets_);
  schedule_.movement(scheduler_.now());
  stopScanning();
  if (targets_.empty()) {
    central_.reset();
    estimates_.clear();
  } else if (central_) {
    startScanning();
  } else {
    makeScanner();
  }
}

void BluetoothProximity::movementDetected() {
  schedule_.movement(scheduler_.now());
  scanOnce();
}

void BluetoothProximity::scanOnce() {
  if (targets_.empty() || !scannerPoweredOn() || endScan_) return;
  if (cycle_) cycle_->cancel();
  cycle_.reset();
  startScanning();
}

void BluetoothProximity::calibrateNearby(const Uuid& peer) {
  if (!targets_.contains(peer) || !scannerPoweredOn()) {
    if (calibrationFinished) calibrationFinished(peer, std::nullopt);
    return;
  }
  const double now = scheduler_.now();
  calibrating_[peer] = now + kCalibrationSpan;
  schedule_.movement(now);
  scanOnce();
}

void BluetoothProximity::resetEstimate(const Uuid& peer) {
  estimates_.erase(peer);
  if (changed) changed(peer, ProximityState::unknown, std::nullopt);
}

void BluetoothProximity::stop() {
  permissionProbe_.reset();
  setTargets({}, {});
  setAdvertising(false);
}

ProximityDiagnosticSnapshot BluetoothProximity::diagnosticSnapshot(const Uuid& peer, double baseline, Date now) const {
  ProximityDiagnosticSnapshot s;
  const auto estimate = estimates_.find(peer);
  s.state = estimate == estimates_.end() ? ProximityState::unknown : estimate->second.state();
  s.estimate = s.state;
  s.readiness = readiness();
  s.hasTarget = targets_.contains(peer);
  s.scanning = central_ && central_->isScanning();
  s.scanPending = endScan_ != nullptr;
  s.advertising = peripheral_ && peripheral_->isAdvertising();
  s.advertisingWanted = advertisingWanted_;
  s.advertisingPending = advertisingPending_;
  s.localAdvertisement = advertisement_.status;
  if (const auto signal = signals_.find(peer); signal != signals_.end()) {
    s.rssi = signal->second.rssi;
    s.received = signal->second.received;
    if (signal->second.measuredAt) s.measuredAgeMS = ageMilliseconds(*signal->second.measuredAt, now);
    s.checkedAgeMS = ageMilliseconds(signal->second.checkedAt, now);
  }
  const ProximityThresholds thresholds(baseline);
  s.nearbyThreshold = thresholds.nearby;
  s.awayThreshold = thresholds.away;
  return s;
}

}  // namespace quandrel
