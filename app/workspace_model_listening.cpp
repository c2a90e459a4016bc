// The master switch of the engines (listening on and off) with its two
// housekeeping timers, the pause of pointer and keyboard sharing, the
// termination order, and the runtime policy push with its access records.

#include "app/workspace_model.h"
#include "app/workspace_model_view_engines.h"
#include "engine/settings/workspace_runtime_policy.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

// --- listening ---

void WorkspaceModel::setListening(bool on) {
  if (!on) {
    stopEngines();
    return diagnosticsAuthorizationChanged();
  }
  change([](WorkspaceState& s) { s.listening = true; });
  if (!environment_.launchedFromApplications) {
    permissions_->setRecoveryMessage(localizedText(kMoveToApplications));
    permissions_->setSetupPresented(true);
    return;
  }
  presenceListening();
  if (!state_.peers.empty() || state_.networkAccess == true) pairing_->start();
  if (!requiredPermissionsGranted() || permissions_->resumeNeedsContinue()) return waitForPermissions();
  if (runtimeStarted_) return applyRuntimePreferences();
  startRuntime();
}

void WorkspaceModel::startRuntime() {
  runtimeStarted_ = true;
  change([](WorkspaceState& s) { s.pointerRuntimeEnabled = true; });
  // The screen environment monitor starts here; the file, clipboard, view and
  // video lanes start beside the control lane once they are built.
  presenceRuntimeStarted();
  transport_->start();
  if (files_) files_->start();
  if (clipboard_) clipboard_->start();
  viewStarted();
  pairing_->start();
  applyDirectConnectionHints();
  applyRuntimePreferences();
  if (!maintenanceTimer_) scheduleMaintenance();
}

void WorkspaceModel::scheduleMaintenance() {
  maintenanceTimer_ = afterOnMain(kMaintenanceInterval, [](WorkspaceModel& model) {
    model.maintenanceTimer_.reset();
    model.maintenanceTick();
    if (model.runtimeStarted_) model.scheduleMaintenance();
  });
}

void WorkspaceModel::maintenanceTick() { presenceMaintenance(); }

void WorkspaceModel::cancelTimers() {
  if (permissions_) permissions_->stopRefreshTimer();
  if (maintenanceTimer_) maintenanceTimer_->cancel();
  maintenanceTimer_.reset();
}

void WorkspaceModel::stopEngines() {
  change([](WorkspaceState& s) { s.listening = false; });
  runtimeStarted_ = false;
  change([](WorkspaceState& s) { s.peerScreenEnvironment.clear(); });
  cancelTimers();
  presenceStopped();
  change([](WorkspaceState& s) {
    s.awakeConfirmed.clear();
    s.pointerRuntimeEnabled = false;
    s.inputReady.clear();
    s.receiving.clear();
    s.receivingFiles.clear();
    s.fileConnected.clear();
    s.sendingClipboard.clear();
    s.receivingClipboard.clear();
    s.clipboardConnected.clear();
    s.sharingScreen.clear();
    s.viewConnected.clear();
  });
  pointerStopped();
  inputStopped(false);
  if (fileClipboard_) fileClipboard_->setEnabled(false);
  if (files_) files_->stop();
  if (clipboard_) clipboard_->stop();
  // Shared applications stop here once they are built.
  viewStopped();
  pairing_->stop();
  transport_->stop();
  remoteEpochs_.clear();
  change([](WorkspaceState& s) {
    s.connected.clear();
    s.status = localizedText(kStatusStopped);
  });
  updateClosedLidCandidates();
}

// --- pointer and keyboard pause ---

void WorkspaceModel::stopInput() {
  change([](WorkspaceState& s) {
    s.desktopShortcutStatus.clear();
    s.pointerRuntimeEnabled = false;
    s.inputReady.clear();
    s.receiving.clear();
    s.sendingKeys = false;
    s.sendingPointer = false;
    s.pointerStatus = localizedText(kPointerStopped);
  });
  pointerStopped();
  inputStopped(true);
  diagnosticsAuthorizationChanged();
  for (const auto& peer : state_.connected) sendWorkspaceAccess(peer, false);
}

