#include "app/features/presence_feature.h"

#include <algorithm>
#include <unordered_set>

#include "app/proximity_measurement.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

constexpr double kScreenEnvironmentPollInterval = 1;
constexpr std::string_view kReadQueueLabel = "com.brightwerks.Quandrel.screen-environment";

// The engines take their peer sets unordered.
std::unordered_set<Uuid> unorderedPeers(const std::set<Uuid>& peers) {
  return std::unordered_set<Uuid>(peers.begin(), peers.end());
}

}  // namespace

// --- construction ---

PresenceFeature::PresenceFeature(WorkspaceContext& context, WorkspacePresenceServices services,
                                 EngineQueueFactory makeQueue)
    : WorkspaceFeature(context), services_(std::move(services)) {
  scheduler_ = std::make_unique<MainQueueScheduler>(context.clock, context.mainQueue);
  readQueue_ = makeQueue(std::string(kReadQueueLabel), QueuePriority::utility);
  awake_ = KeepAwakeCoordinator::make(services_.power, *scheduler_);
  closedLid_ = ClosedLidKeepAwake::make(services_.closedLid, *scheduler_);
  screenEnvironment_ = ScreenEnvironmentMonitor::make({
      .main = context.mainQueue,
      .mainScheduler = *scheduler_,
      .readQueue = readQueue_->queue(),
      .read = services_.readScreenEnvironment,
      .watch = services_.watchScreenEnvironment,
  });
  screenEnvironmentRequests_ = ScreenEnvironmentRequestLoop::make(*scheduler_, kScreenEnvironmentPollInterval);
  awake_->onChange = weakly(&PresenceFeature::keepAwakeChanged);
  awake_->onAutomaticLidProtectionChange = weakly(&PresenceFeature::automaticLidProtectionChanged);
  closedLid_->changed = weakly(&PresenceFeature::closedLidChanged);
  screenEnvironment_->changed = guarded<const ScreenEnvironment&>(
      [this](const ScreenEnvironment& report) { localEnvironmentChanged(report); });
  screenEnvironmentRequests_->request =
      guarded<const Uuid&>([this](const Uuid& peer) { requestScreenEnvironment(peer); });
  awake_->stop();
  awake_->restore(preferences().localKeepAwake);
  awake_->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  screenEnvironment_->refresh();
  publishPresence();
}

void PresenceFeature::publishPresence() {
  const bool enabled = awake_->state().enabled();
  const bool active = awake_->active();
  const auto status = closedLid_->status();
  const auto registration = closedLid_->registrationStatus();
  const auto& presence = state().presence;
  if (presence.keepAwakeEnabled == enabled && presence.keepAwakeActive == active &&
      presence.closedLidStatus == status && presence.closedLidRegistration == registration) {
    return;
  }
  change([&](WorkspaceState& s) {
    s.presence.keepAwakeEnabled = enabled;
    s.presence.keepAwakeActive = active;
    s.presence.closedLidStatus = status;
    s.presence.closedLidRegistration = registration;
  });
}

// --- engine callbacks ---

void PresenceFeature::keepAwakeChanged() {
  announce();
  publishPresence();
  suggestClosedLidSetupIfNeeded();
}

// A release waits for the client's grace time.
void PresenceFeature::automaticLidProtectionChanged(bool wanted) { closedLid_->configure(wanted, false); }

void PresenceFeature::closedLidChanged() {
  announce();
  publishPresence();
  suggestClosedLidSetupIfNeeded();
  const ScreenEnvironment current = screenEnvironment_->current();
  for (const auto& peer : state().workspace.connected) sendScreenEnvironment(peer, current);
}

void PresenceFeature::localEnvironmentChanged(const ScreenEnvironment& report) {
  awake_->setLidState(report.lid, now());
  if (report.lid == ScreenEnvironment::Lid::open) suggestClosedLidSetupIfNeeded();
  const auto& previous = previousLocalEnvironment_;
  if ((!previous || previous->lid != report.lid) && links_.lidChanged) links_.lidChanged(report.lid);
  if (links_.localMovement) {
    if (report.indicatesDeparture(previous)) {
      links_.localMovement(true);
    } else if (report.indicatesArrival(previous)) {
      links_.localMovement(false);
    }
  }
  previousLocalEnvironment_ = report;
  for (const auto& peer : state().workspace.connected) sendScreenEnvironment(peer, report);
}

