// Presence in the workspace model: the construction of the keep-awake,
// closed-lid, screen environment and Bluetooth proximity engines, their
// callbacks, how they follow the model's life cycle (listening, rules,
// connections, forgetting a peer, termination) and the dispatch of the
// presence messages.

#include <algorithm>

#include "app/localized_format.h"
#include "app/proximity_measurement.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "app/workspace_presence_engines.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/presence/proximity_estimate.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

constexpr double kScreenEnvironmentPollInterval = 1;
constexpr std::string_view kReadQueueLabel = "com.brightwerks.Quandrel.screen-environment";

std::string_view proximityWord(ProximityState state) {
  switch (state) {
    case ProximityState::unknown: return "unknown";
    case ProximityState::nearby: return "nearby";
    case ProximityState::away: return "away";
  }
  return "unknown";
}

}  // namespace

// --- construction ---

void WorkspaceModel::buildPresence() {
  presence_ = std::make_unique<WorkspacePresenceEngines>();
  auto& p = *presence_;
  p.services = environment_.presenceServices
                   ? environment_.presenceServices()
                   : makeWorkspacePresenceServices(environment_.platform, environment_.mainQueue, logger_);
  p.scheduler = std::make_unique<MainQueueScheduler>(environment_.mainClock, environment_.mainQueue);
  p.readQueue = environment_.makeQueue(std::string(kReadQueueLabel), QueuePriority::utility);
  p.awake = KeepAwakeCoordinator::make(p.services.power, *p.scheduler);
  p.closedLidPower = ClosedLidKeepAwake::make(p.services.closedLid, *p.scheduler);
  p.screenEnvironment = ScreenEnvironmentMonitor::make({
      .main = environment_.mainQueue,
      .mainScheduler = *p.scheduler,
      .readQueue = p.readQueue->queue(),
      .read = p.services.readScreenEnvironment,
      .watch = p.services.watchScreenEnvironment,
  });
  p.screenEnvironmentRequests = ScreenEnvironmentRequestLoop::make(*p.scheduler, kScreenEnvironmentPollInterval);
  p.screenHandoff = std::make_shared<ScreenHandoffLifecycle>(ScreenHandoffRecovery::make(*p.scheduler));
  p.proximity = BluetoothProximity::make(*p.services.radio, *p.scheduler);
  state_.bluetoothReadiness = p.proximity->permission();
  wirePresenceCallbacks();
  p.awake->stop();
  p.awake->restore(preferences_.localKeepAwake);
  p.awake->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  p.screenEnvironment->refresh();
  publishPresence();
}

void WorkspaceModel::wirePresenceCallbacks() {
  auto& p = *presence_;
  p.awake->onChange = weakly(&WorkspaceModel::keepAwakeChanged);
  p.awake->onAutomaticLidProtectionChange = weakly(&WorkspaceModel::automaticLidProtectionChanged);
  p.closedLidPower->changed = weakly(&WorkspaceModel::closedLidChanged);
  p.screenHandoff->onControlEntry = [weak = weak_from_this()](const Uuid& peer) {
    if (auto self = weak.lock()) self->refreshProximityOnControlEntry(peer);
  };
  p.screenEnvironment->changed = [weak = weak_from_this()](const ScreenEnvironment& report) {
    if (auto self = weak.lock()) self->localEnvironmentChanged(report);
  };
  p.screenEnvironmentRequests->request = [weak = weak_from_this()](const Uuid& peer) {
    if (auto self = weak.lock()) self->requestScreenEnvironment(peer);
  };
  p.proximity->signalChanged = [weak = weak_from_this()](const Uuid& peer, const std::optional<ProximitySignal>& s) {
    if (auto self = weak.lock()) self->proximitySignalChanged(peer, s);
  };
  p.proximity->calibrationFinished = weakly(&WorkspaceModel::calibrationFinished);
  p.proximity->changed = weakly(&WorkspaceModel::proximityChanged);
  p.proximity->advertisementChanged = [weak = weak_from_this()](const ProximityAdvertisement& advertisement) {
    if (auto self = weak.lock()) self->advertisementChanged(advertisement);
  };
  p.proximity->readinessChanged = weakly(&WorkspaceModel::bluetoothReadinessChanged);
  p.screenHandoff->recovery().retry = weakly(&WorkspaceModel::reconcileAutomaticScreen);
}

