#include "app/qt/pages/workspace_actions.h"

#include "app/features/apps_feature.h"
#include "app/features/arrangement_feature.h"
#include "app/features/clipboard_feature.h"
#include "app/features/diagnostics_feature.h"
#include "app/features/files_feature.h"
#include "app/features/handoff_feature.h"
#include "app/features/login_feature.h"
#include "app/features/pairing_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/pointer_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/features/screen_view_feature.h"
#include "app/features/updates_feature.h"
#include "app/qt/pages/display_settings.h"
#include "app/update_controller.h"
#include "app/workspace_model.h"

namespace quandrel {

void ModelWorkspaceActions::moveDevice(const Uuid& peer, DevicePlacement cell) {
  model_.feature<ArrangementFeature>().move(peer, cell);
}

void ModelWorkspaceActions::clearError() { model_.dismissError(); }

void ModelWorkspaceActions::firstPairingOpened() { model_.feature<PairingFeature>().firstPairingOpened(); }

void ModelWorkspaceActions::sectionShown(WorkspaceSection section) {
  model_.feature<PermissionsFeature>().setWorkspaceSection(std::string(rawValue(section)));
}

void ModelWorkspaceActions::dismissFirstPairing() { model_.feature<PairingFeature>().dismissFirstPairing(); }

void ModelWorkspaceActions::pairingSheetShown() { model_.feature<PairingFeature>().pairingSheetShown(); }

void ModelWorkspaceActions::setPairingRole(PairingRole role) { model_.feature<PairingFeature>().setPairingRole(role); }

void ModelWorkspaceActions::beginPairing() { model_.feature<PairingFeature>().beginPairing(); }

void ModelWorkspaceActions::endPairing() { model_.feature<PairingFeature>().endPairing(); }

void ModelWorkspaceActions::cancelPairingRequest() { model_.feature<PairingFeature>().cancelPairingRequest(); }

void ModelWorkspaceActions::pairWithAddress(const std::string& address, const std::string& pin) {
  model_.feature<PairingFeature>().pair(address, pin);
}

void ModelWorkspaceActions::pairWithNearby(const PairingCoordinator::NearbyMac& computer, const std::string& pin) {
  model_.feature<PairingFeature>().pair(computer, pin);
}

void ModelWorkspaceActions::renameLocal(const std::string& name) { model_.feature<PairingFeature>().renameLocal(name); }

void ModelWorkspaceActions::setBlocksIncomingControl(bool blocks) { model_.setBlocksIncomingControl(blocks); }

void ModelWorkspaceActions::setLocalKeepAwake(bool enabled) {
  model_.feature<PresenceFeature>().changeLocalKeepAwake(enabled);
}

void ModelWorkspaceActions::setSeparateControlFocus(bool separate) {
  model_.feature<ScreenViewFeature>().setSeparateControlFocus(separate);
}

void ModelWorkspaceActions::openDisplaySettings() { quandrel::openDisplaySettings(); }

void ModelWorkspaceActions::sendKeyboard(const Uuid& peer) {
  model_.feature<HandoffFeature>().startKeyboardControl(peer);
}

void ModelWorkspaceActions::setRemoteKeepAwake(const Uuid& peer, bool on) {
  model_.feature<PresenceFeature>().editRemoteKeepAwake(peer, on, true);
}

void ModelWorkspaceActions::calibrateProximity(const Uuid& peer) {
  model_.feature<ProximityFeature>().calibrateProximity(peer);
}

void ModelWorkspaceActions::scanProximity(const Uuid& peer) { model_.feature<ProximityFeature>().scanProximity(peer); }

void ModelWorkspaceActions::browseApps(const Uuid& peer) { model_.feature<AppsFeature>().browseApps(peer); }

void ModelWorkspaceActions::renamePeer(const Uuid& peer, const std::string& name) { model_.rename(peer, name); }

void ModelWorkspaceActions::forget(const Uuid& peer) {
  for (const auto& record : model_.state().workspace.peers) {
    if (record.id() == peer) return model_.feature<PairingFeature>().forget(record);
  }
}

void ModelWorkspaceActions::resetSettings(const Uuid& peer) { model_.resetSettings(peer); }

void ModelWorkspaceActions::allowControl(const Uuid& peer, bool allowed) { model_.allowControl(peer, allowed); }

void ModelWorkspaceActions::allowScreen(const Uuid& peer, bool allowed) {
  model_.feature<ScreenViewFeature>().allowScreen(peer, allowed);
}

void ModelWorkspaceActions::setPointerPaused(bool paused) {
  if (paused) {
    model_.stopInput();
  } else {
    model_.resumeInput();
  }
}

void ModelWorkspaceActions::setEdgeHandoff(const Uuid& peer, bool enabled) {
  model_.feature<ArrangementFeature>().setEdgeHandoff(peer, enabled);
}

void ModelWorkspaceActions::syncKeyboardLayout(const Uuid& peer, bool on) {
  model_.feature<PointerFeature>().syncKeyboardLayout(peer, on);
}

void ModelWorkspaceActions::setHideCursorOnLeave(const Uuid& peer, bool hide) {
  model_.feature<PointerFeature>().departurePreference(peer, hide, std::nullopt);
}

void ModelWorkspaceActions::setClearFocusOnLeave(const Uuid& peer, bool clear) {
  model_.feature<PointerFeature>().departurePreference(peer, std::nullopt, clear);
}

void ModelWorkspaceActions::setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode) {
  model_.feature<ScreenViewFeature>().setScreenHandoffMode(peer, mode);
}