void PresenceFeature::requestScreenEnvironment(const Uuid& peer) {
  if (state().workspace.connected.contains(peer)) send(peer, WireMessage(WireCommand::workspaceScreenEnvironmentRequest));
}

ScreenEnvironment::Lid PresenceFeature::currentLid() const { return screenEnvironment_->current().lid; }

// --- life cycle ---

void PresenceFeature::runtimeStarted() {
  nextTurn([this] { suggestClosedLidSetupIfNeeded(); });
  screenEnvironment_->start();
}

void PresenceFeature::rulesApplied(const WorkspaceRules& rules) {
  awake_->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  awake_->resume();
  std::unordered_set<Uuid> allowed;
  for (const auto& [peer, policy] : rules) {
    if (policy.keepAwake) allowed.insert(peer);
  }
  awake_->setAuthorization(std::move(allowed));
  updateClosedLidCandidates();
  publishPresence();
}

void PresenceFeature::stopped() {
  change([](WorkspaceState& s) {
    s.presence.peerScreenEnvironment.clear();
    s.presence.awakeConfirmed.clear();
  });
  screenEnvironment_->stop();
  // A reading the stop dropped never answers: its waiters are let go.
  readingGeneration_ += 1;
  readingInFlight_ = false;
  readingWaiters_.clear();
  queuedWaiters_.clear();
  awake_->stop();
  closedLid_->configure(false, true);
  awakeRequests_.clear();
  awakeACKTimes_.clear();
  awakeEdits_.clear();
  controlled_.reset();
  screenEnvironmentRequests_->setTarget(std::nullopt);
  updateClosedLidCandidates();
}

void PresenceFeature::maintenance() {
  if (!state().workspace.connected.empty()) screenEnvironment_->refresh();
  const double current = now();
  for (const auto& peer : state().workspace.connected) {
    if (!preferences().preferences(peer).keepsAwake()) continue;
    auto acknowledged = awakeACKTimes_.find(peer);
    const double age = current - (acknowledged == awakeACKTimes_.end() ? 0 : acknowledged->second);
    if (age >= kKeepAwakeConfirmationAge && state().presence.awakeConfirmed.contains(peer)) setConfirmed(peer, false);
    refreshKeepAwake(peer);
  }
}

void PresenceFeature::peerConnected(const Uuid& peer, const Uuid&) {
  change([&](WorkspaceState& s) {
    s.presence.peerScreenEnvironment.erase(peer);
    s.presence.peerAwakeStates.erase(peer);
    s.presence.awakeConfirmed.erase(peer);
  });
  updateClosedLidCandidates();
  refreshKeepAwake(peer);
}

void PresenceFeature::metadataSent(const Uuid& peer) { sendScreenEnvironment(peer, screenEnvironment_->current()); }

void PresenceFeature::peerClosed(const Uuid& peer) {
  change([&](WorkspaceState& s) {
    s.presence.peerScreenEnvironment.erase(peer);
    s.presence.awakeConfirmed.erase(peer);
  });
  awakeEdits_.erase(peer);
  awake_->disconnected(peer);
  updateClosedLidCandidates();
  updateScreenEnvironmentTarget();
  publishPresence();
}

void PresenceFeature::peerForgotten(const Uuid& peer) {
  awakeEdits_.erase(peer);
  awakeRequests_.erase(peer);
  awakeACKTimes_.erase(peer);
  change([&](WorkspaceState& s) {
    s.presence.peerAwakeStates.erase(peer);
    s.presence.awakeConfirmed.erase(peer);
    s.presence.peerScreenEnvironment.erase(peer);
  });
  awake_->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  updateScreenEnvironmentTarget();
}

void PresenceFeature::controlChanged(const std::optional<Uuid>& peer) {
  controlled_ = peer;
  updateScreenEnvironmentTarget();
}

void PresenceFeature::screenHandoffModeChanged(const Uuid& peer) {
  refreshKeepAwake(peer);
  updateScreenEnvironmentTarget();
}

void PresenceFeature::peerReset(const Uuid& peer) {
  change([&](WorkspaceState& s) { s.presence.awakeConfirmed.erase(peer); });
}