void WorkspaceModel::publishPresence() {
  if (!presence_) return;
  const auto& p = *presence_;
  const bool enabled = p.awake->state().enabled();
  const bool active = p.awake->active();
  const auto status = p.closedLidPower->status();
  const auto registration = p.closedLidPower->registrationStatus();
  if (state_.keepAwakeEnabled == enabled && state_.keepAwakeActive == active && state_.closedLidStatus == status &&
      state_.closedLidRegistration == registration) {
    return;
  }
  change([&](WorkspaceState& s) {
    s.keepAwakeEnabled = enabled;
    s.keepAwakeActive = active;
    s.closedLidStatus = status;
    s.closedLidRegistration = registration;
  });
}

// --- engine callbacks ---

void WorkspaceModel::keepAwakeChanged() {
  announce();
  publishPresence();
  suggestClosedLidSetupIfNeeded();
}

// A release waits for the client's grace time.
void WorkspaceModel::automaticLidProtectionChanged(bool wanted) {
  presence_->closedLidPower->configure(wanted, false);
}

void WorkspaceModel::closedLidChanged() {
  announce();
  publishPresence();
  suggestClosedLidSetupIfNeeded();
  const ScreenEnvironment current = presence_->screenEnvironment->current();
  for (const auto& peer : state_.connected) sendScreenEnvironment(peer, current);
}

void WorkspaceModel::localEnvironmentChanged(const ScreenEnvironment& report) {
  auto& p = *presence_;
  p.awake->setLidState(report.lid, environment_.mainClock.now());
  if (report.lid == ScreenEnvironment::Lid::open) suggestClosedLidSetupIfNeeded();
  const auto& previous = p.previousLocalEnvironment;
  if (!previous || previous->lid != report.lid) refreshLocalDisplayLayout(report.lid);
  if (report.indicatesDeparture(previous)) {
    p.proximity->movementDetected();
  } else if (report.indicatesArrival(previous)) {
    p.proximity->scanOnce();
  }
  p.previousLocalEnvironment = report;
  for (const auto& peer : state_.connected) sendScreenEnvironment(peer, report);
}

