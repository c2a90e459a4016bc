#pragma once

// The one talker to the Bluetooth radio. As advertiser it broadcasts a
// random token as a service identifier while some peer wants to measure
// this machine, and describes that broadcast in a ProximityAdvertisement.
// As scanner it listens, in 2 s windows every 5 s (for two minutes after a
// movement, a target change or a calibration) or every 30 s, for the
// tokens of its targets, and at the end of each window updates each
// target's near/away estimate, its last measurement and a running
// calibration. It also owns the Bluetooth readiness a person is shown.
//
// Single-threaded: the owner calls everything on the radio's queue (the
// main queue), where the radio's handlers and the scheduler's timers run
// too. Every callback runs synchronously inside the operation or radio
// report that causes it; an unset one is skipped. A window end of an
// earlier scanning run does nothing.

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "engine/presence/bluetooth_readiness_resolution.h"
#include "engine/presence/proximity_estimate.h"
#include "engine/presence/proximity_service_index.h"
#include "engine/presence/proximity_signal.h"
#include "engine/wire/records/proximity_advertisement.h"
#include "engine/wire/records/proximity_diagnostic_snapshot.h"
#include "platform/bluetooth_radio.h"
#include "runtime/scheduler.h"

namespace quandrel {

class BluetoothProximity : public std::enable_shared_from_this<BluetoothProximity> {
public:
  static constexpr double kWindow = 2;
  static constexpr double kCalibrationSpan = 20;
  static constexpr std::size_t kSamplesPerWindow = 64;

  // `radio` and `scheduler` outlive the engine. Nothing is created yet.
  // `wallClock` gives the dates of measurements (defaults to now).
  static std::shared_ptr<BluetoothProximity> make(platform::BluetoothRadio& radio, Scheduler& scheduler,
                                                  std::function<Date()> wallClock = nullptr);
  ~BluetoothProximity();
  BluetoothProximity(const BluetoothProximity&) = delete;
  BluetoothProximity& operator=(const BluetoothProximity&) = delete;

  // Set by the owner before the first operation.
  // A target's estimate after a window, a reset, a target change or a
  // radio change (the RSSI absent when unknown).
  std::function<void(const Uuid& peer, ProximityState state, std::optional<double> rssi)> changed;
  std::function<void(const ProximityAdvertisement&)> advertisementChanged;
  // Readiness re-evaluated (also when unchanged).
  std::function<void(BluetoothReadiness)> readinessChanged;
  // A target's last measurement after a window, or its removal (absent).
  std::function<void(const Uuid& peer, const std::optional<ProximitySignal>&)> signalChanged;
  // A calibration ended with a new baseline, or without one.
  std::function<void(const Uuid& peer, std::optional<double> baseline)> calibrationFinished;

  const ProximityAdvertisement& advertisement() const { return advertisement_; }
  BluetoothReadiness permission() const { return bluetoothPermission(radio_.authorization()); }
  BluetoothReadiness readiness() const;

  void checkPermission();
  void refreshPermissionState();
  // Restarts a failed or interrupted start of advertising (the owner calls
  // it every 15 s while listening).
  void retryIfNeeded();
  // Re-checks without making the system ask the person.
  void recheckPermission();
  void setAdvertising(bool wanted);
  // Replaces the targets (peer -> advertised token) and their baselines.
  void setTargets(std::unordered_map<Uuid, Uuid> targets, std::unordered_map<Uuid, double> baselines);
  void movementDetected();
  // Opens a window now, unless one is open.
  void scanOnce();
  void calibrateNearby(const Uuid& peer);
  void resetEstimate(const Uuid& peer);
  // Ends all radio activity.
  void stop();
  ProximityDiagnosticSnapshot diagnosticSnapshot(const Uuid& peer, double baseline, Date now) const;

private:
  BluetoothProximity(platform::BluetoothRadio& radio, Scheduler& scheduler, std::function<Date()> wallClock);

  // Advertising (bluetooth_proximity_advertising.cpp).
  void publishAdvertisement(ProximityAdvertisement candidate);
  void publish(ProximityAdvertisement::Status status);
  void startAdvertising();
  void makeAdvertiser();
  void advertiserStateChanged();
  void advertisingStarted(bool failed);

  // Scanning (bluetooth_proximity_scanning.cpp).
  void makeScanner();
  void makeProbe();
  void rememberRadioState(platform::BluetoothRadioState state);
  void scannerStateChanged();
  void probeStateChanged();
  void discovered(std::int64_t rssi, const std::vector<Uuid>& services, const std::vector<Uuid>& overflow);
  void forgetPeer(const Uuid& peer);
  void stopScanning();
  void startScanning();
  void scheduleCycle(double delay);
  void scanWindow();
  void endWindow(std::uint64_t generation);
  void endWindowFor(const Uuid& peer, double now, Date date);
  bool scannerPoweredOn() const;

  platform::BluetoothRadio& radio_;
  Scheduler& scheduler_;
  std::function<Date()> wallClock_;
  ProximityAdvertisement advertisement_{ProximityAdvertisement::Status::unavailable};
  std::unique_ptr<platform::BluetoothRadio::Scanner> central_;
  std::unique_ptr<platform::BluetoothRadio::Advertiser> peripheral_;
  std::unique_ptr<platform::BluetoothRadio::Scanner> permissionProbe_;
  std::optional<platform::BluetoothRadioState> lastRadioState_;
  bool advertisingWanted_ = false;
  bool advertisingPending_ = false;
  Uuid token_ = Uuid::random();
  std::unordered_map<Uuid, Uuid> targets_;
  ProximityServiceIndex serviceIndex_;
  std::unordered_map<Uuid, double> baselines_;
  std::unordered_map<Uuid, ProximityEstimate> estimates_;
  std::unordered_map<Uuid, std::vector<std::int64_t>> samples_;
  std::shared_ptr<WorkItem> cycle_;
  std::shared_ptr<WorkItem> endScan_;
  std::uint64_t generation_ = 0;
  ProximityScanSchedule schedule_;
  std::unordered_map<Uuid, ProximitySignal> signals_;
  std::unordered_map<Uuid, double> calibrating_;
};

}  // namespace quandrel
