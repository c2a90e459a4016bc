// Proximity and the screen environment between paired devices. A device
// that controls a peer in a mode that depends on the peer being away
// watches it: asks it to advertise, scans for its token and publishes its
// estimated presence. The controlled peer advertises only for peers that
// may control it and view its screen. Every device pushes its screen
// environment report to its connected peers when it changes and answers
// requests for it; the report's proximity version tells a peer that this
// device takes part in proximity.
//
// Requests for the screen environment share readings: at most one reading
// is in flight and one queued, every waiting requester gets the result of
// a reading that started after its request, and each answer goes out only
// while the requester is still on the connection it asked on.

#include <algorithm>

#include "app/localized_format.h"
#include "app/proximity_measurement.h"
#include "app/workspace_model.h"
#include "app/workspace_presence_engines.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/presence/proximity_estimate.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

constexpr std::int64_t kProximityVersion = 1;

const ProximityAdvertisement kPlaceholder{ProximityAdvertisement::Status::unavailable};

double storedBaseline(const WorkspacePreferences& preferences, const Uuid& peer) {
  return preferences.preferences(peer).nearbyRSSI.value_or(ProximityThresholds::kDefaultBaseline);
}

}  // namespace

// --- the watched peers and the subscribers ---

bool WorkspaceModel::proximityWatchable(const Uuid& peer, bool needsCapability) const {
  if (!state_.connected.contains(peer) || !state_.pointerRuntimeEnabled) return false;
  if (needsCapability && !state_.proximityCapable.contains(peer)) return false;
  if (!usesProximity(preferences_.preferences(peer).resolvedScreenHandoffMode())) return false;
  auto access = state_.peerAccess.find(peer);
  return access == state_.peerAccess.end() || (access->second.control && access->second.screen);
}

void WorkspaceModel::refreshProximity() {
  if (!presence_) return;
  auto& engine = *presence_->proximity;
  WorkspaceState::PeerSet watched;
  for (const auto& peer : state_.connected) {
    if (proximityWatchable(peer, true)) watched.insert(peer);
  }
  for (const auto& peer : state_.proximityRequested) {
    if (watched.contains(peer)) continue;
    if (state_.connected.contains(peer)) sendProximityRequest(peer, false);
    change([&](WorkspaceState& s) {
      s.peerAdvertisements.erase(peer);
      s.peerProximity.erase(peer);
    });
  }
  for (const auto& peer : watched) {
    if (!state_.proximityRequested.contains(peer)) sendProximityRequest(peer, true);
  }
  if (state_.proximityRequested != watched) change([&](WorkspaceState& s) { s.proximityRequested = watched; });
  std::unordered_map<Uuid, Uuid> targets;
  std::unordered_map<Uuid, double> baselines;
  for (const auto& peer : watched) {
    auto advertisement = state_.peerAdvertisements.find(peer);
    if (advertisement != state_.peerAdvertisements.end() &&
        advertisement->second.status == ProximityAdvertisement::Status::ready && advertisement->second.token) {
      targets.emplace(peer, *advertisement->second.token);
    }
    if (auto baseline = preferences_.preferences(peer).nearbyRSSI) baselines.emplace(peer, *baseline);
  }
  engine.setTargets(std::move(targets), std::move(baselines));
  WorkspaceState::PeerSet dropped;
  for (const auto& peer : state_.proximitySubscribers) {
    const bool allowed = state_.connected.contains(peer) && state_.receiving.contains(peer) &&
                         state_.sharingScreen.contains(peer);
    if (allowed) continue;
    if (state_.connected.contains(peer)) sendProximityAdvertisement(kPlaceholder, peer);
    dropped.insert(peer);
  }
  if (!dropped.empty()) {
    change([&](WorkspaceState& s) {
      for (const auto& peer : dropped) s.proximitySubscribers.erase(peer);
    });
  }
  engine.setAdvertising(!state_.proximitySubscribers.empty());
}