void WorkspaceModel::requestScreenEnvironment(const Uuid& peer) {
  if (state_.connected.contains(peer)) sendControl(peer, WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
}

// A signal whose RSSI is not a finite number keeps the rest of the
// measurement without an RSSI.
void WorkspaceModel::proximitySignalChanged(const Uuid& peer, const std::optional<ProximitySignal>& signal) {
  const auto cleaned = finiteSignal(signal);
  auto& diagnostics = proximityDiagnostics(peer);
  if (diagnostics.signal() == cleaned) return;
  announce();
  diagnostics.update(cleaned);
}

void WorkspaceModel::calibrationFinished(const Uuid& peer, std::optional<double> baseline) {
  auto& diagnostics = proximityDiagnostics(peer);
  announce();
  diagnostics.isCalibrating = false;
  baseline = finiteMeasurement(baseline);
  if (!baseline) {
    diagnostics.calibrationStatus = localizedText(kCalibrationNoSignal);
    return;
  }
  const bool saved = savePresencePreferences(
      [&](WorkspacePreferences& preferences) {
        auto record = preferences.preferences(peer);
        record.nearbyRSSI = *baseline;
        preferences.set(record, peer);
      },
      "This setting could not be saved. The previous sharing rules remain active.");
  diagnostics.calibrationStatus = saved ? localizedFormat(kCalibrationSaved, {formattedNumber("%.0f", *baseline)})
                                        : localizedText(kCalibrationNotSaved);
}

void WorkspaceModel::proximityChanged(const Uuid& peer, ProximityState state, std::optional<double> rssi) {
  auto previous = ProximityState::unknown;
  if (auto found = state_.peerProximity.find(peer); found != state_.peerProximity.end()) previous = found->second;
  const bool stored = state_.peerProximity.contains(peer);
  if (!stored || previous != state) {
    const auto mode = preferences_.preferences(peer).resolvedScreenHandoffMode();
    std::optional<ScreenEnvironment> environment;
    if (auto found = state_.peerScreenEnvironment.find(peer); found != state_.peerScreenEnvironment.end()) {
      environment = found->second;
    }
    const bool before = shouldShow(mode, environment, previous);
    const bool after = shouldShow(mode, environment, state);
    change([&](WorkspaceState& s) { s.peerProximity.insert_or_assign(peer, state); });
    if (before != after) presence_->screenHandoff->recovery().environmentChanged(peer);
  }
  const double baseline = preferences_.preferences(peer).nearbyRSSI.value_or(ProximityThresholds::kDefaultBaseline);
  const ProximityThresholds thresholds(baseline);
  rssi = finiteMeasurement(rssi);
  logger_.notice("Automatic screen peer={} proximity={} RSSI={} nearby={} away={}",
                 {pub(peer.toString()), pub(proximityWord(state)), pub(rssi ? formattedNumber("%g", *rssi) : "none"),
                  pub(formattedNumber("%f", thresholds.nearby)), pub(formattedNumber("%f", thresholds.away))});
  reconcileAutomaticScreen(peer);
}

void WorkspaceModel::advertisementChanged(const ProximityAdvertisement& advertisement) {
  for (const auto& peer : state_.proximitySubscribers) sendProximityAdvertisement(advertisement, peer);
}

void WorkspaceModel::bluetoothReadinessChanged(BluetoothReadiness readiness) {
  if (state_.bluetoothReadiness != readiness) change([&](WorkspaceState& s) { s.bluetoothReadiness = readiness; });
  auto& p = *presence_;
  if (!p.bluetoothReturnToSetup || readiness == BluetoothReadiness::notDetermined ||
      readiness == BluetoothReadiness::starting) {
    return;
  }
  p.bluetoothReturnToSetup = false;
  environment_.mainQueue.async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    const bool complete = self->environment_.launchedFromApplications && self->requiredPermissionsGranted() &&
                          self->state_.networkAccess == true;
    if (!complete) self->permissions_->setSetupPresented(true);
  });
}

// --- life cycle ---

void WorkspaceModel::presenceListening() { presence_->awake->resume(); }

void WorkspaceModel::presenceRuntimeStarted() {
  environment_.mainQueue.async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->suggestClosedLidSetupIfNeeded();
  });
  presence_->screenEnvironment->start();
}

void WorkspaceModel::presenceRulesApplied(const std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>>& policies) {
  auto& awake = *presence_->awake;
  awake.setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  awake.resume();
  std::unordered_set<Uuid> allowed;
  for (const auto& [peer, policy] : policies) {
    if (policy.keepAwake) allowed.insert(peer);
  }
  awake.setAuthorization(std::move(allowed));
  updateClosedLidCandidates();
  refreshProximity();
  publishPresence();
}

void WorkspaceModel::presenceStopped() {
  auto& p = *presence_;
  p.screenEnvironment->stop();
  // A reading the stop dropped never answers: its waiters are let go.
  p.readingGeneration += 1;
  p.readingInFlight = false;
  p.readingWaiters.clear();
  p.queuedWaiters.clear();
  p.awake->stop();
  p.closedLidPower->configure(false, true);
  p.awakeRequests.clear();
  p.awakeACKTimes.clear();
  p.awakeEdits.clear();
  p.screenHandoff->setControlling(std::nullopt);
  p.screenEnvironmentRequests->setTarget(std::nullopt);
  // Nothing is watched any more: the watched peers hear so, and proximity
  // forgets every peer.
  for (const auto& peer : state_.proximityRequested) {
    if (state_.connected.contains(peer)) sendProximityRequest(peer, false);
  }
  p.proximity->setTargets({}, {});
  p.proximity->setAdvertising(false);
  p.proximity->stop();
  change([](WorkspaceState& s) {
    s.proximityCapable.clear();
    s.proximityRequested.clear();
    s.proximitySubscribers.clear();
    s.peerAdvertisements.clear();
    s.peerProximity.clear();
  });
}