void WorkspaceModel::resumeInput() {
  change([](WorkspaceState& s) { s.pointerRuntimeEnabled = true; });
  applyRuntimePreferences();
  change([](WorkspaceState& s) {
    s.pointerStatus = localizedText(s.connected.empty() ? kWaitingForPeer : kPreparingEdges);
  });
  armAvailablePointer();
}

void WorkspaceModel::terminate() {
  presenceTerminating();
  stopInput();
  if (fileClipboard_) fileClipboard_->setEnabled(false);
  if (files_) files_->stop();
  if (clipboard_) clipboard_->stop();
  if (view_) view_->coordinator->stop();
  transport_->stop();
}

// --- runtime policy and access records ---

void WorkspaceModel::applyRuntimePreferences() {
  diagnosticsAuthorizationChanged();
  if (!state_.listening || !runtimeStarted_ || !requiredPermissionsGranted()) return;
  const bool input = state_.pointerRuntimeEnabled && canReceiveInput();
  WorkspaceState::PeerSet receiving, receivingFiles, sendingClipboard, receivingClipboard, sharingScreen;
  WorkspaceState::PeerMap<HandoffEdge> handoffEdges;
  std::vector<std::pair<Uuid, WorkspaceRuntimePolicy>> policies;  // in peer order
  for (const auto& peer : state_.peers) {
    handoffEdges.insert_or_assign(peer.id(), preferences_.preferences(peer.id()).edge);
    std::optional<WorkspaceAccess> access;
    if (auto found = state_.peerAccess.find(peer.id()); found != state_.peerAccess.end()) access = found->second;
    const WorkspaceRuntimePolicy policy(preferences_.preferences(peer.id()), input,
                                        preferences_.blocksIncomingControl(), access);
    policies.emplace_back(peer.id(), policy);
    if (policy.receiveInput) receiving.insert(peer.id());
    if (policy.receiveFiles) receivingFiles.insert(peer.id());
    if (policy.sendClipboard) sendingClipboard.insert(peer.id());
    if (policy.receiveClipboard) receivingClipboard.insert(peer.id());
    if (policy.shareScreen) sharingScreen.insert(peer.id());
  }
  change([&](WorkspaceState& s) {
    s.receiving = std::move(receiving);
    s.receivingFiles = std::move(receivingFiles);
    s.sendingClipboard = std::move(sendingClipboard);
    s.receivingClipboard = std::move(receivingClipboard);
    s.sharingScreen = std::move(sharingScreen);
    s.handoffEdges = std::move(handoffEdges);
  });
  inputAuthorized(state_.receiving);
  diagnosticsAuthorizationChanged();
  // Each later engine takes its switches here once it is built.
  for (const auto& [peer, policy] : policies) {
    applyClipboardPolicy(peer, policy);
    applyFilePolicy(peer, policy);
    if (state_.connected.contains(peer)) sendWorkspaceAccess(peer, false);
  }
  applyFileClipboard(policies);
  viewRulesApplied(policies);
  presenceRulesApplied(policies);
}

WorkspaceAccess WorkspaceModel::accessFor(const Uuid& peer) const {
  const auto preferences = preferences_.preferences(peer);
  WorkspaceAccess access(state_.receiving.contains(peer), state_.sharingScreen.contains(peer));
  access.receivesClipboard = state_.receivingClipboard.contains(peer);
  access.sendsClipboard = preferences.sendClipboard;
  access.receivesFiles = state_.receivingFiles.contains(peer);
  access.sendsFiles = preferences.sendsFiles();
  return access;
}

void WorkspaceModel::sendWorkspaceAccess(const Uuid& peer, bool force) {
  const WorkspaceAccess access = accessFor(peer);
  if (!force) {
    auto sent = sentAccess_.find(peer);
    if (sent != sentAccess_.end() && sent->second == access) return;
  }
  sentAccess_.insert_or_assign(peer, access);
  WireMessage message(WireCommand::workspaceAccess);
  message.workspaceAccess = access;
  sendControl(peer, std::move(message));
}

}  // namespace quandrel
