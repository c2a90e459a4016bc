// Software updates of this machine and of connected peers: the update
// metadata every announcement carries, requests to peers with their 180 s
// time-out, the batch that updates every connected peer and then this
// machine, and the answers to peers' requests, which run through the update
// front end (inert on a platform without an updater: every request is
// answered "failed" and nothing is downloaded or installed).

#include "app/localized_format.h"
#include "app/update_controller.h"
#include "app/workspace_model.h"
#include "engine/settings/workspace_runtime_policy.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/workspace_update_permission.h"

namespace quandrel {

// --- the front end ---

void WorkspaceModel::setUpdater(const std::shared_ptr<UpdateController>& updater) {
  updater_ = updater;
  if (!updater) return;
  updater->readinessChanged = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startLocalBatchUpdateIfReady();
  };
}

bool WorkspaceModel::updaterReady() const {
  auto updater = updater_.lock();
  return updater && updater->canCheck();
}

// --- requests to peers ---

bool WorkspaceModel::canUpdateMac(const Uuid& peer) const {
  std::optional<bool> controlAllowed;
  if (auto access = state_.peerAccess.find(peer); access != state_.peerAccess.end()) {
    controlAllowed = access->second.control;
  }
  return WorkspaceUpdatePermission::canRequest(state_.connected.contains(peer), state_.updateCapable.contains(peer),
                                               controlAllowed, updateTransactions_.token(peer).has_value());
}

void WorkspaceModel::updateMac(const Uuid& peer) {
  if (!canUpdateMac(peer)) return;
  std::optional<Uuid> epoch;
  if (auto current = remoteEpochs_.find(peer); current != remoteEpochs_.end()) epoch = current->second;
  const Uuid token = updateTransactions_.begin(peer, epoch);
  change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = localizedText(kRequestingUpdate); });
  WireMessage request(WireCommand::workspaceUpdate);
  request.transfer = token;
  sendControl(peer, std::move(request));
  afterOnMain(kUpdateRequestTimeout, [peer, token](WorkspaceModel& model) {
    if (model.updateTransactions_.token(peer) != token) return;
    model.change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = localizedText(kNoCompletion); });
    model.finishUpdateRequest(peer);
  });
}

void WorkspaceModel::updateAllConnected() {
  if (!updaterReady()) return;
  std::set<Uuid> eligible;
  for (const auto& peer : state_.connected) {
    auto access = state_.peerAccess.find(peer);
    const bool forbidden = access != state_.peerAccess.end() && !access->second.control;
    if (state_.updateCapable.contains(peer) && !forbidden) eligible.insert(peer);
  }
  if (state_.updateBatch.isActive) return;
  change([&](WorkspaceState& s) { s.updateBatch.begin(eligible); });
  for (const auto& peer : WorkspaceState::PeerSet(state_.connected)) {
    auto access = state_.peerAccess.find(peer);
    if (access != state_.peerAccess.end() && !access->second.control) {
      change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = localizedText(kUpdatesBlocked); });
    } else if (state_.updateCapable.contains(peer)) {
      updateMac(peer);
    } else {
      change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = localizedText(kUpdateManually); });
    }
  }
  startLocalBatchUpdateIfReady();
}

void WorkspaceModel::startLocalBatchUpdateIfReady() {
  auto updater = updater_.lock();
  if (!updater) return;
  bool take = false;
  const bool ready = updater->canCheck();
  if (state_.updateBatch.isActive && state_.updateBatch.pending.empty() && !state_.updateBatch.localStarted && ready) {
    change([&](WorkspaceState& s) { take = s.updateBatch.takeLocalUpdate(ready); });
  }
  if (!take) return;
  updater->installRequestedUpdate([] { return true; }, [weak = weak_from_this()](WorkspaceUpdateState state) {
    auto self = weak.lock();
    if (!self || !isFinished(state)) return;
    self->change([](WorkspaceState& s) { s.updateBatch.finish(); });
  });
}

void WorkspaceModel::stopWaitingForUpdates() {
  if (!state_.updateBatch.isActive || state_.updateBatch.localStarted) return;
  const auto pending = state_.updateBatch.pending;
  change([](WorkspaceState& s) { s.updateBatch.finish(); });
  for (const auto& peer : pending) {
    updateTransactions_.finish(peer);
    change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = localizedText(kStoppedWaiting); });
  }
}

void WorkspaceModel::finishUpdateRequest(const Uuid& peer) {
  updateTransactions_.finish(peer);
  change([&](WorkspaceState& s) { s.updateBatch.finishPeer(peer); });
  startLocalBatchUpdateIfReady();
}

// --- metadata ---

void WorkspaceModel::refreshUpdateMetadata() {
  for (const auto& peer : WorkspaceState::PeerSet(state_.connected)) requestUpdateMetadata(peer);
}