void WorkspaceModel::resetProximity(const Uuid& peer) {
  change([&](WorkspaceState& s) {
    s.proximityCapable.erase(peer);
    s.proximityRequested.erase(peer);
    s.proximitySubscribers.erase(peer);
    s.peerAdvertisements.erase(peer);
    s.peerProximity.erase(peer);
  });
  refreshProximity();
}

void WorkspaceModel::refreshProximityOnControlEntry(const Uuid& peer) {
  if (!proximityWatchable(peer, false)) return;
  if (!state_.proximityCapable.contains(peer)) {
    return sendControl(peer, WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
  }
  refreshProximity();
  sendProximityRequest(peer, true);
  presence_->proximity->scanOnce();
}

void WorkspaceModel::sendProximityRequest(const Uuid& peer, bool enabled) {
  WireMessage request(WireCommand::workspaceProximityRequest);
  request.proximityEnabled = enabled;
  sendControl(peer, std::move(request));
}

void WorkspaceModel::sendProximityAdvertisement(const ProximityAdvertisement& advertisement, const Uuid& peer) {
  WireMessage message(WireCommand::workspaceProximityAdvertisement);
  message.proximityAdvertisement = advertisement;
  sendControl(peer, std::move(message));
}

// --- receiving ---

void WorkspaceModel::receiveProximityRequest(const Uuid& peer, const WireMessage& message) {
  if (!message.proximityEnabled) return;
  const bool subscribes =
      *message.proximityEnabled && state_.receiving.contains(peer) && state_.sharingScreen.contains(peer);
  if (subscribes != state_.proximitySubscribers.contains(peer)) {
    change([&](WorkspaceState& s) {
      if (subscribes) {
        s.proximitySubscribers.insert(peer);
      } else {
        s.proximitySubscribers.erase(peer);
      }
    });
  }
  auto& engine = *presence_->proximity;
  engine.setAdvertising(!state_.proximitySubscribers.empty());
  engine.refreshPermissionState();
  sendProximityAdvertisement(subscribes ? engine.advertisement() : kPlaceholder, peer);
}

void WorkspaceModel::receiveProximityAdvertisement(const Uuid& peer, const WireMessage& message) {
  if (!state_.proximityRequested.contains(peer) || !message.proximityAdvertisement) return;
  const ProximityAdvertisement& advertisement = *message.proximityAdvertisement;
  if (advertisement.version != ProximityAdvertisement::kVersion) return;
  // A ready record must name its token; one that does not is no record.
  if (advertisement.status == ProximityAdvertisement::Status::ready && !advertisement.token) return;
  change([&](WorkspaceState& s) { s.peerAdvertisements.insert_or_assign(peer, advertisement); });
  refreshProximity();
}

void WorkspaceModel::receiveProximityCheckPermission(const Uuid& peer) {
  if (!state_.proximitySubscribers.contains(peer) || !state_.receiving.contains(peer) ||
      !state_.sharingScreen.contains(peer)) {
    return;
  }
  presence_->proximity->checkPermission();
  sendProximityAdvertisement(presence_->proximity->advertisement(), peer);
}

void WorkspaceModel::receiveProximityMovement(const Uuid& peer, const WireMessage& message) {
  if (message.proximityVersion != kProximityVersion || !state_.proximityRequested.contains(peer)) return;
  logger_.notice("Remote network changed; starting bounded Bluetooth scans peer={}", {pub(peer.toString())});
  presence_->proximity->movementDetected();
}

void WorkspaceModel::receiveScreenEnvironment(const Uuid& peer, const WireMessage& message) {
  if (!message.screenEnvironment) return;
  const ScreenEnvironment& report = *message.screenEnvironment;
  // A report outside the plausible ranges is no report.
  if (report.version != ScreenEnvironment::kVersion || !report.diagnosticValid()) return;
  std::optional<ScreenEnvironment> stored;
  if (auto found = state_.peerScreenEnvironment.find(peer); found != state_.peerScreenEnvironment.end()) {
    stored = found->second;
  }
  if (state_.proximityRequested.contains(peer)) {
    if (report.indicatesDeparture(stored)) {
      presence_->proximity->movementDetected();
    } else if (report.indicatesArrival(stored)) {
      presence_->proximity->scanOnce();
    }
  }
  if (message.proximityVersion == kProximityVersion && !state_.proximityCapable.contains(peer)) {
    change([&](WorkspaceState& s) { s.proximityCapable.insert(peer); });
    refreshProximity();
  }
  if (!stored || *stored != report) {
    const bool restarts = report.restartsCaptureRecovery(stored);
    change([&](WorkspaceState& s) { s.peerScreenEnvironment.insert_or_assign(peer, report); });
    if (restarts) presence_->screenHandoff->recovery().environmentChanged(peer);
    logger_.notice("Remote screen environment peer={} lid={}",
                   {pub(peer.toString()), pub(json::enumToString(report.lid))});
  }
  reconcileAutomaticScreen(peer);
}

// --- the screen environment on request ---

void WorkspaceModel::answerScreenEnvironmentRequest(const Uuid& peer) {
  auto& p = *presence_;
  const ScreenEnvironmentWaiter waiter{peer, remoteEpoch(peer)};
  auto& waiting = p.readingInFlight ? p.queuedWaiters : p.readingWaiters;
  if (std::find(waiting.begin(), waiting.end(), waiter) == waiting.end()) waiting.push_back(waiter);
  if (!p.readingInFlight) startScreenEnvironmentReading();
}

void WorkspaceModel::startScreenEnvironmentReading() {
  auto& p = *presence_;
  p.readingInFlight = true;
  p.screenEnvironment->refresh(
      [weak = weak_from_this(), generation = p.readingGeneration](const ScreenEnvironment& report) {
        if (auto self = weak.lock()) self->screenEnvironmentRead(generation, report);
      });
}

void WorkspaceModel::screenEnvironmentRead(std::uint64_t generation, const ScreenEnvironment& report) {
  auto& p = *presence_;
  if (generation != p.readingGeneration) return;
  auto answered = std::move(p.readingWaiters);
  p.readingWaiters = std::move(p.queuedWaiters);
  p.queuedWaiters.clear();
  p.readingInFlight = false;
  for (const auto& waiter : answered) {
    if (state_.connected.contains(waiter.peer) && remoteEpoch(waiter.peer) == waiter.epoch) {
      sendScreenEnvironment(waiter.peer, report);
    }
  }
  if (!p.readingWaiters.empty()) startScreenEnvironmentReading();
}

void WorkspaceModel::sendScreenEnvironment(const Uuid& peer, const ScreenEnvironment& report) {
  WireMessage message(WireCommand::workspaceScreenEnvironment);
  message.screenEnvironment = reportedScreenEnvironment(report);
  message.proximityVersion = kProximityVersion;
  sendControl(peer, std::move(message));
}

// --- user actions ---

void WorkspaceModel::calibrateProximity(const Uuid& peer) {
  auto& diagnostics = proximityDiagnostics(peer);
  if (diagnostics.isCalibrating) return;
  announce();
  diagnostics.calibrationStatus = localizedText(kCalibrationMeasuring);
  diagnostics.isCalibrating = true;
  presence_->proximity->calibrateNearby(peer);
}

void WorkspaceModel::checkRemoteBluetoothPermission(const Uuid& peer) {
  if (!state_.proximityRequested.contains(peer) || !state_.connected.contains(peer)) return;
  sendProximityRequest(peer, true);
  sendControl(peer, WireMessage(WireCommand::workspaceProximityCheckPermission));
}

// From the permission sheet while the system has not asked yet, the sheet
// steps aside for the system's question and comes back with its answer, or
// after kBluetoothSetupFallback at the latest.
void WorkspaceModel::checkBluetoothPermission() {
  auto& p = *presence_;
  if (!state_.permissionSetupPresented || p.proximity->permission() != BluetoothReadiness::notDetermined) {
    return p.proximity->checkPermission();
  }
  p.bluetoothReturnToSetup = true;
  environment_.mainQueue.async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->presence_->proximity->checkPermission();
  });
  afterOnMain(kBluetoothSetupFallback, [](WorkspaceModel& model) {
    if (!model.presence_->bluetoothReturnToSetup) return;
    model.presence_->bluetoothReturnToSetup = false;
    if (!model.requiredPermissionsGranted()) {
      model.permissions_->setSetupPresented(true);
    }
  });
}

