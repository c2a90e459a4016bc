#include "app/features/updates_feature.h"

#include "app/update_controller.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/workspace_update_permission.h"

namespace quandrel {

UpdatesFeature::UpdatesFeature(WorkspaceContext& context, std::optional<WorkspaceInstalledVersion> installedVersion)
    : WorkspaceFeature(context), installedVersion_(std::move(installedVersion)) {}

void UpdatesFeature::prepare() {
  context_.control.lane().onInstalledVersion = weakly(&UpdatesFeature::installedVersionReported);
}

// --- the front end ---

void UpdatesFeature::setUpdater(const std::shared_ptr<UpdateController>& updater) {
  updater_ = updater;
  if (!updater) return;
  updater->readinessChanged = guarded([this] { startLocalBatchUpdateIfReady(); });
}

bool UpdatesFeature::updaterReady() const {
  auto updater = updater_.lock();
  return updater && updater->canCheck();
}

// --- connections ---

void UpdatesFeature::peerConnected(const Uuid& peer, const Uuid& epoch) {
  change([&](WorkspaceState& s) { s.updates.capable.erase(peer); });
  if (transactions_.connected(peer, epoch)) {
    setPeerStatus(peer, UpdateStatus::reconnected);
    finishUpdateRequest(peer);
  }
  requestUpdateMetadata(peer);
  for (double delay : {kFirstMetadataRepeat, kSecondMetadataRepeat}) {
    later(delay, [this, peer, epoch] {
      if (context_.control.isCurrent(peer, epoch)) requestUpdateMetadata(peer);
    });
  }
}

void UpdatesFeature::peerClosed(const Uuid& peer) {
  change([&](WorkspaceState& s) { s.updates.capable.erase(peer); });
}

void UpdatesFeature::installedVersionReported(const Uuid& peer, const Uuid& epoch,
                                              const WorkspaceInstalledVersion& version) {
  if (context_.control.isCurrent(peer, epoch)) recordPeerVersion(version, peer);
}

// --- requests to peers ---

bool UpdatesFeature::canUpdateComputer(const Uuid& peer) const {
  std::optional<bool> controlAllowed;
  const auto& access = state().workspace.peerAccess;
  if (auto found = access.find(peer); found != access.end()) controlAllowed = found->second.control;
  return WorkspaceUpdatePermission::canRequest(state().workspace.connected.contains(peer),
                                               state().updates.capable.contains(peer), controlAllowed,
                                               transactions_.token(peer).has_value());
}

void UpdatesFeature::updateComputer(const Uuid& peer) {
  if (!canUpdateComputer(peer)) return;
  const Uuid token = transactions_.begin(peer, context_.control.epoch(peer));
  setPeerStatus(peer, UpdateStatus::requesting);
  WireMessage request(WireCommand::workspaceUpdate);
  request.transfer = token;
  send(peer, std::move(request));
  later(kUpdateRequestTimeout, [this, peer, token] {
    if (transactions_.token(peer) != token) return;
    setPeerStatus(peer, UpdateStatus::noCompletion);
    finishUpdateRequest(peer);
  });
}

void UpdatesFeature::updateAllConnected() {
  if (!updaterReady()) return;
  const auto& access = state().workspace.peerAccess;
  std::set<Uuid> eligible;
  for (const auto& peer : state().workspace.connected) {
    auto found = access.find(peer);
    const bool forbidden = found != access.end() && !found->second.control;
    if (state().updates.capable.contains(peer) && !forbidden) eligible.insert(peer);
  }
  if (state().updates.batch.isActive) return;
  change([&](WorkspaceState& s) { s.updates.batch.begin(eligible); });
  for (const auto& peer : PeerSet(state().workspace.connected)) {
    auto found = access.find(peer);
    if (found != access.end() && !found->second.control) {
      setPeerStatus(peer, UpdateStatus::denied);
    } else if (state().updates.capable.contains(peer)) {
      updateComputer(peer);
    } else {
      setPeerStatus(peer, UpdateStatus::updateManually);
    }
  }
  startLocalBatchUpdateIfReady();
}

void UpdatesFeature::startLocalBatchUpdateIfReady() {
  auto updater = updater_.lock();
  if (!updater) return;
  bool take = false;
  const bool ready = updater->canCheck();
  const auto& batch = state().updates.batch;
  if (batch.isActive && batch.pending.empty() && !batch.localStarted && ready) {
    change([&](WorkspaceState& s) { take = s.updates.batch.takeLocalUpdate(ready); });
  }
  if (!take) return;
  updater->installRequestedUpdate([] { return true; },
                                  guarded<WorkspaceUpdateState>([this](WorkspaceUpdateState state) {
                                    if (!isFinished(state)) return;
                                    change([](WorkspaceState& s) { s.updates.batch.finish(); });
                                  }));
}

void UpdatesFeature::stopWaitingForUpdates() {
  if (!state().updates.batch.isActive || state().updates.batch.localStarted) return;
  const auto pending = state().updates.batch.pending;
  change([](WorkspaceState& s) { s.updates.batch.finish(); });
  for (const auto& peer : pending) {
    transactions_.finish(peer);
    setPeerStatus(peer, UpdateStatus::stoppedWaiting);
  }
}

void UpdatesFeature::setPeerStatus(const Uuid& peer, UserText<UpdateStatus> status) {
  change([&](WorkspaceState& s) { s.updates.peerStatus.insert_or_assign(peer, std::move(status)); });
}

void UpdatesFeature::finishUpdateRequest(const Uuid& peer) {
  transactions_.finish(peer);
  change([&](WorkspaceState& s) { s.updates.batch.finishPeer(peer); });
  startLocalBatchUpdateIfReady();
}

// --- metadata ---

void UpdatesFeature::refreshUpdateMetadata() {
  for (const auto& peer : PeerSet(state().workspace.connected)) requestUpdateMetadata(peer);
}

void UpdatesFeature::requestUpdateMetadata(const Uuid& peer) {
  if (!state().workspace.connected.contains(peer)) return;
  send(peer, WireMessage(WireCommand::workspaceUpdateMetadataRequest));
}

void UpdatesFeature::answerUpdateMetadataRequest(const Uuid& peer) {
  WireMessage metadata(WireCommand::workspaceUpdateMetadata);
  context_.runtime.describe(metadata);
  send(peer, std::move(metadata));
  context_.runtime.sendAccess(peer, true);
}

void UpdatesFeature::describe(WireMessage& message) const {
  auto updater = updater_.lock();
  if (updater && updater->hasUpdater()) message.updateVersion = 1;
  if (installedVersion_) {
    message.installedBuild = installedVersion_->build();
    message.installedVersion = installedVersion_->version();
  }
}

void UpdatesFeature::recordUpdateMetadata(const Uuid& peer, const WireMessage& message) {
  if (message.updateVersion == 1) change([&](WorkspaceState& s) { s.updates.capable.insert(peer); });
  if (auto version = message.workspaceInstalledVersion()) {
    recordPeerVersion(*version, peer);
    return;
  }
  logger().notice("Update metadata missing kind={} buildPresent={} versionPresent={}",
                  {pub(message.kind), pub(message.installedBuild ? "true" : "false"),
                   pub(message.installedVersion ? "true" : "false")});
}

void UpdatesFeature::recordPeerVersion(const WorkspaceInstalledVersion& version, const Uuid& peer) {
  const auto& versions = state().updates.peerVersions;
  auto known = versions.find(peer);
  if (known == versions.end() || known->second != version) {
    logger().notice("Installed peer version received build={}", {pub(version.build())});
    change([&](WorkspaceState& s) { s.updates.peerVersions.insert_or_assign(peer, version); });
  }
  if (transactions_.consumeReconnect(peer)) {
    setPeerStatus(peer, {UpdateStatus::connectedBuild, {version.build()}});
  }
}

// --- messages ---

bool UpdatesFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  const WireCommand command = admitted.command;
  if (command == WireCommand::workspaceUpdateMetadataRequest) {
    answerUpdateMetadataRequest(peer);
    return true;
  }
  if (command == WireCommand::workspaceDisplay || command == WireCommand::workspaceUpdateMetadata ||
      command == WireCommand::workspaceUpdateStatus) {
    recordUpdateMetadata(peer, message);
    if (command == WireCommand::workspaceUpdateMetadata) return true;
  }
  if (command == WireCommand::workspaceUpdate && message.transfer) {
    answerUpdateRequest(peer, message);
    return true;
  }
  if (command == WireCommand::workspaceUpdateStatus && message.transfer &&
      transactions_.token(peer) == message.transfer && message.updateState) {
    receiveUpdateStatus(peer, *message.updateState);
    return true;
  }
  return false;
}