void PresenceFeature::updateScreenEnvironmentTarget() {
  std::optional<Uuid> target = controlled_;
  if (target && (!state().workspace.connected.contains(*target) ||
                 !usesScreenEnvironment(preferences().preferences(*target).resolvedScreenHandoffMode()))) {
    target.reset();
  }
  screenEnvironmentRequests_->setTarget(target);
}

// --- messages ---

bool PresenceFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  switch (admitted.command) {
    case WireCommand::workspaceKeepAwake: receiveKeepAwakeRequest(peer, message); return true;
    case WireCommand::workspaceKeepAwakeACK: receiveKeepAwakeAcknowledgement(peer, message); return true;
    case WireCommand::workspaceScreenEnvironment: receiveScreenEnvironment(peer, message); return true;
    case WireCommand::workspaceScreenEnvironmentRequest: answerScreenEnvironmentRequest(peer); return true;
    case WireCommand::workspaceDisplay:
    case WireCommand::workspaceUpdateMetadata:
    case WireCommand::workspaceUpdateStatus:
      if (message.keepAwakeState) receiveKeepAwakeState(peer, message);
      return false;
    default: return false;
  }
}

void PresenceFeature::describe(WireMessage& message) const {
  message.keepAwakeState = awake_->state();
  message.keepAwake = awake_->active();
}

// --- this device's own setting ---

bool PresenceFeature::changeLocalKeepAwake(bool enabled, const std::optional<Uuid>& from,
                                           const std::optional<Uuid>& expected) {
  bool accepted = false;
  auto& settings = context_.settings;
  try {
    accepted = awake_->change(enabled, from, expected, [&settings](const KeepAwakeState& setting) {
      auto copy = settings.preferences();
      copy.localKeepAwake = setting;
      settings.write(copy);
      settings.adopt(std::move(copy));
    });
  } catch (const std::exception& error) {
    logger().error("Keep Awake could not be saved: {}", {pub(error.what())});
    showError(PresenceAlert::keepAwakeNotSaved);
    return false;
  }
  if (!accepted) return false;
  announce();
  publishPresence();
  broadcastKeepAwakeState();
  return true;
}

void PresenceFeature::sendKeepAwakeState(const Uuid& peer, const std::optional<Uuid>& token,
                                         std::optional<bool> accepted) {
  WireMessage message(WireCommand::workspaceKeepAwakeACK);
  message.transfer = token;
  describe(message);
  message.keepAwakeAccepted = accepted;
  send(peer, std::move(message));
}

void PresenceFeature::broadcastKeepAwakeState() {
  for (const auto& peer : state().workspace.connected) sendKeepAwakeState(peer, std::nullopt, std::nullopt);
}

// --- requests of peers ---

void PresenceFeature::receiveKeepAwakeRequest(const Uuid& peer, const WireMessage& message) {
  if (!message.transfer) return;
  if (message.keepAwakeForLid) receiveAutomaticLidKeepAwake(peer, *message.keepAwakeForLid);
  if (message.keepAwakeExpectedRevision) {
    const bool accepted =
        message.keepAwake && changeLocalKeepAwake(*message.keepAwake, peer, *message.keepAwakeExpectedRevision);
    logger().notice("Keep Awake edit from peer={} on={} accepted={}",
                    {pub(peer.toString()), pub(message.keepAwake.value_or(false) ? "true" : "false"),
                     pub(accepted ? "true" : "false")});
    return sendKeepAwakeState(peer, message.transfer, accepted);
  }
  if (!message.keepAwakeForLid && message.keepAwake) awake_->request(peer, *message.keepAwake, now());
  sendKeepAwakeState(peer, message.transfer, std::nullopt);
  announce();
  publishPresence();
}

void PresenceFeature::receiveAutomaticLidKeepAwake(const Uuid& peer, bool enabled) {
  auto claims = preferences().closedLidAwakePeers.value_or(std::set<Uuid>{});
  if (enabled) {
    if (!context_.peers.contains(peer) || !preferences().preferences(peer).receiveInput ||
        preferences().blocksIncomingControl() || !state().rules.sharingScreen.contains(peer) ||
        claims.contains(peer)) {
      return;
    }
    claims.insert(peer);
  } else {
    if (!claims.contains(peer)) return;
    claims.erase(peer);
  }
  if (!context_.settings.save([&](WorkspacePreferences& p) { p.closedLidAwakePeers = claims; },
                              PresenceAlert::keepAwakeNotSaved)) {
    return;
  }
  awake_->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  broadcastKeepAwakeState();
  announce();
  publishPresence();
  suggestClosedLidSetupIfNeeded();
}

