// Control message dispatch: admission within the peer's current connection
// epoch, then one fixed, ordered list of kinds. Families whose engine is not
// built yet end without effect, as a message whose entry condition fails.
// Also the software update and diagnostics messages, and the standing
// workspace records (access grant, display summary, name).

#include <algorithm>

#include "app/localized_format.h"
#include "app/workspace_model.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/workspace_update_state.h"
#include "engine/wire/localized_text.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::size_t kMaximumWorkspaceName = 128;

// The user text of an update state.
std::string updateStateLabel(WorkspaceUpdateState state) {
  switch (state) {
    case WorkspaceUpdateState::checking:
      return localizedText("Checking for updates\u2026");
    case WorkspaceUpdateState::downloading:
      return localizedText("Downloading update\u2026");
    case WorkspaceUpdateState::installing:
      return localizedText("Installing \u00b7 reconnecting after restart\u2026");
    case WorkspaceUpdateState::current:
      return localizedText("Already up to date");
    case WorkspaceUpdateState::failed:
      return localizedText("Update failed. Check the other Mac.");
    case WorkspaceUpdateState::busy:
      return localizedText("An update is already in progress on this Mac.");
    case WorkspaceUpdateState::denied:
      return localizedText("Updates blocked: control from this Mac is not allowed.");
    case WorkspaceUpdateState::approvalRequired:
      return localizedText("This update needs approval on the other Mac.");
  }
  return {};
}

bool oneOf(WireCommand command, std::initializer_list<WireCommand> commands) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace

void WorkspaceModel::handleControl(const Uuid& peer, const WireMessage& message) {
  std::optional<Uuid> expected;
  if (auto found = remoteEpochs_.find(peer); found != remoteEpochs_.end()) expected = found->second;
  auto admitted = ControlProtocolMessage::admit(message, expected);
  if (!admitted) return;
  // Keep-awake state carried along with other records joins here with the
  // keep-awake engine.
  if (oneOf(admitted->command, {WireCommand::workspaceDiagnosticsState, WireCommand::workspaceDiagnosticsRequest,
                                WireCommand::workspaceDiagnosticsReport})) {
    diagnostics_->receive(message, peer);
    return;
  }
  dispatch(peer, message, *admitted);
}

void WorkspaceModel::dispatch(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  const WireCommand command = admitted.command;
  if (command == WireCommand::workspaceProximityMovement) return;
  if (command == WireCommand::workspaceUpdateMetadataRequest) return answerUpdateMetadataRequest(peer);
  if (oneOf(command, {WireCommand::workspaceDisplay, WireCommand::workspaceUpdateMetadata,
                      WireCommand::workspaceUpdateStatus})) {
    recordUpdateMetadata(peer, message);
    if (command == WireCommand::workspaceUpdateMetadata) return;
  }
  if (dispatchPresence(peer, message, admitted)) return;
  if (dispatchWorkspace(peer, message, admitted)) return;
  // Every later kind needs a lease.
  if (!message.lease) return;
  dispatchRoute(peer, message, admitted);
}

// Rows of the screen environment, proximity and keep-awake families. Their
// engines are not built yet, so every such message ends here without effect.
bool WorkspaceModel::dispatchPresence(const Uuid&, const WireMessage&, const ControlProtocolMessage& admitted) {
  return oneOf(admitted.command,
               {WireCommand::workspaceScreenEnvironment, WireCommand::workspaceScreenEnvironmentRequest,
                WireCommand::workspaceProximityCheckPermission, WireCommand::workspaceProximityRequest,
                WireCommand::workspaceProximityAdvertisement, WireCommand::workspaceKeepAwake,
                WireCommand::workspaceKeepAwakeACK});
}

// Rows of the access, update and workspace record families.
bool WorkspaceModel::dispatchWorkspace(const Uuid& peer, const WireMessage& message,
                                       const ControlProtocolMessage&) {
  const auto command = message.command();
  if (command == WireCommand::workspaceAccess && message.workspaceAccess) {
    receiveAccess(peer, *message.workspaceAccess);
    return true;
  }
  if (command == WireCommand::workspaceUpdate && message.transfer) {
    answerUpdateRequest(peer, message);
    return true;
  }
  if (command == WireCommand::workspaceUpdateStatus && message.transfer &&
      updateTransactions_.token(peer) == message.transfer && message.updateState) {
    receiveUpdateStatus(peer, *message.updateState);
    return true;
  }
  if (command == WireCommand::workspacePlacement && message.placement) {
    applyReciprocalPlacement(*message.placement, peer);
    return true;
  }
  if (command == WireCommand::workspaceDisplay) {
    receiveDisplay(peer, message);
    return true;
  }
  return false;
}

// Rows of the input route, control request and keyboard layout families.
// Control requests join here with the hand-off drivers.
bool WorkspaceModel::dispatchRoute(const Uuid& peer, const WireMessage& message,
                                   const ControlProtocolMessage& admitted) {
  return dispatchInputRoute(peer, message, admitted);
}

// --- standing workspace records ---