// --- answers to a peer's request ---

void UpdatesFeature::answerUpdateRequest(const Uuid& peer, const WireMessage& message) {
  const Uuid token = *message.transfer;
  std::optional<WorkspaceUpdateState> answer;
  if (preferences().blocksIncomingControl() || !preferences().preferences(peer).receiveInput) {
    answer = WorkspaceUpdateState::denied;
  } else if (state().updates.batch.isActive) {
    answer = WorkspaceUpdateState::busy;
  } else if (auto recorded = transactions_.response(peer, token)) {
    answer = *recorded;
  } else if (updater_.expired()) {
    answer = WorkspaceUpdateState::failed;
  }
  if (answer) return sendUpdateState(*answer, token, peer);
  installForPeer(peer, token);
}

// The install a peer asked for: authorised only while the peer may still
// update this device and is still on the connection it asked on; its states
// go back only on that connection.
void UpdatesFeature::installForPeer(const Uuid& peer, const Uuid& token) {
  const auto requestEpoch = context_.control.epoch(peer);
  if (!requestEpoch) return;
  auto current = [this, peer, epoch = *requestEpoch] { return context_.control.isCurrent(peer, epoch); };
  auto authorized = [life = life(), this, peer, current] {
    if (!life.lock()) return false;
    const WorkspaceRuntimePolicy policy(preferences().preferences(peer), true, preferences().blocksIncomingControl(),
                                        std::nullopt);
    return policy.remoteUpdates && current();
  };
  auto progress = guarded<WorkspaceUpdateState>([this, peer, token, current](WorkspaceUpdateState state) {
    if (!current()) return;
    transactions_.recordResponse(state, token, peer);
    sendUpdateState(state, token, peer);
  });
  updater_.lock()->installRequestedUpdate(std::move(authorized), std::move(progress));
}

void UpdatesFeature::sendUpdateState(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer) {
  WireMessage status(WireCommand::workspaceUpdateStatus);
  status.updateState = state;
  status.transfer = token;
  context_.runtime.describe(status);
  send(peer, std::move(status));
}

void UpdatesFeature::receiveUpdateStatus(const Uuid& peer, WorkspaceUpdateState state) {
  setPeerStatus(peer, UpdateController::label(state));
  if (state == WorkspaceUpdateState::installing) transactions_.markInstalling(peer);
  if (isFinished(state)) finishUpdateRequest(peer);
}

}  // namespace quandrel
