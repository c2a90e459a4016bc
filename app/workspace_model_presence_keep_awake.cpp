// Keep-awake between paired devices. This device owns its own setting
// (published as a KeepAwakeState with a revision), answers the requests of
// its peers and accepts their closed-lid claims; towards each peer it shows
// the peer's setting, sends edits that name the revision it saw, and sends
// a refresh request every 15 s (the maintenance tick). An edit waits
// kKeepAwakeEditTimeout for its answer on the same connection.

#include "app/workspace_model.h"
#include "app/workspace_model_texts.h"
#include "app/workspace_presence_engines.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

bool WorkspaceModel::savePresencePreferences(const std::function<void(WorkspacePreferences&)>& edit,
                                             std::string_view failure) {
  auto copy = preferences_;
  edit(copy);
  try {
    preferencesStore_->save(copy);
  } catch (const std::exception& error) {
    logger_.error("Setting could not be saved: {}", {pub(error.what())});
    change([&](WorkspaceState& s) { s.error = localizedText(failure); });
    return false;
  }
  adoptPreferences(std::move(copy));
  return true;
}

// --- this device's own setting ---

bool WorkspaceModel::changeLocalKeepAwake(bool enabled, const std::optional<Uuid>& from,
                                          const std::optional<Uuid>& expected) {
  bool accepted = false;
  try {
    accepted = presence_->awake->change(enabled, from, expected, [this](const KeepAwakeState& setting) {
      auto copy = preferences_;
      copy.localKeepAwake = setting;
      preferencesStore_->save(copy);
      adoptPreferences(std::move(copy));
    });
  } catch (const std::exception& error) {
    logger_.error("Keep Awake could not be saved: {}", {pub(error.what())});
    change([](WorkspaceState& s) { s.error = localizedText(kKeepAwakeNotSaved); });
    return false;
  }
  if (!accepted) return false;
  announce();
  publishPresence();
  broadcastKeepAwakeState();
  return true;
}

void WorkspaceModel::sendKeepAwakeState(const Uuid& peer, const std::optional<Uuid>& token,
                                        std::optional<bool> accepted) {
  WireMessage message(WireCommand::workspaceKeepAwakeACK);
  message.transfer = token;
  addKeepAwakeState(message);
  message.keepAwakeAccepted = accepted;
  sendControl(peer, std::move(message));
}

void WorkspaceModel::broadcastKeepAwakeState() {
  for (const auto& peer : state_.connected) sendKeepAwakeState(peer, std::nullopt, std::nullopt);
}

// --- requests of peers ---

void WorkspaceModel::receiveKeepAwakeRequest(const Uuid& peer, const WireMessage& message) {
  if (!message.transfer) return;
  if (message.keepAwakeForLid) receiveAutomaticLidKeepAwake(peer, *message.keepAwakeForLid);
  if (message.keepAwakeExpectedRevision) {
    const bool accepted = message.keepAwake &&
                          changeLocalKeepAwake(*message.keepAwake, peer, *message.keepAwakeExpectedRevision);
    logger_.notice("Keep Awake edit from peer={} on={} accepted={}",
                   {pub(peer.toString()), pub(message.keepAwake.value_or(false) ? "true" : "false"), pub(accepted ? "true" : "false")});
    return sendKeepAwakeState(peer, message.transfer, accepted);
  }
  if (!message.keepAwakeForLid && message.keepAwake) {
    presence_->awake->request(peer, *message.keepAwake, environment_.mainClock.now());
  }
  sendKeepAwakeState(peer, message.transfer, std::nullopt);
  announce();
  publishPresence();
}

void WorkspaceModel::receiveAutomaticLidKeepAwake(const Uuid& peer, bool enabled) {
  auto claims = preferences_.closedLidAwakePeers.value_or(std::set<Uuid>{});
  if (enabled) {
    if (!isPaired(peer) || !preferences_.preferences(peer).receiveInput || preferences_.blocksIncomingControl() ||
        !state_.sharingScreen.contains(peer) || claims.contains(peer)) {
      return;
    }
    claims.insert(peer);
  } else {
    if (!claims.contains(peer)) return;
    claims.erase(peer);
  }
  if (!savePresencePreferences([&](WorkspacePreferences& p) { p.closedLidAwakePeers = claims; },
                               kKeepAwakeNotSaved)) {
    return;
  }
  presence_->awake->setAutomaticLidPeers(unorderedPeers(automaticLidClaimPeers()));
  broadcastKeepAwakeState();
  announce();
  publishPresence();
  suggestClosedLidSetupIfNeeded();
}

std::set<Uuid> WorkspaceModel::automaticLidClaimPeers() const {
  std::set<Uuid> claims;
  if (preferences_.blocksIncomingControl() || !preferences_.closedLidAwakePeers) return claims;
  for (const auto& peer : *preferences_.closedLidAwakePeers) {
    const auto record = preferences_.preferences(peer);
    if (isPaired(peer) && record.receiveInput && record.shareScreen) claims.insert(peer);
  }
  return claims;
}

// --- a peer's published state and acknowledgements ---