void WorkspaceModel::receiveAccess(const Uuid& peer, const WorkspaceAccess& access) {
  std::optional<WorkspaceAccess> previous;
  if (auto found = state_.peerAccess.find(peer); found != state_.peerAccess.end()) previous = found->second;
  change([&](WorkspaceState& s) { s.peerAccess.insert_or_assign(peer, access); });
  diagnosticsAccessChanged(peer, access);
  pointerAccessChanged(peer, previous && previous->control);
  // Remote view and shared applications follow the grant here once their
  // engines are built.
  // What this device sends the peer depends on what the peer accepts; an
  // absent answer is an answer of its own.
  const bool acceptsChanged =
      previous ? previous->receivesClipboard != access.receivesClipboard || previous->receivesFiles != access.receivesFiles
               : access.receivesClipboard.has_value() || access.receivesFiles.has_value();
  if (acceptsChanged) applyRuntimePreferences();
}

void WorkspaceModel::receiveDisplay(const Uuid& peer, const WireMessage& message) {
  recordWorkspaceName(message.workspaceName.optional(), peer);
  if (message.attachedDisplays && WorkspaceDisplaySummary::valid(*message.attachedDisplays)) {
    change([&](WorkspaceState& s) { s.peerDisplays.insert_or_assign(peer, *message.attachedDisplays); });
  }
  // The pointer target's display follows here with the workspace pointer.
}

void WorkspaceModel::recordWorkspaceName(const std::optional<std::string>& name, const Uuid& peer) {
  if (!name || name->empty() || !isValidUtf8(*name) || graphemeCount(*name) > kMaximumWorkspaceName) return;
  if (containsControlCharacter(*name)) return;
  auto peers = state_.peers;
  auto found = std::find_if(peers.begin(), peers.end(), [&](const TrustedPeer& p) { return p.id() == peer; });
  if (found == peers.end() || found->name() == *name) return;
  found->setName(*name);
  try {
    peerStore_->save(peers);
  } catch (const std::exception& error) {
    logger_.error("Peer name could not be saved: {}", {pub(error.what())});
    change([](WorkspaceState& s) { s.error = localizedText("The updated Mac name could not be saved. Pairing was preserved."); });
    return;
  }
  change([&](WorkspaceState& s) { s.peers = std::move(peers); });
}

// --- software update and diagnostics ---

void WorkspaceModel::requestUpdateMetadata(const Uuid& peer) {
  sendControl(peer, WireMessage(WireCommand::workspaceUpdateMetadataRequest));
}

void WorkspaceModel::answerUpdateMetadataRequest(const Uuid& peer) {
  WireMessage metadata(WireCommand::workspaceUpdateMetadata);
  addUpdateMetadata(metadata);
  sendControl(peer, std::move(metadata));
  sendWorkspaceAccess(peer, true);
}

void WorkspaceModel::addUpdateMetadata(WireMessage& message) const {
  // Keep-awake state joins here with the keep-awake engine. This platform
  // installs no update on request, so `updateVersion` stays absent.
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
    logger_.notice("Peer version peer={} build={}", {pub(peer.toString()), pub(version.build())});
  }
  change([&](WorkspaceState& s) { s.peerVersions.insert_or_assign(peer, version); });
  if (updateTransactions_.consumeReconnect(peer)) {
    change([&](WorkspaceState& s) {
      s.peerUpdateStatus[peer] = localizedFormat("Connected \u00b7 build %@", {version.build()});
    });
  }
}

// A request from a peer to install an update here. This platform has no
// update front end, so, unless refused for a reason that comes first, the
// answer is "failed".
void WorkspaceModel::answerUpdateRequest(const Uuid& peer, const WireMessage& message) {
  const Uuid token = *message.transfer;
  WorkspaceUpdateState answer = WorkspaceUpdateState::failed;
  if (preferences_.blocksIncomingControl() || !preferences_.preferences(peer).receiveInput) {
    answer = WorkspaceUpdateState::denied;
  } else if (state_.updateBatch.isActive) {
    answer = WorkspaceUpdateState::busy;
  } else if (auto recorded = updateTransactions_.response(peer, token)) {
    answer = *recorded;
  }
  sendUpdateState(answer, token, peer);
}

void WorkspaceModel::sendUpdateState(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer) {
  WireMessage status(WireCommand::workspaceUpdateStatus);
  status.updateState = state;
  status.transfer = token;
  addUpdateMetadata(status);
  sendControl(peer, std::move(status));
}

void WorkspaceModel::receiveUpdateStatus(const Uuid& peer, WorkspaceUpdateState state) {
  change([&](WorkspaceState& s) { s.peerUpdateStatus[peer] = updateStateLabel(state); });
  if (state == WorkspaceUpdateState::installing) updateTransactions_.markInstalling(peer);
  if (isFinished(state)) finishUpdateRequest(peer);
}

void WorkspaceModel::finishUpdateRequest(const Uuid& peer) {
  updateTransactions_.finish(peer);
  change([&](WorkspaceState& s) { s.updateBatch.finishPeer(peer); });
  // The local update of a batch starts here once an update front end exists.
}

}  // namespace quandrel
