// Control message dispatch: admission within the peer's current connection
// epoch, then one fixed, ordered list of kinds. Families whose engine is not
// built yet end without effect, as a message whose entry condition fails.
// Also the standing workspace records (access grant, display summary,
// name); the software update messages are answered in
// workspace_model_updates.cpp.

#include <algorithm>

#include "app/workspace_model.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/localized_text.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::size_t kMaximumWorkspaceName = 128;

bool oneOf(WireCommand command, std::initializer_list<WireCommand> commands) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace

void WorkspaceModel::handleControl(const Uuid& peer, const WireMessage& message) {
  std::optional<Uuid> expected;
  if (auto found = remoteEpochs_.find(peer); found != remoteEpochs_.end()) expected = found->second;
  auto admitted = ControlProtocolMessage::admit(message, expected);
  if (!admitted) return;
  if (oneOf(admitted->command, {WireCommand::workspaceDiagnosticsState, WireCommand::workspaceDiagnosticsRequest,
                                WireCommand::workspaceDiagnosticsReport})) {
    diagnostics_->receive(message, peer);
    return;
  }
  dispatch(peer, message, *admitted);
}

void WorkspaceModel::dispatch(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  const WireCommand command = admitted.command;
  if (command == WireCommand::workspaceUpdateMetadataRequest) return answerUpdateMetadataRequest(peer);
  if (oneOf(command, {WireCommand::workspaceDisplay, WireCommand::workspaceUpdateMetadata,
                      WireCommand::workspaceUpdateStatus})) {
    if (message.keepAwakeState) receiveKeepAwakeState(peer, message);
    recordUpdateMetadata(peer, message);
    if (command == WireCommand::workspaceUpdateMetadata) return;
  }
  if (dispatchPresence(peer, message, admitted)) return;
  if (dispatchWorkspace(peer, message, admitted)) return;
  // Every later kind needs a lease.
  if (!message.lease) return;
  dispatchRoute(peer, message, admitted);
}

// The rows of the screen environment, proximity and keep-awake families
// are in workspace_model_presence.cpp.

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

}  // namespace quandrel