void WorkspaceModel::receiveKeepAwakeAcknowledgement(const Uuid& peer, const WireMessage& message) {
  if (message.keepAwakeState) return receiveKeepAwakeState(peer, message);
  auto& p = *presence_;
  if (!message.keepAwake || !message.transfer) return;
  auto request = p.awakeRequests.find(peer);
  if (request == p.awakeRequests.end() || request->second != *message.transfer) return;
  p.awakeACKTimes[peer] = environment_.mainClock.now();
  const bool confirmed = *message.keepAwake && preferences_.preferences(peer).keepsAwake();
  if (confirmed != state_.awakeConfirmed.contains(peer)) {
    change([&](WorkspaceState& s) {
      if (confirmed) {
        s.awakeConfirmed.insert(peer);
      } else {
        s.awakeConfirmed.erase(peer);
      }
    });
  }
}

void WorkspaceModel::receiveKeepAwakeState(const Uuid& peer, const WireMessage& message) {
  const KeepAwakeState& received = *message.keepAwakeState;
  if (!received.isValid()) return;
  auto& p = *presence_;
  const double now = environment_.mainClock.now();
  p.awakeACKTimes[peer] = now;
  const bool confirmed = received.enabled() && message.keepAwake == true;
  change([&](WorkspaceState& s) {
    s.peerAwakeStates.insert_or_assign(peer, received);
    if (confirmed) {
      s.awakeConfirmed.insert(peer);
    } else {
      s.awakeConfirmed.erase(peer);
    }
  });
  bool resolved = false;
  if (auto edit = p.awakeEdits.find(peer); edit != p.awakeEdits.end() && message.transfer == edit->second.token &&
                                           message.keepAwakeAccepted) {
    const bool user = edit->second.user;
    p.awakeEdits.erase(edit);
    resolved = true;
    if (!*message.keepAwakeAccepted && user) {
      change([](WorkspaceState& s) { s.error = localizedText(kKeepAwakeNotChanged); });
    }
  }
  // The token check of an acknowledgement runs after its state is taken.
  if (message.command() == WireCommand::workspaceKeepAwakeACK && message.keepAwake && message.transfer &&
      p.awakeRequests.contains(peer) && p.awakeRequests[peer] == *message.transfer) {
    const bool mirrored = *message.keepAwake && preferences_.preferences(peer).keepsAwake();
    change([&](WorkspaceState& s) {
      if (mirrored) {
        s.awakeConfirmed.insert(peer);
      } else {
        s.awakeConfirmed.erase(peer);
      }
    });
  }
  if (p.awakeEdits.contains(peer)) return;
  const bool manual = received.effectiveManualEnabled();
  const bool screenMode = usesScreenEnvironment(preferences_.preferences(peer).resolvedScreenHandoffMode());
  const bool skip = screenMode && !received.configured() && !received.manualEnabled;
  const auto access = state_.peerAccess.find(peer);
  const bool controlGranted = access == state_.peerAccess.end() || access->second.control;
  if (!resolved && !screenMode && !received.configured() &&
      (manual || preferences_.preferences(peer).keepsAwake()) && controlGranted) {
    return editRemoteKeepAwake(peer, true, false);
  }
  if (!skip) mirrorKeepAwake(peer, manual);
}

void WorkspaceModel::mirrorKeepAwake(const Uuid& peer, bool manual) {
  if (preferences_.preferences(peer).keepsAwake() == manual) return;
  savePresencePreferences(
      [&](WorkspacePreferences& preferences) {
        auto record = preferences.preferences(peer);
        record.keepAwake = manual;
        preferences.set(record, peer);
      },
      kSettingNotSaved);
}

// --- towards a peer ---

void WorkspaceModel::refreshKeepAwake(const Uuid& peer) {
  if (!state_.listening || !state_.connected.contains(peer)) return;
  const Uuid token = Uuid::random();
  presence_->awakeRequests[peer] = token;
  const bool screenMode = usesScreenEnvironment(preferences_.preferences(peer).resolvedScreenHandoffMode());
  WireMessage message(WireCommand::workspaceKeepAwake);
  message.transfer = token;
  message.keepAwakeForLid = screenMode;
  auto known = state_.peerAwakeStates.find(peer);
  if (known == state_.peerAwakeStates.end() || !known->second.configured()) {
    message.keepAwake = screenMode || preferences_.preferences(peer).keepsAwake();
  }
  sendControl(peer, std::move(message));
}