std::set<Uuid> PresenceFeature::automaticLidClaimPeers() const {
  std::set<Uuid> claims;
  const auto& preferences = this->preferences();
  if (preferences.blocksIncomingControl() || !preferences.closedLidAwakePeers) return claims;
  for (const auto& peer : *preferences.closedLidAwakePeers) {
    const auto record = preferences.preferences(peer);
    if (context_.peers.contains(peer) && record.receiveInput && record.shareScreen) claims.insert(peer);
  }
  return claims;
}

// --- a peer's published state and acknowledgements ---

void PresenceFeature::setConfirmed(const Uuid& peer, bool confirmed) {
  change([&](WorkspaceState& s) {
    if (confirmed) {
      s.presence.awakeConfirmed.insert(peer);
    } else {
      s.presence.awakeConfirmed.erase(peer);
    }
  });
}

void PresenceFeature::receiveKeepAwakeAcknowledgement(const Uuid& peer, const WireMessage& message) {
  if (message.keepAwakeState) return receiveKeepAwakeState(peer, message);
  if (!message.keepAwake || !message.transfer) return;
  auto request = awakeRequests_.find(peer);
  if (request == awakeRequests_.end() || request->second != *message.transfer) return;
  awakeACKTimes_[peer] = now();
  const bool confirmed = *message.keepAwake && preferences().preferences(peer).keepsAwake();
  if (confirmed != state().presence.awakeConfirmed.contains(peer)) setConfirmed(peer, confirmed);
}

void PresenceFeature::receiveKeepAwakeState(const Uuid& peer, const WireMessage& message) {
  const KeepAwakeState& received = *message.keepAwakeState;
  if (!received.isValid()) return;
  awakeACKTimes_[peer] = now();
  const bool confirmed = received.enabled() && message.keepAwake == true;
  change([&](WorkspaceState& s) {
    s.presence.peerAwakeStates.insert_or_assign(peer, received);
    if (confirmed) {
      s.presence.awakeConfirmed.insert(peer);
    } else {
      s.presence.awakeConfirmed.erase(peer);
    }
  });
  bool resolved = false;
  if (auto edit = awakeEdits_.find(peer);
      edit != awakeEdits_.end() && message.transfer == edit->second.token && message.keepAwakeAccepted) {
    const bool user = edit->second.user;
    awakeEdits_.erase(edit);
    resolved = true;
    if (!*message.keepAwakeAccepted && user) showError(PresenceAlert::keepAwakeNotChanged);
  }
  // The token check of an acknowledgement runs after its state is taken.
  if (message.command() == WireCommand::workspaceKeepAwakeACK && message.keepAwake && message.transfer &&
      awakeRequests_.contains(peer) && awakeRequests_[peer] == *message.transfer) {
    setConfirmed(peer, *message.keepAwake && preferences().preferences(peer).keepsAwake());
  }
  if (awakeEdits_.contains(peer)) return;
  const bool manual = received.effectiveManualEnabled();
  const bool screenMode = usesScreenEnvironment(preferences().preferences(peer).resolvedScreenHandoffMode());
  const bool skip = screenMode && !received.configured() && !received.manualEnabled;
  const auto& access = state().workspace.peerAccess;
  const auto found = access.find(peer);
  const bool controlGranted = found == access.end() || found->second.control;
  if (!resolved && !screenMode && !received.configured() && (manual || preferences().preferences(peer).keepsAwake()) &&
      controlGranted) {
    return editRemoteKeepAwake(peer, true, false);
  }
  if (!skip) mirrorKeepAwake(peer, manual);
}

void PresenceFeature::mirrorKeepAwake(const Uuid& peer, bool manual) {
  if (preferences().preferences(peer).keepsAwake() == manual) return;
  context_.settings.savePeer(peer, [&](PeerPreferences& record) { record.keepAwake = manual; });
}

// --- towards a peer ---