void WorkspaceModel::presenceMaintenance() {
  auto& p = *presence_;
  if (!state_.connected.empty()) p.screenEnvironment->refresh();
  p.proximity->retryIfNeeded();
  if (auto controlled = p.screenHandoff->controlling()) reconcileAutomaticScreen(*controlled);
  const double now = environment_.mainClock.now();
  for (const auto& peer : state_.connected) {
    if (!preferences_.preferences(peer).keepsAwake()) continue;
    auto acknowledged = p.awakeACKTimes.find(peer);
    const double age = now - (acknowledged == p.awakeACKTimes.end() ? 0 : acknowledged->second);
    if (age >= kKeepAwakeConfirmationAge && state_.awakeConfirmed.contains(peer)) {
      change([&](WorkspaceState& s) { s.awakeConfirmed.erase(peer); });
    }
    refreshKeepAwake(peer);
  }
}

void WorkspaceModel::presenceConnected(const Uuid& peer) {
  resetProximity(peer);
  updateClosedLidCandidates();
  refreshKeepAwake(peer);
}

void WorkspaceModel::presenceClosed(const Uuid& peer) {
  auto& p = *presence_;
  p.awakeEdits.erase(peer);
  p.awake->disconnected(peer);
  updateClosedLidCandidates();
  resetProximity(peer);
  updateScreenEnvironmentTarget();
  publishPresence();
}

void WorkspaceModel::presenceForgot(const Uuid& peer) {
  auto& p = *presence_;
  p.awakeEdits.erase(peer);
  p.awakeRequests.erase(peer);
  p.awakeACKTimes.erase(peer);
  change([&](WorkspaceState& s) {
    s.peerAwakeStates.erase(peer);
    s.awakeConfirmed.erase(peer);
  });
  p.awake->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  resetProximity(peer);
  updateScreenEnvironmentTarget();
}

void WorkspaceModel::presenceNetworkChanged() {
  presence_->proximity->movementDetected();
  for (const auto& peer : state_.proximitySubscribers) {
    if (!state_.connected.contains(peer)) continue;
    WireMessage movement(WireCommand::workspaceProximityMovement);
    movement.proximityVersion = 1;
    sendControl(peer, std::move(movement));
  }
}

void WorkspaceModel::presenceControlChanged(const std::optional<Uuid>& peer) {
  if (!presence_) return;
  presence_->screenHandoff->setControlling(peer);
  updateScreenEnvironmentTarget();
}

// The closed-lid lease is released at once, not after its grace time.
void WorkspaceModel::presenceTerminating() { presence_->closedLidPower->configure(false, true); }

void WorkspaceModel::updateScreenEnvironmentTarget() {
  auto& p = *presence_;
  std::optional<Uuid> target = p.screenHandoff->controlling();
  if (target && (!state_.connected.contains(*target) ||
                 !usesScreenEnvironment(preferences_.preferences(*target).resolvedScreenHandoffMode()))) {
    target.reset();
  }
  p.screenEnvironmentRequests->setTarget(target);
}

void WorkspaceModel::setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode) {
  const bool saved = savePresencePreferences(
      [&](WorkspacePreferences& preferences) {
        auto record = preferences.preferences(peer);
        record.screenHandoffMode = mode;
        record.showScreenOnHandoff = mode == ScreenHandoffMode::on;
        preferences.set(record, peer);
      },
      "This setting could not be saved. The previous sharing rules remain active.");
  if (!saved) return;
  refreshKeepAwake(peer);
  prepareRemoteView(peer);
  auto& handoff = *presence_->screenHandoff;
  if (handoff.controlling() == peer) handoff.recovery().reset();
  if (mode == ScreenHandoffMode::off) {
    if (auto presentation = viewer()) presentation->discardPreview(peer);
  }
  logger_.notice("Screen preference peer={} mode={}", {pub(peer.toString()), pub(json::enumToString(mode))});
  refreshProximity();
  reconcileAutomaticScreen(peer);
  updateScreenEnvironmentTarget();
}

std::optional<Uuid> WorkspaceModel::remoteEpoch(const Uuid& peer) const {
  auto found = remoteEpochs_.find(peer);
  if (found == remoteEpochs_.end()) return std::nullopt;
  return found->second;
}