void WorkspaceModel::editRemoteKeepAwake(const Uuid& peer, bool value, bool user) {
  auto& p = *presence_;
  if (!state_.connected.contains(peer)) return;
  if (auto access = state_.peerAccess.find(peer); access != state_.peerAccess.end() && !access->second.control) return;
  if (p.awakeEdits.contains(peer)) return;
  const bool saved = savePresencePreferences(
      [&](WorkspacePreferences& preferences) {
        auto record = preferences.preferences(peer);
        record.keepAwake = value;
        preferences.set(record, peer);
      },
      kSettingNotSaved);
  if (!saved) return;
  if (state_.awakeConfirmed.contains(peer)) change([&](WorkspaceState& s) { s.awakeConfirmed.erase(peer); });
  auto known = state_.peerAwakeStates.find(peer);
  logger_.notice("Keep Awake edit peer={} on={} stateKnown={}",
                 {pub(peer.toString()), pub(value ? "true" : "false"), pub(known != state_.peerAwakeStates.end() ? "true" : "false")});
  if (known == state_.peerAwakeStates.end()) return refreshKeepAwake(peer);
  const Uuid token = Uuid::random();
  const auto epoch = remoteEpoch(peer);
  p.awakeEdits.insert_or_assign(peer, KeepAwakeEdit{.token = token, .value = value, .user = user});
  p.awakeRequests[peer] = token;
  WireMessage message(WireCommand::workspaceKeepAwake);
  message.transfer = token;
  message.keepAwake = value;
  message.keepAwakeExpectedRevision = known->second.revision();
  sendControl(peer, std::move(message));
  announce();
  afterOnMain(kKeepAwakeEditTimeout, [peer, token, epoch](WorkspaceModel& model) {
    model.keepAwakeEditTimedOut(peer, token, epoch);
  });
}

void WorkspaceModel::keepAwakeEditTimedOut(const Uuid& peer, const Uuid& token, const std::optional<Uuid>& epoch) {
  auto& p = *presence_;
  if (remoteEpoch(peer) != epoch) return;
  auto edit = p.awakeEdits.find(peer);
  if (edit == p.awakeEdits.end() || edit->second.token != token) return;
  const bool user = edit->second.user;
  p.awakeEdits.erase(edit);
  if (auto known = state_.peerAwakeStates.find(peer); known != state_.peerAwakeStates.end()) {
    const bool manual = known->second.effectiveManualEnabled();
    if (preferences_.preferences(peer).keepsAwake() != manual) mirrorKeepAwake(peer, manual);
  }
  if (user) change([](WorkspaceState& s) { s.error = localizedText(kKeepAwakeNotChanged); });
  announce();
}

bool WorkspaceModel::remoteKeepsAwake(const Uuid& peer) const {
  if (usesScreenEnvironment(preferences_.preferences(peer).resolvedScreenHandoffMode())) return true;
  if (auto edit = presence_->awakeEdits.find(peer); edit != presence_->awakeEdits.end()) return edit->second.value;
  if (auto known = state_.peerAwakeStates.find(peer); known != state_.peerAwakeStates.end()) {
    return known->second.enabled();
  }
  return preferences_.preferences(peer).keepsAwake();
}

// --- closed-lid protection ---

void WorkspaceModel::updateClosedLidCandidates() {
  std::unordered_set<Uuid> candidates;
  for (const auto& peer : state_.connected) {
    if (state_.sharingScreen.contains(peer)) candidates.insert(peer);
  }
  presence_->awake->setClosedLidCandidates(std::move(candidates));
  publishPresence();
}

void WorkspaceModel::suggestClosedLidSetupIfNeeded() {
  auto& p = *presence_;
  if (p.closedLidPower->status() != ClosedLidKeepAwake::Status::approval) return;
  if (!p.awake->state().enabled() || automaticLidClaimPeers().empty() || p.closedLidSetupOffered) return;
  if (!runtimeStarted_ || !requiredPermissionsGranted()) return;
  if (p.screenEnvironment->current().lid == ScreenEnvironment::Lid::closed) return;
  p.closedLidSetupOffered = true;
  permissions_->setSetupPresented(true);
  if (onClosedLidSetupSuggested) onClosedLidSetupSuggested();
}

void WorkspaceModel::allowClosedLidHelper() {
  environment_.mainQueue.async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->presence_->closedLidPower->approve();
  });
}

ScreenEnvironment WorkspaceModel::reportedScreenEnvironment(const ScreenEnvironment& report) const {
  const auto& p = *presence_;
  ScreenEnvironment filled = report;
  filled.automaticLidKeepAwake = !automaticLidClaimPeers().empty();
  filled.keepAwakeActive = p.awake->active();
  filled.keepAwakePulseAgeMS.reset();
  filled.keepAwakePulseIntervalMS.reset();
  if (p.awake->active()) {
    const auto age = p.awake->activityPulseAge(environment_.mainClock.now());
    filled.keepAwakePulseAgeMS = std::min(age.value_or(0) * 1000, ScreenEnvironment::kMaximumPulseAgeMS);
    filled.keepAwakePulseIntervalMS = p.awake->activityPulseInterval() * 1000;
  }
  filled.keepAwakePulseSucceeded = p.awake->activityPulseSucceeded();
  const auto status = p.closedLidPower->status();
  filled.closedLidSleepOverrideActive = status == ClosedLidKeepAwake::Status::active;
  filled.closedLidProtectionRequested = p.closedLidPower->requested();
  filled.closedLidProtectionStatus = std::string(ClosedLidKeepAwake::rawValue(status));
  filled.closedLidHelperRegistration.reset();
  if (auto registration = p.closedLidPower->registrationStatus()) filled.closedLidHelperRegistration = *registration;
  return filled;
}

}  // namespace quandrel