void WorkspaceModel::scanProximity(const Uuid& peer) {
  if (!state_.connected.contains(peer)) return;
  auto& engine = *presence_->proximity;
  engine.checkPermission();
  refreshProximity();
  checkRemoteBluetoothPermission(peer);
  engine.movementDetected();
  reconcileAutomaticScreen(peer);
}

// --- texts ---

std::string WorkspaceModel::proximityStatus(const Uuid& peer) const {
  auto found = state_.peerProximity.find(peer);
  if (found == state_.peerProximity.end()) return localizedText(kProximityWaiting);
  switch (found->second) {
    case ProximityState::nearby: return localizedText(kProximityNearby);
    case ProximityState::away: return localizedText(kProximityAway);
    case ProximityState::unknown: break;
  }
  return localizedText(kProximityWaiting);
}

std::string WorkspaceModel::proximityThresholdStatus(const Uuid& peer) const {
  const ProximityThresholds thresholds(storedBaseline(preferences_, peer));
  return localizedFormat(kProximityThresholds,
                         {formattedNumber("%.0f", thresholds.nearby), formattedNumber("%.0f", thresholds.away)});
}

std::string WorkspaceModel::remoteBluetoothStatus(const Uuid& peer) const {
  auto found = state_.peerAdvertisements.find(peer);
  if (found == state_.peerAdvertisements.end() || !found->second.readiness) {
    return localizedText(kRemoteBluetoothUnknown);
  }
  switch (*found->second.readiness) {
    case BluetoothReadiness::poweredOff: return localizedFormat(kRemoteBluetoothOff, {displayName(peer)});
    case BluetoothReadiness::denied: return localizedFormat(kRemoteBluetoothDenied, {displayName(peer)});
    case BluetoothReadiness::notDetermined: return localizedFormat(kRemoteBluetoothPrompt, {displayName(peer)});
    default: return localizedText(label(*found->second.readiness));
  }
}