void ModelWorkspaceActions::setScreenQuality(const Uuid& peer, RemoteViewQuality quality) {
  model_.feature<ScreenViewFeature>().screenQuality(peer, quality);
}

void ModelWorkspaceActions::setScreenScaling(const Uuid& peer, RemoteScreenScaling scaling) {
  model_.feature<ScreenViewFeature>().screenScaling(peer, scaling);
}

void ModelWorkspaceActions::setLowLatencyMode(const Uuid& peer, bool on) {
  model_.feature<ScreenViewFeature>().lowLatencyMode(peer, on);
}

void ModelWorkspaceActions::setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded) {
  model_.feature<ScreenViewFeature>().setExcludeSharedAppChildWindows(peer, excluded);
}

void ModelWorkspaceActions::suspendDesktopShortcuts(bool suspended) {
  model_.feature<PointerFeature>().refreshDesktopShortcuts(suspended);
}

void ModelWorkspaceActions::setDesktopShortcut(const Uuid& peer, const std::optional<DesktopShortcut>& shortcut) {
  model_.feature<PointerFeature>().setDesktopShortcut(shortcut, peer);
}

void ModelWorkspaceActions::shareClipboard(const Uuid& peer, bool shared) {
  model_.feature<ClipboardFeature>().shareClipboard(peer, shared);
}

void ModelWorkspaceActions::acceptClipboard(const Uuid& peer, bool accepted) {
  model_.feature<ClipboardFeature>().acceptClipboard(peer, accepted);
}

void ModelWorkspaceActions::setShareOnPaste(const Uuid& peer, bool shared) {
  model_.feature<ClipboardFeature>().setShareOnPaste(peer, shared);
}

void ModelWorkspaceActions::shareFiles(const Uuid& peer, bool shared) {
  model_.feature<FilesFeature>().shareFiles(peer, shared);
}

void ModelWorkspaceActions::allowFiles(const Uuid& peer, bool allowed) {
  model_.feature<FilesFeature>().allowFiles(peer, allowed);
}

void ModelWorkspaceActions::sendCurrentClipboard(const Uuid& peer) {
  model_.feature<ClipboardFeature>().sendCurrent(peer);
}

void ModelWorkspaceActions::chooseFiles(const Uuid& peer) { model_.feature<FilesFeature>().chooseFiles(peer); }

void ModelWorkspaceActions::connectToAddress(const Uuid& peer, const std::string& address) {
  for (const auto& record : model_.state().workspace.peers) {
    if (record.id() == peer) return model_.feature<PairingFeature>().updateAddress(record, address);
  }
}

void ModelWorkspaceActions::openSharedApp(const Uuid& peer, const std::string& bundle) {
  auto& apps = model_.feature<AppsFeature>();
  for (const auto& app : apps.availableSharedApps(peer)) {
    if (app.id == bundle) return apps.openSharedApp(app, peer, true);
  }
}

void ModelWorkspaceActions::forgetSharedApp(const Uuid& peer, const std::string& bundle) {
  model_.feature<AppsFeature>().disableSharedApp(bundle, peer);
}

void ModelWorkspaceActions::setStartAtLogin(bool on) { model_.feature<LoginFeature>().setStartAtLogin(on); }

void ModelWorkspaceActions::setListening(bool on) { model_.setListening(on); }

void ModelWorkspaceActions::recheckPermissions() {
  model_.feature<PermissionsFeature>().permissions().recheckPermissions();
}

void ModelWorkspaceActions::presentPermissionSetup() { model_.presentPermissionSetup(); }

void ModelWorkspaceActions::setDockBehavior(WorkspaceDockBehavior behavior) { model_.setDockBehavior(behavior); }

void ModelWorkspaceActions::setShowsMenuBarIcon(bool shown) { model_.setShowsMenuBarIcon(shown); }

void ModelWorkspaceActions::setDiagnosticsEnabled(bool on) {
  model_.feature<DiagnosticsFeature>().setDiagnosticsEnabled(on);
}

void ModelWorkspaceActions::requestPeerDiagnostics(const Uuid& peer, bool enabled) {
  model_.feature<DiagnosticsFeature>().requestPeerDiagnostics(peer, enabled);
}

void ModelWorkspaceActions::revealDiagnostics() { model_.feature<DiagnosticsFeature>().revealDiagnostics(); }

void ModelWorkspaceActions::checkForUpdates() {
  if (updates_) updates_->checkForUpdates();
}

void ModelWorkspaceActions::setAutomaticUpdates(bool on) {
  if (updates_) updates_->setAutomatic(on);
}

void ModelWorkspaceActions::updateAllConnected() { model_.feature<UpdatesFeature>().updateAllConnected(); }

void ModelWorkspaceActions::stopWaitingForUpdates() { model_.feature<UpdatesFeature>().stopWaitingForUpdates(); }

void ModelWorkspaceActions::updateThisComputer() {
  if (updates_) updates_->installRequestedUpdate();
}

void ModelWorkspaceActions::updatePeer(const Uuid& peer) { model_.feature<UpdatesFeature>().updateMac(peer); }

}  // namespace quandrel
