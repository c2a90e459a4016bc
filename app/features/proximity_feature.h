#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/features/automatic_screen.h"
#include "app/status/proximity_status.h"
#include "app/workspace_feature.h"
#include "app/workspace_presence_services.h"
#include "engine/presence/bluetooth_proximity.h"
#include "engine/presence/proximity_signal_formatter.h"
#include "engine/wire/records/proximity_diagnostic_snapshot.h"
#include "platform/bluetooth_radio.h"
#include "runtime/app_localization.h"

namespace quandrel {

// Bluetooth nearness between paired devices. A device that controls a peer
// in a mode that depends on the peer being away watches it: asks it to
// advertise, scans for its token and publishes its estimated presence (the
// `proximity` slice). The controlled peer advertises only for peers that may
// control it and view its screen. A device's screen environment report
// tells its peers, through its proximity version, that it takes part.
class ProximityFeature final : public WorkspaceFeature {
public:
  // Seconds the permission sheet waits for a Bluetooth answer before it
  // comes back on its own.
  static constexpr double kBluetoothSetupFallback = 30;

  // `radio` outlives nothing here: the feature holds it. `localization`
  // (the interface language the diagnostics' times follow) outlives the
  // feature.
  ProximityFeature(WorkspaceContext& context, std::shared_ptr<platform::BluetoothRadio> radio,
                   const AppLocalization& localization, bool launchedFromApplications);
  void setScreen(AutomaticScreen& screen) { screen_ = &screen; }

  // Recomputes the watched peers and the subscribers, sends the resulting
  // requests and placeholders, and updates the engine.
  void refreshProximity();
  // Starts a nearby calibration of the peer (unless one runs).
  void calibrateProximity(const Uuid& peer);
  // Asks a watched, connected peer to check its Bluetooth permission.
  void checkRemoteBluetoothPermission(const Uuid& peer);
  // Checks this device's Bluetooth permission (from the permission sheet).
  void checkBluetoothPermission();
  // The inspector's "Scan now": for a connected peer, checks permissions on
  // both sides, rescans and reconciles its screen.
  void scanProximity(const Uuid& peer);
  // Texts and flags of a peer's proximity section.
  ProximityStatus proximityStatus(const Uuid& peer) const;
  UserText<ProximityThresholdStatus> proximityThresholdStatus(const Uuid& peer) const;
  RemoteBluetoothLine remoteBluetoothStatus(const Uuid& peer) const;
  bool bluetoothNeedsAttention(const Uuid& peer) const;
  // The peer's proximity diagnostics (made on first use, kept for the life
  // of the feature). Changes to it are announced like published state.
  ProximityDiagnostics& proximityDiagnostics(const Uuid& peer);
  // The peer's proximity facts for a diagnostic report.
  ProximityDiagnosticSnapshot proximityDiagnosticSnapshot(const Uuid& peer) const;
  // This device was carried away (true) or arrived (false).
  void localMovement(bool departed);
  // The Bluetooth permission for the permission sheet: a prompt started
  // from the set-up is pending; read its state again; recheck it.
  bool bluetoothReturnsToSetup() const { return bluetoothReturnToSetup_; }
  void refreshBluetoothPermission() { proximity_->refreshPermissionState(); }
  void recheckBluetoothPermission() { proximity_->recheckPermission(); }

  void rulesApplied(const WorkspaceRules&) override { refreshProximity(); }
  void stopped() override;
  void maintenance() override { proximity_->retryIfNeeded(); }
  void peerConnected(const Uuid& peer, const Uuid&) override { resetProximity(peer); }
  void peerClosed(const Uuid& peer) override { resetProximity(peer); }
  void peerForgotten(const Uuid& peer) override { resetProximity(peer); }
  void networkChanged() override;
  void controlChanged(const std::optional<Uuid>& peer) override;
  void screenHandoffModeChanged(const Uuid&) override { refreshProximity(); }
  // Whether a peer is watched depends on what it lets this device do.
  void accessChanged(const Uuid&, const std::optional<WorkspaceAccess>&) override { refreshProximity(); }
  bool receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) override;

private:
  bool watchable(const Uuid& peer, bool needsCapability) const;
  // Forgets the peer's proximity state (nothing is sent to it).
  void resetProximity(const Uuid& peer);
  // Control entered `peer`: asks a watchable peer to advertise again and
  // scans once, or asks a not yet capable one for its screen environment.
  void refreshOnControlEntry(const Uuid& peer);
  void sendRequest(const Uuid& peer, bool enabled);
  void sendAdvertisement(const ProximityAdvertisement& advertisement, const Uuid& peer);
  void receiveRequest(const Uuid& peer, const WireMessage& message);
  void receiveAdvertisement(const Uuid& peer, const WireMessage& message);
  void receiveCheckPermission(const Uuid& peer);
  void receiveMovement(const Uuid& peer, const WireMessage& message);
  void receiveScreenEnvironment(const Uuid& peer, const WireMessage& message);
  // Engine callbacks.
  void signalChanged(const Uuid& peer, const std::optional<ProximitySignal>& signal);
  void calibrationFinished(const Uuid& peer, std::optional<double> baseline);
  void estimateChanged(const Uuid& peer, ProximityState state, std::optional<double> rssi);
  void advertisementChanged(const ProximityAdvertisement& advertisement);
  void readinessChanged(BluetoothReadiness readiness);
  ProximityState known(const Uuid& peer) const;

  std::shared_ptr<platform::BluetoothRadio> radio_;
  std::unique_ptr<MainQueueScheduler> scheduler_;
  std::shared_ptr<BluetoothProximity> proximity_;
  const AppLocalization& localization_;
  bool launchedFromApplications_;
  AutomaticScreen* screen_ = nullptr;
  std::map<Uuid, std::unique_ptr<ProximityDiagnostics>> diagnostics_;
  bool bluetoothReturnToSetup_ = false;
  // The peer this device controls.
  std::optional<Uuid> controlled_;
};

}  // namespace quandrel