void PresenceFeature::refreshKeepAwake(const Uuid& peer) {
  if (!state().workspace.listening || !state().workspace.connected.contains(peer)) return;
  const Uuid token = Uuid::random();
  awakeRequests_[peer] = token;
  const bool screenMode = usesScreenEnvironment(preferences().preferences(peer).resolvedScreenHandoffMode());
  WireMessage message(WireCommand::workspaceKeepAwake);
  message.transfer = token;
  message.keepAwakeForLid = screenMode;
  const auto& known = state().presence.peerAwakeStates;
  if (auto found = known.find(peer); found == known.end() || !found->second.configured()) {
    message.keepAwake = screenMode || preferences().preferences(peer).keepsAwake();
  }
  send(peer, std::move(message));
}

void PresenceFeature::editRemoteKeepAwake(const Uuid& peer, bool value, bool user) {
  if (!state().workspace.connected.contains(peer)) return;
  const auto& access = state().workspace.peerAccess;
  if (auto found = access.find(peer); found != access.end() && !found->second.control) return;
  if (awakeEdits_.contains(peer)) return;
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& record) { record.keepAwake = value; })) return;
  if (state().presence.awakeConfirmed.contains(peer)) setConfirmed(peer, false);
  const auto& states = state().presence.peerAwakeStates;
  auto known = states.find(peer);
  logger().notice("Keep Awake edit peer={} on={} stateKnown={}",
                  {pub(peer.toString()), pub(value ? "true" : "false"), pub(known != states.end() ? "true" : "false")});
  if (known == states.end()) return refreshKeepAwake(peer);
  const Uuid token = Uuid::random();
  const auto epoch = context_.control.epoch(peer);
  awakeEdits_.insert_or_assign(peer, Edit{.token = token, .value = value, .user = user});
  awakeRequests_[peer] = token;
  WireMessage message(WireCommand::workspaceKeepAwake);
  message.transfer = token;
  message.keepAwake = value;
  message.keepAwakeExpectedRevision = known->second.revision();
  send(peer, std::move(message));
  announce();
  later(kKeepAwakeEditTimeout, [this, peer, token, epoch] { keepAwakeEditTimedOut(peer, token, epoch); });
}

void PresenceFeature::keepAwakeEditTimedOut(const Uuid& peer, const Uuid& token, const std::optional<Uuid>& epoch) {
  if (context_.control.epoch(peer) != epoch) return;
  auto edit = awakeEdits_.find(peer);
  if (edit == awakeEdits_.end() || edit->second.token != token) return;
  const bool user = edit->second.user;
  awakeEdits_.erase(edit);
  const auto& states = state().presence.peerAwakeStates;
  if (auto known = states.find(peer); known != states.end()) {
    const bool manual = known->second.effectiveManualEnabled();
    if (preferences().preferences(peer).keepsAwake() != manual) mirrorKeepAwake(peer, manual);
  }
  if (user) showError(PresenceAlert::keepAwakeNotChanged);
  announce();
}

bool PresenceFeature::remoteKeepsAwake(const Uuid& peer) const {
  if (usesScreenEnvironment(preferences().preferences(peer).resolvedScreenHandoffMode())) return true;
  if (auto edit = awakeEdits_.find(peer); edit != awakeEdits_.end()) return edit->second.value;
  const auto& states = state().presence.peerAwakeStates;
  if (auto known = states.find(peer); known != states.end()) return known->second.enabled();
  return preferences().preferences(peer).keepsAwake();
}

// --- closed-lid protection ---

void PresenceFeature::updateClosedLidCandidates() {
  std::unordered_set<Uuid> candidates;
  for (const auto& peer : state().workspace.connected) {
    if (state().rules.sharingScreen.contains(peer)) candidates.insert(peer);
  }
  awake_->setClosedLidCandidates(std::move(candidates));
  publishPresence();
}

void PresenceFeature::suggestClosedLidSetupIfNeeded() {
  if (closedLid_->status() != ClosedLidKeepAwake::Status::approval) return;
  if (!awake_->state().enabled() || automaticLidClaimPeers().empty() || closedLidSetupOffered_) return;
  if (!context_.runtime.runtimeStarted() || !context_.runtime.permissionsGranted()) return;
  if (screenEnvironment_->current().lid == ScreenEnvironment::Lid::closed) return;
  closedLidSetupOffered_ = true;
  context_.runtime.presentPermissionSetup();
  if (onClosedLidSetupSuggested) onClosedLidSetupSuggested();
}

void PresenceFeature::recheckClosedLidProtection() {
  nextTurn([this] { closedLid_->refresh(); });
}