bool WorkspaceModel::bluetoothNeedsAttention(const Uuid& peer) const {
  if (state_.bluetoothReadiness != BluetoothReadiness::ready) return true;
  auto found = state_.peerAdvertisements.find(peer);
  return found == state_.peerAdvertisements.end() || found->second.readiness != BluetoothReadiness::ready;
}

ProximityDiagnostics& WorkspaceModel::proximityDiagnostics(const Uuid& peer) {
  auto& slot = presence_->diagnostics[peer];
  if (!slot) slot = std::make_unique<ProximityDiagnostics>();
  return *slot;
}

ProximityDiagnosticSnapshot WorkspaceModel::proximityDiagnosticSnapshot(const Uuid& peer) const {
  auto snapshot =
      presence_->proximity->diagnosticSnapshot(peer, storedBaseline(preferences_, peer), Date::now());
  auto state = state_.peerProximity.find(peer);
  snapshot.state = state == state_.peerProximity.end() ? ProximityState::unknown : state->second;
  snapshot.capable = state_.proximityCapable.contains(peer);
  snapshot.requested = state_.proximityRequested.contains(peer);
  if (auto found = state_.peerAdvertisements.find(peer); found != state_.peerAdvertisements.end()) {
    snapshot.advertisement = found->second.status;
    snapshot.remoteReadiness = found->second.readiness;
  } else {
    snapshot.advertisement.reset();
    snapshot.remoteReadiness.reset();
  }
  return snapshot;
}

}  // namespace quandrel
