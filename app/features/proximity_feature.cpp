#include "app/features/proximity_feature.h"

#include "app/proximity_measurement.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/presence/proximity_estimate.h"
#include "engine/wire/wire_command.h"
#include "runtime/date.h"

namespace quandrel {

namespace {

const ProximityAdvertisement kPlaceholder{ProximityAdvertisement::Status::unavailable};

double storedBaseline(const WorkspacePreferences& preferences, const Uuid& peer) {
  return preferences.preferences(peer).nearbyRSSI.value_or(ProximityThresholds::kDefaultBaseline);
}

}  // namespace

ProximityFeature::ProximityFeature(WorkspaceContext& context, std::shared_ptr<platform::BluetoothRadio> radio,
                                   const AppLocalization& localization, bool launchedFromApplications)
    : WorkspaceFeature(context),
      radio_(std::move(radio)),
      localization_(localization),
      launchedFromApplications_(launchedFromApplications) {
  scheduler_ = std::make_unique<MainQueueScheduler>(context.clock, context.mainQueue);
  proximity_ = BluetoothProximity::make(*radio_, *scheduler_);
  context.publication.quietState().proximity.bluetoothReadiness = proximity_->permission();
  proximity_->signalChanged = guarded<const Uuid&, const std::optional<ProximitySignal>&>(
      [this](const Uuid& peer, const std::optional<ProximitySignal>& signal) { signalChanged(peer, signal); });
  proximity_->calibrationFinished = weakly(&ProximityFeature::calibrationFinished);
  proximity_->changed = weakly(&ProximityFeature::estimateChanged);
  proximity_->advertisementChanged = guarded<const ProximityAdvertisement&>(
      [this](const ProximityAdvertisement& advertisement) { advertisementChanged(advertisement); });
  proximity_->readinessChanged = weakly(&ProximityFeature::readinessChanged);
}

// --- the watched peers and the subscribers ---

bool ProximityFeature::watchable(const Uuid& peer, bool needsCapability) const {
  if (!state().workspace.connected.contains(peer) || !state().workspace.pointerRuntimeEnabled) return false;
  if (needsCapability && !state().proximity.capable.contains(peer)) return false;
  if (!usesProximity(preferences().preferences(peer).resolvedScreenHandoffMode())) return false;
  const auto& access = state().workspace.peerAccess;
  auto found = access.find(peer);
  return found == access.end() || (found->second.control && found->second.screen);
}

void ProximityFeature::refreshProximity() {
  const auto& connected = state().workspace.connected;
  PeerSet watched;
  for (const auto& peer : connected) {
    if (watchable(peer, true)) watched.insert(peer);
  }
  for (const auto& peer : PeerSet(state().proximity.requested)) {
    if (watched.contains(peer)) continue;
    if (connected.contains(peer)) sendRequest(peer, false);
    change([&](WorkspaceState& s) {
      s.proximity.peerAdvertisements.erase(peer);
      s.proximity.peerProximity.erase(peer);
    });
  }
  for (const auto& peer : watched) {
    if (!state().proximity.requested.contains(peer)) sendRequest(peer, true);
  }
  if (state().proximity.requested != watched) change([&](WorkspaceState& s) { s.proximity.requested = watched; });
  std::unordered_map<Uuid, Uuid> targets;
  std::unordered_map<Uuid, double> baselines;
  for (const auto& peer : watched) {
    const auto& advertisements = state().proximity.peerAdvertisements;
    auto advertisement = advertisements.find(peer);
    if (advertisement != advertisements.end() &&
        advertisement->second.status == ProximityAdvertisement::Status::ready && advertisement->second.token) {
      targets.emplace(peer, *advertisement->second.token);
    }
    if (auto baseline = preferences().preferences(peer).nearbyRSSI) baselines.emplace(peer, *baseline);
  }
  proximity_->setTargets(std::move(targets), std::move(baselines));
  PeerSet dropped;
  const auto& rules = state().rules;
  for (const auto& peer : state().proximity.subscribers) {
    const bool allowed = connected.contains(peer) && rules.receiving.contains(peer) && rules.sharingScreen.contains(peer);
    if (allowed) continue;
    if (connected.contains(peer)) sendAdvertisement(kPlaceholder, peer);
    dropped.insert(peer);
  }
  if (!dropped.empty()) {
    change([&](WorkspaceState& s) {
      for (const auto& peer : dropped) s.proximity.subscribers.erase(peer);
    });
  }
  proximity_->setAdvertising(!state().proximity.subscribers.empty());
}

void ProximityFeature::resetProximity(const Uuid& peer) {
  change([&](WorkspaceState& s) {
    s.proximity.capable.erase(peer);
    s.proximity.requested.erase(peer);
    s.proximity.subscribers.erase(peer);
    s.proximity.peerAdvertisements.erase(peer);
    s.proximity.peerProximity.erase(peer);
  });
  refreshProximity();
}

void ProximityFeature::refreshOnControlEntry(const Uuid& peer) {
  if (!watchable(peer, false)) return;
  if (!state().proximity.capable.contains(peer)) {
    return send(peer, WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
  }
  refreshProximity();
  sendRequest(peer, true);
  proximity_->scanOnce();
}

// Control entering a peer (a new controlled peer, not none).
void ProximityFeature::controlChanged(const std::optional<Uuid>& peer) {
  const auto previous = controlled_;
  controlled_ = peer;
  if (peer && peer != previous) refreshOnControlEntry(*peer);
}

// Nothing is watched any more: the watched peers hear so, and proximity
// forgets every peer.
void ProximityFeature::stopped() {
  controlled_.reset();
  for (const auto& peer : state().proximity.requested) {
    if (state().workspace.connected.contains(peer)) sendRequest(peer, false);
  }
  proximity_->setTargets({}, {});
  proximity_->setAdvertising(false);
  proximity_->stop();
  change([](WorkspaceState& s) {
    s.proximity.capable.clear();
    s.proximity.requested.clear();
    s.proximity.subscribers.clear();
    s.proximity.peerAdvertisements.clear();
    s.proximity.peerProximity.clear();
  });
}

void ProximityFeature::networkChanged() {
  proximity_->movementDetected();
  for (const auto& peer : state().proximity.subscribers) {
    if (!state().workspace.connected.contains(peer)) continue;
    WireMessage movement(WireCommand::workspaceProximityMovement);
    movement.proximityVersion = 1;
    send(peer, std::move(movement));
  }
}

void ProximityFeature::localMovement(bool departed) {
  if (departed) return proximity_->movementDetected();
  proximity_->scanOnce();
}

void ProximityFeature::sendRequest(const Uuid& peer, bool enabled) {
  WireMessage request(WireCommand::workspaceProximityRequest);
  request.proximityEnabled = enabled;
  send(peer, std::move(request));
}

void ProximityFeature::sendAdvertisement(const ProximityAdvertisement& advertisement, const Uuid& peer) {
  WireMessage message(WireCommand::workspaceProximityAdvertisement);
  message.proximityAdvertisement = advertisement;
  send(peer, std::move(message));
}

// --- receiving ---

bool ProximityFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  switch (admitted.command) {
    case WireCommand::workspaceProximityMovement: receiveMovement(peer, message); return true;
    case WireCommand::workspaceProximityCheckPermission: receiveCheckPermission(peer); return true;
    case WireCommand::workspaceProximityRequest: receiveRequest(peer, message); return true;
    case WireCommand::workspaceProximityAdvertisement: receiveAdvertisement(peer, message); return true;
    // Presence stores the report after this feature took its part.
    case WireCommand::workspaceScreenEnvironment: receiveScreenEnvironment(peer, message); return false;
    default: return false;
  }
}

void ProximityFeature::receiveRequest(const Uuid& peer, const WireMessage& message) {
  if (!message.proximityEnabled) return;
  const auto& rules = state().rules;
  const bool subscribes =
      *message.proximityEnabled && rules.receiving.contains(peer) && rules.sharingScreen.contains(peer);
  if (subscribes != state().proximity.subscribers.contains(peer)) {
    change([&](WorkspaceState& s) {
      if (subscribes) {
        s.proximity.subscribers.insert(peer);
      } else {
        s.proximity.subscribers.erase(peer);
      }
    });
  }
  proximity_->setAdvertising(!state().proximity.subscribers.empty());
  proximity_->refreshPermissionState();
  sendAdvertisement(subscribes ? proximity_->advertisement() : kPlaceholder, peer);
}

void ProximityFeature::receiveAdvertisement(const Uuid& peer, const WireMessage& message) {
  if (!state().proximity.requested.contains(peer) || !message.proximityAdvertisement) return;
  const ProximityAdvertisement& advertisement = *message.proximityAdvertisement;
  if (advertisement.version != ProximityAdvertisement::kVersion) return;
  // A ready record must name its token; one that does not is no record.
  if (advertisement.status == ProximityAdvertisement::Status::ready && !advertisement.token) return;
  change([&](WorkspaceState& s) { s.proximity.peerAdvertisements.insert_or_assign(peer, advertisement); });
  refreshProximity();
}

void ProximityFeature::receiveCheckPermission(const Uuid& peer) {
  const auto& rules = state().rules;
  if (!state().proximity.subscribers.contains(peer) || !rules.receiving.contains(peer) ||
      !rules.sharingScreen.contains(peer)) {
    return;
  }
  proximity_->checkPermission();
  sendAdvertisement(proximity_->advertisement(), peer);
}

void ProximityFeature::receiveMovement(const Uuid& peer, const WireMessage& message) {
  if (message.proximityVersion != kProximityVersion || !state().proximity.requested.contains(peer)) return;
  logger().notice("Remote network changed; starting bounded Bluetooth scans peer={}", {pub(peer.toString())});
  proximity_->movementDetected();
}

// A watched peer that reports it was carried away or arrived is scanned for;
// its proximity version declares that it takes part.
void ProximityFeature::receiveScreenEnvironment(const Uuid& peer, const WireMessage& message) {
  if (!message.screenEnvironment) return;
  const ScreenEnvironment& report = *message.screenEnvironment;
  if (report.version != ScreenEnvironment::kVersion || !report.diagnosticValid()) return;
  std::optional<ScreenEnvironment> stored;
  const auto& known = state().presence.peerScreenEnvironment;
  if (auto found = known.find(peer); found != known.end()) stored = found->second;
  if (state().proximity.requested.contains(peer)) {
    if (report.indicatesDeparture(stored)) {
      proximity_->movementDetected();
    } else if (report.indicatesArrival(stored)) {
      proximity_->scanOnce();
    }
  }
  if (message.proximityVersion == kProximityVersion && !state().proximity.capable.contains(peer)) {
    change([&](WorkspaceState& s) { s.proximity.capable.insert(peer); });
    refreshProximity();
  }
}

// --- engine callbacks ---

// A signal whose RSSI is not a finite number keeps the rest of the
// measurement without an RSSI.
void ProximityFeature::signalChanged(const Uuid& peer, const std::optional<ProximitySignal>& signal) {
  const auto cleaned = finiteSignal(signal);
  auto& diagnostics = proximityDiagnostics(peer);
  if (diagnostics.signal() == cleaned) return;
  announce();
  diagnostics.update(cleaned);
}

void ProximityFeature::calibrationFinished(const Uuid& peer, std::optional<double> baseline) {
  auto& diagnostics = proximityDiagnostics(peer);
  announce();
  diagnostics.isCalibrating = false;
  baseline = finiteMeasurement(baseline);
  if (!baseline) {
    diagnostics.calibrationStatus = ProximityCalibrationStatus::noSignal;
    return;
  }
  const bool saved = context_.settings.savePeer(peer, [&](PeerPreferences& record) { record.nearbyRSSI = *baseline; });
  using Calibration = ProximityCalibrationStatus;
  diagnostics.calibrationStatus = saved ? UserText(Calibration::saved, {formattedNumber("%.0f", *baseline)})
                                        : UserText(Calibration::notSaved);
}

void ProximityFeature::estimateChanged(const Uuid& peer, ProximityState estimate, std::optional<double> rssi) {
  const auto previous = known(peer);
  const bool stored = state().proximity.peerProximity.contains(peer);
  if (!stored || previous != estimate) {
    const auto mode = preferences().preferences(peer).resolvedScreenHandoffMode();
    std::optional<ScreenEnvironment> environment;
    const auto& environments = state().presence.peerScreenEnvironment;
    if (auto found = environments.find(peer); found != environments.end()) environment = found->second;
    const bool before = shouldShow(mode, environment, previous);
    const bool after = shouldShow(mode, environment, estimate);
    change([&](WorkspaceState& s) { s.proximity.peerProximity.insert_or_assign(peer, estimate); });
    if (before != after && screen_) screen_->environmentChanged(peer);
  }
  const ProximityThresholds thresholds(storedBaseline(preferences(), peer));
  rssi = finiteMeasurement(rssi);
  logger().notice("Automatic screen peer={} proximity={} RSSI={} nearby={} away={}",
                  {pub(peer.toString()), pub(proximityWord(estimate)),
                   pub(rssi ? formattedNumber("%g", *rssi) : "none"), pub(formattedNumber("%f", thresholds.nearby)),
                   pub(formattedNumber("%f", thresholds.away))});
  if (screen_) screen_->reconcile(peer);
}

void ProximityFeature::advertisementChanged(const ProximityAdvertisement& advertisement) {
  for (const auto& peer : state().proximity.subscribers) sendAdvertisement(advertisement, peer);
}

void ProximityFeature::readinessChanged(BluetoothReadiness readiness) {
  if (state().proximity.bluetoothReadiness != readiness) {
    change([&](WorkspaceState& s) { s.proximity.bluetoothReadiness = readiness; });
  }
  if (!bluetoothReturnToSetup_ || readiness == BluetoothReadiness::notDetermined ||
      readiness == BluetoothReadiness::starting) {
    return;
  }
  bluetoothReturnToSetup_ = false;
  nextTurn([this] {
    const bool complete = launchedFromApplications_ && context_.runtime.permissionsGranted() &&
                          state().permissions.networkAccess == true;
    if (!complete) context_.runtime.presentPermissionSetup();
  });
}

ProximityState ProximityFeature::known(const Uuid& peer) const {
  const auto& estimates = state().proximity.peerProximity;
  auto found = estimates.find(peer);
  return found == estimates.end() ? ProximityState::unknown : found->second;
}

// --- the person's actions ---

void ProximityFeature::calibrateProximity(const Uuid& peer) {
  auto& diagnostics = proximityDiagnostics(peer);
  if (diagnostics.isCalibrating) return;
  announce();
  diagnostics.calibrationStatus = ProximityCalibrationStatus::measuring;
  diagnostics.isCalibrating = true;
  proximity_->calibrateNearby(peer);
}

void ProximityFeature::checkRemoteBluetoothPermission(const Uuid& peer) {
  if (!state().proximity.requested.contains(peer) || !state().workspace.connected.contains(peer)) return;
  sendRequest(peer, true);
  send(peer, WireMessage(WireCommand::workspaceProximityCheckPermission));
}

// From the permission sheet while the system has not asked yet, the sheet
// steps aside for the system's question and comes back with its answer, or
// after kBluetoothSetupFallback at the latest.
void ProximityFeature::checkBluetoothPermission() {
  if (!state().permissions.permissionSetupPresented || proximity_->permission() != BluetoothReadiness::notDetermined) {
    return proximity_->checkPermission();
  }
  bluetoothReturnToSetup_ = true;
  nextTurn([this] { proximity_->checkPermission(); });
  later(kBluetoothSetupFallback, [this] {
    if (!bluetoothReturnToSetup_) return;
    bluetoothReturnToSetup_ = false;
    if (!context_.runtime.permissionsGranted()) context_.runtime.presentPermissionSetup();
  });
}

void ProximityFeature::scanProximity(const Uuid& peer) {
  if (!state().workspace.connected.contains(peer)) return;
  proximity_->checkPermission();
  refreshProximity();
  checkRemoteBluetoothPermission(peer);
  proximity_->movementDetected();
  if (screen_) screen_->reconcile(peer);
}

// --- texts ---

ProximityStatus ProximityFeature::proximityStatus(const Uuid& peer) const {
  switch (known(peer)) {
    case ProximityState::nearby:
      return ProximityStatus::nearby;
    case ProximityState::away:
      return ProximityStatus::away;
    case ProximityState::unknown: break;
  }
  return ProximityStatus::waiting;
}

UserText<ProximityThresholdStatus> ProximityFeature::proximityThresholdStatus(const Uuid& peer) const {
  const ProximityThresholds thresholds(storedBaseline(preferences(), peer));
  return {ProximityThresholdStatus::limits,
          {formattedNumber("%.0f", thresholds.nearby), formattedNumber("%.0f", thresholds.away)}};
}

RemoteBluetoothLine ProximityFeature::remoteBluetoothStatus(const Uuid& peer) const {
  const auto& advertisements = state().proximity.peerAdvertisements;
  auto found = advertisements.find(peer);
  if (found == advertisements.end() || !found->second.readiness) return UserText(RemoteBluetoothStatus::unknown);
  const auto name = [&](RemoteBluetoothStatus kind) {
    return UserText(kind, {context_.peers.displayName(peer, preferences())});
  };
  switch (*found->second.readiness) {
    case BluetoothReadiness::poweredOff:
      return name(RemoteBluetoothStatus::poweredOff);
    case BluetoothReadiness::denied:
      return name(RemoteBluetoothStatus::denied);
    case BluetoothReadiness::notDetermined:
      return name(RemoteBluetoothStatus::notDetermined);
    default:
      return *found->second.readiness;
  }
}

bool ProximityFeature::bluetoothNeedsAttention(const Uuid& peer) const {
  if (state().proximity.bluetoothReadiness != BluetoothReadiness::ready) return true;
  const auto& advertisements = state().proximity.peerAdvertisements;
  auto found = advertisements.find(peer);
  return found == advertisements.end() || found->second.readiness != BluetoothReadiness::ready;
}

ProximityDiagnostics& ProximityFeature::proximityDiagnostics(const Uuid& peer) {
  auto& slot = diagnostics_[peer];
  if (!slot) slot = std::make_unique<ProximityDiagnostics>(localization_);
  return *slot;
}

ProximityDiagnosticSnapshot ProximityFeature::proximityDiagnosticSnapshot(const Uuid& peer) const {
  auto snapshot = proximity_->diagnosticSnapshot(peer, storedBaseline(preferences(), peer), Date::now());
  snapshot.state = known(peer);
  snapshot.capable = state().proximity.capable.contains(peer);
  snapshot.requested = state().proximity.requested.contains(peer);
  const auto& advertisements = state().proximity.peerAdvertisements;
  if (auto found = advertisements.find(peer); found != advertisements.end()) {
    snapshot.advertisement = found->second.status;
    snapshot.remoteReadiness = found->second.readiness;
  } else {
    snapshot.advertisement.reset();
    snapshot.remoteReadiness.reset();
  }
  return snapshot;
}

}  // namespace quandrel