ScreenEnvironment PresenceFeature::reportedScreenEnvironment() const { return reported(screenEnvironment_->current()); }

// `report` with this device's keep-awake and closed-lid fields filled in.
ScreenEnvironment PresenceFeature::reported(const ScreenEnvironment& report) const {
  ScreenEnvironment filled = report;
  filled.automaticLidKeepAwake = !automaticLidClaimPeers().empty();
  filled.keepAwakeActive = awake_->active();
  filled.keepAwakePulseAgeMS.reset();
  filled.keepAwakePulseIntervalMS.reset();
  if (awake_->active()) {
    const auto age = awake_->activityPulseAge(now());
    filled.keepAwakePulseAgeMS = std::min(age.value_or(0) * 1000, ScreenEnvironment::kMaximumPulseAgeMS);
    filled.keepAwakePulseIntervalMS = awake_->activityPulseInterval() * 1000;
  }
  filled.keepAwakePulseSucceeded = awake_->activityPulseSucceeded();
  const auto status = closedLid_->status();
  filled.closedLidSleepOverrideActive = status == ClosedLidKeepAwake::Status::active;
  filled.closedLidProtectionRequested = closedLid_->requested();
  filled.closedLidProtectionStatus = std::string(ClosedLidKeepAwake::rawValue(status));
  filled.closedLidHelperRegistration.reset();
  if (auto registration = closedLid_->registrationStatus()) filled.closedLidHelperRegistration = *registration;
  return filled;
}

// --- the screen environment ---

// A report outside the plausible ranges is no report. Proximity takes its
// part of a report before this feature stores it.
void PresenceFeature::receiveScreenEnvironment(const Uuid& peer, const WireMessage& message) {
  if (!message.screenEnvironment) return;
  const ScreenEnvironment& report = *message.screenEnvironment;
  if (report.version != ScreenEnvironment::kVersion || !report.diagnosticValid()) return;
  std::optional<ScreenEnvironment> stored;
  const auto& known = state().presence.peerScreenEnvironment;
  if (auto found = known.find(peer); found != known.end()) stored = found->second;
  if (!stored || *stored != report) {
    const bool restarts = report.restartsCaptureRecovery(stored);
    change([&](WorkspaceState& s) { s.presence.peerScreenEnvironment.insert_or_assign(peer, report); });
    if (restarts && links_.screen) links_.screen->environmentChanged(peer);
    logger().notice("Remote screen environment peer={} lid={}",
                    {pub(peer.toString()), pub(json::enumToString(report.lid))});
  }
  if (links_.screen) links_.screen->reconcile(peer);
}

void PresenceFeature::answerScreenEnvironmentRequest(const Uuid& peer) {
  const Waiter waiter{peer, context_.control.epoch(peer)};
  auto& waiting = readingInFlight_ ? queuedWaiters_ : readingWaiters_;
  if (std::find(waiting.begin(), waiting.end(), waiter) == waiting.end()) waiting.push_back(waiter);
  if (!readingInFlight_) startScreenEnvironmentReading();
}

void PresenceFeature::startScreenEnvironmentReading() {
  readingInFlight_ = true;
  screenEnvironment_->refresh(guarded<const ScreenEnvironment&>(
      [this, generation = readingGeneration_](const ScreenEnvironment& report) {
        screenEnvironmentRead(generation, report);
      }));
}

void PresenceFeature::screenEnvironmentRead(std::uint64_t generation, const ScreenEnvironment& report) {
  if (generation != readingGeneration_) return;
  auto answered = std::move(readingWaiters_);
  readingWaiters_ = std::move(queuedWaiters_);
  queuedWaiters_.clear();
  readingInFlight_ = false;
  for (const auto& waiter : answered) {
    if (state().workspace.connected.contains(waiter.peer) && context_.control.epoch(waiter.peer) == waiter.epoch) {
      sendScreenEnvironment(waiter.peer, report);
    }
  }
  if (!readingWaiters_.empty()) startScreenEnvironmentReading();
}

void PresenceFeature::sendScreenEnvironment(const Uuid& peer, const ScreenEnvironment& report) {
  WireMessage message(WireCommand::workspaceScreenEnvironment);
  message.screenEnvironment = reported(report);
  message.proximityVersion = kProximityVersion;
  send(peer, std::move(message));
}

}  // namespace quandrel