void WorkspaceModel::requestUpdateMetadata(const Uuid& peer) {
  if (!state_.connected.contains(peer)) return;
  sendControl(peer, WireMessage(WireCommand::workspaceUpdateMetadataRequest));
}

void WorkspaceModel::answerUpdateMetadataRequest(const Uuid& peer) {
  WireMessage metadata(WireCommand::workspaceUpdateMetadata);
  addUpdateMetadata(metadata);
  sendControl(peer, std::move(metadata));
  sendWorkspaceAccess(peer, true);
}

void WorkspaceModel::addUpdateMetadata(WireMessage& message) const {
  addKeepAwakeState(message);
  auto updater = updater_.lock();
  if (updater && updater->hasUpdater()) message.updateVersion = 1;
  if (environment_.installedVersion) {
    message.installedBuild = environment_.installedVersion->build();
    message.installedVersion = environment_.installedVersion->version();
  }
}

void WorkspaceModel::recordUpdateMetadata(const Uuid& peer, const WireMessage& message) {
  if (message.updateVersion == 1) change([&](WorkspaceState& s) { s.updateCapable.insert(peer); });
  if (auto version = message.workspaceInstalledVersion()) {
    recordPeerVersion(*version, peer);
    return;
  }
  logger_.notice("Update metadata missing kind={} buildPresent={} versionPresent={}",
                 {pub(message.kind), pub(message.installedBuild ? "true" : "false"),
                  pub(message.installedVersion ? "true" : "false")});
}

void WorkspaceModel::recordPeerVersion(const WorkspaceInstalledVersion& version, const Uuid& peer) {
  auto known = state_.peerVersions.find(peer);
  if (known == state_.peerVersions.end() || known->second != version) {
    logger_.notice("Installed peer version received build={}", {pub(version.build())});
    change([&](WorkspaceState& s) { s.peerVersions.insert_or_assign(peer, version); });
  }
  if (updateTransactions_.consumeReconnect(peer)) {
    change([&](WorkspaceState& s) {
      s.peerUpdateStatus[peer] = localizedFormat("Connected \u00b7 build %@", {version.build()});
    });
  }
}

// --- answers to a peer's request ---

void WorkspaceModel::answerUpdateRequest(const Uuid& peer, const WireMessage& message) {
  const Uuid token = *message.transfer;
  std::optional<WorkspaceUpdateState> answer;
  if (preferences_.blocksIncomingControl() || !preferences_.preferences(peer).receiveInput) {
    answer = WorkspaceUpdateState::denied;
  } else if (state_.updateBatch.isActive) {
    answer = WorkspaceUpdateState::busy;
  } else if (auto recorded = updateTransactions_.response(peer, token)) {
    answer = *recorded;
  } else if (updater_.expired()) {
    answer = WorkspaceUpdateState::failed;
  }
  if (answer) return sendUpdateState(*answer, token, peer);
  installForPeer(peer, token);
}

// The install a peer asked for: authorised only while the peer may still
// update this machine and is still on the connection it asked on; its
// states go back only on that connection.
void WorkspaceModel::installForPeer(const Uuid& peer, const Uuid& token) {
  auto epoch = remoteEpochs_.find(peer);
  if (epoch == remoteEpochs_.end()) return;
  const Uuid requestEpoch = epoch->second;
  auto current = [peer, requestEpoch](const WorkspaceModel& model) {
    auto found = model.remoteEpochs_.find(peer);
    return found != model.remoteEpochs_.end() && found->second == requestEpoch;
  };
  auto authorized = [weak = weak_from_this(), peer, current] {
    auto self = weak.lock();
    if (!self) return false;
    const WorkspaceRuntimePolicy policy(self->preferences_.preferences(peer), true,
                                        self->preferences_.blocksIncomingControl(), std::nullopt);
    return policy.remoteUpdates && current(*self);
  };
  auto progress = [weak = weak_from_this(), peer, token, current](WorkspaceUpdateState state) {
    auto self = weak.lock();
    if (!self || !current(*self)) return;
    self->updateTransactions_.recordResponse(state, token, peer);
    self->sendUpdateState(state, token, peer);
  };
  updater_.lock()->installRequestedUpdate(std::move(authorized), std::move(progress));
}

void WorkspaceModel::sendUpdateState(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer) {
  WireMessage status(WireCommand::workspaceUpdateStatus);
  status.updateState = state;
  status.transfer = token;
  addUpdateMetadata(status);
  sendControl(peer, std::move(status));
}

void WorkspaceModel::receiveUpdateStatus(const Uuid& peer, WorkspaceUpdateState state) {
  change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = UpdateController::label(state); });
  if (state == WorkspaceUpdateState::installing) updateTransactions_.markInstalling(peer);
  if (isFinished(state)) finishUpdateRequest(peer);
}

}  // namespace quandrel