// The automatic rule for the controlled peer: its screen is shown or hidden
// when its mode, lid, distance or view channel says so.
void WorkspaceModel::reconcileAutomaticScreen(const Uuid& peer) {
  auto& handoff = *presence_->screenHandoff;
  if (handoff.controlling() != peer) return;
  const auto mode = preferences_.preferences(peer).resolvedScreenHandoffMode();
  const bool shortcut = pointer_ && pointer_->shortcutScreenPeer == peer;
  const bool available = state_.viewConnected.contains(peer) && screenAccessible(peer);
  const auto action =
      handoff.automaticAction(peer, mode, knownScreenEnvironment(peer), knownProximity(peer), shortcut, available);
  if (action == AutomaticScreenAction::unchanged) return;
  const bool show = action == AutomaticScreenAction::show;
  logger_.notice("Automatic screen action={} peer={}", {pub(show ? "show" : "hide"), pub(peer.toString())});
  if (show) return beginScreenHandoff(peer);
  stopView(peer);
  restoreControlPresentation();
}

// The pointer entered a peer's desktop: its screen is shown when the view
// channel is up and its mode (or the desktop shortcut) wants it.
void WorkspaceModel::beginScreenHandoff(const Uuid& peer) {
  environment_.recorder.record(DiagnosticCode::handoffEntered, peer, 0, 0);
  const auto mode = preferences_.preferences(peer).resolvedScreenHandoffMode();
  const auto proximity = knownProximity(peer);
  const bool shortcut = pointer_ && pointer_->shortcutScreenPeer == peer;
  const bool channel = state_.viewConnected.contains(peer);
  const bool show = channel && (shouldShow(mode, knownScreenEnvironment(peer), proximity) || shortcut);
  environment_.recorder.record(show ? DiagnosticCode::handoffShow : DiagnosticCode::handoffHidden, peer, 0, 0);
  logger_.notice("Screen handoff peer={} mode={} proximity={} viewConnected={} show={}",
                 {pub(peer.toString()), pub(json::enumToString(mode)), pub(proximityWord(proximity)),
                  pub(channel ? "true" : "false"), pub(show ? "true" : "false")});
  for (const auto& action : presence_->screenHandoff->begin(peer, show)) performViewAction(action);
}

std::optional<ScreenEnvironment> WorkspaceModel::knownScreenEnvironment(const Uuid& peer) const {
  auto found = state_.peerScreenEnvironment.find(peer);
  if (found == state_.peerScreenEnvironment.end()) return std::nullopt;
  return found->second;
}

ProximityState WorkspaceModel::knownProximity(const Uuid& peer) const {
  auto found = state_.peerProximity.find(peer);
  return found == state_.peerProximity.end() ? ProximityState::unknown : found->second;
}

// --- dispatch ---

bool WorkspaceModel::dispatchPresence(const Uuid& peer, const WireMessage& message,
                                      const ControlProtocolMessage& admitted) {
  switch (admitted.command) {
    case WireCommand::workspaceKeepAwake: receiveKeepAwakeRequest(peer, message); return true;
    case WireCommand::workspaceKeepAwakeACK: receiveKeepAwakeAcknowledgement(peer, message); return true;
    case WireCommand::workspaceScreenEnvironment: receiveScreenEnvironment(peer, message); return true;
    case WireCommand::workspaceScreenEnvironmentRequest: answerScreenEnvironmentRequest(peer); return true;
    case WireCommand::workspaceProximityMovement: receiveProximityMovement(peer, message); return true;
    case WireCommand::workspaceProximityCheckPermission: receiveProximityCheckPermission(peer); return true;
    case WireCommand::workspaceProximityRequest: receiveProximityRequest(peer, message); return true;
    case WireCommand::workspaceProximityAdvertisement: receiveProximityAdvertisement(peer, message); return true;
    default: return false;
  }
}

// Keep-awake state travels along with the workspace metadata, the update
// messages and the acknowledgement.
void WorkspaceModel::addKeepAwakeState(WireMessage& message) const {
  if (!presence_) return;
  message.keepAwakeState = presence_->awake->state();
  message.keepAwake = presence_->awake->active();
}

}  // namespace quandrel
