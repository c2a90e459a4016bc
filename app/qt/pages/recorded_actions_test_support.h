#pragma once

// Test support: WorkspaceActions that record each call as a line, and the
// window's test fixtures' input.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/qt/pages/workspace_actions.h"
#include "app/qt/workspace_slices.h"

namespace quandrel::testing {

// Each call as "name" or "name value...", in order.
class RecordedActions final : public WorkspaceSettingsActions,
                              public PairingActions,
                              public PresenceActions,
                              public ArrangementActions,
                              public PointerActions,
                              public HandoffActions,
                              public ScreenViewActions,
                              public ProximityActions,
                              public ClipboardActions,
                              public FilesActions,
                              public AppsActions,
                              public LoginActions,
                              public PermissionsActions,
                              public DiagnosticsActions,
                              public UpdatesActions {
public:
  std::vector<std::string> calls;
  // The nearby computer and PIN of the last pairWithNearby.
  std::optional<PairingCoordinator::NearbyComputer> pairedNearby;

  // Every action, recorded here: a window or page takes it as its features'
  // actions.
  operator WorkspaceActions() {
    return {*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this};
  }

  // The calls so far, emptied.
  std::vector<std::string> take() { return std::exchange(calls, {}); }

  void clearError() override { calls.push_back("clearError"); }
  void firstPairingOpened() override { calls.push_back("firstPairingOpened"); }
  void sectionShown(WorkspaceSection section) override {
    calls.push_back("sectionShown " + std::string(rawValue(section)));
  }
  void dismissFirstPairing() override { calls.push_back("dismissFirstPairing"); }
  void pairingSheetShown() override { calls.push_back("pairingSheetShown"); }
  void setPairingRole(PairingRole role) override { calls.push_back("setPairingRole " + roleName(role)); }
  void beginPairing() override { calls.push_back("beginPairing"); }
  void endPairing() override { calls.push_back("endPairing"); }
  void cancelPairingRequest() override { calls.push_back("cancelPairingRequest"); }
  void pairWithAddress(const std::string& address, const std::string& pin) override {
    calls.push_back("pairWithAddress " + address + " " + pin);
  }
  void pairWithNearby(const PairingCoordinator::NearbyComputer& computer, const std::string& pin) override {
    pairedNearby = computer;
    calls.push_back("pairWithNearby " + computer.id.toString() + " " + pin);
  }
  void renameLocal(const std::string& name) override { calls.push_back("renameLocal " + name); }
  void setBlocksIncomingControl(bool blocks) override { calls.push_back(flag("setBlocksIncomingControl", blocks)); }
  void setLocalKeepAwake(bool enabled) override { calls.push_back(flag("setLocalKeepAwake", enabled)); }
  void setSeparateControlFocus(bool separate) override { calls.push_back(flag("setSeparateControlFocus", separate)); }
  void openDisplaySettings() override { calls.push_back("openDisplaySettings"); }
  void sendKeyboard(const Uuid& peer) override { calls.push_back("sendKeyboard " + peer.toString()); }
  void setRemoteKeepAwake(const Uuid& peer, bool on) override {
    calls.push_back(flag("setRemoteKeepAwake " + peer.toString(), on));
  }
  void calibrateProximity(const Uuid& peer) override { calls.push_back("calibrateProximity " + peer.toString()); }
  void scanProximity(const Uuid& peer) override { calls.push_back("scanProximity " + peer.toString()); }
  void browseApps(const Uuid& peer) override { calls.push_back("browseApps " + peer.toString()); }
  void moveDevice(const Uuid& peer, DevicePlacement cell) override {
    calls.push_back("moveDevice " + peer.toString() + " " + cell.rawValue());
  }
  void renamePeer(const Uuid& peer, const std::string& name) override {
    calls.push_back("renamePeer " + peer.toString() + " " + name);
  }
  void forget(const Uuid& peer) override { calls.push_back("forget " + peer.toString()); }
  void resetSettings(const Uuid& peer) override { calls.push_back("resetSettings " + peer.toString()); }
  void allowControl(const Uuid& peer, bool allowed) override { calls.push_back(flag("allowControl", peer, allowed)); }
  void allowScreen(const Uuid& peer, bool allowed) override { calls.push_back(flag("allowScreen", peer, allowed)); }
  void setPointerPaused(bool paused) override { calls.push_back(flag("setPointerPaused", paused)); }
  void setEdgeHandoff(const Uuid& peer, bool on) override { calls.push_back(flag("setEdgeHandoff", peer, on)); }
  void syncKeyboardLayout(const Uuid& peer, bool on) override { calls.push_back(flag("syncKeyboardLayout", peer, on)); }
  void setHideCursorOnLeave(const Uuid& peer, bool on) override { calls.push_back(flag("hideCursor", peer, on)); }
  void setClearFocusOnLeave(const Uuid& peer, bool on) override { calls.push_back(flag("clearFocus", peer, on)); }
  void setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode) override {
    calls.push_back("setScreenHandoffMode " + peer.toString() + " " + std::to_string(static_cast<int>(mode)));
  }
  void setScreenQuality(const Uuid& peer, RemoteViewQuality quality) override {
    calls.push_back("setScreenQuality " + peer.toString() + " " + std::to_string(static_cast<int>(quality)));
  }
  void setScreenScaling(const Uuid& peer, RemoteScreenScaling scaling) override {
    calls.push_back("setScreenScaling " + peer.toString() + " " + std::to_string(static_cast<int>(scaling)));
  }
  void setLowLatencyMode(const Uuid& peer, bool on) override { calls.push_back(flag("setLowLatencyMode", peer, on)); }
  void setExcludeSharedAppChildWindows(const Uuid& peer, bool on) override {
    calls.push_back(flag("excludeChildWindows", peer, on));
  }
  void suspendDesktopShortcuts(bool suspended) override { calls.push_back(flag("suspendDesktopShortcuts", suspended)); }
  void setDesktopShortcut(const Uuid& peer, const std::optional<DesktopShortcut>& shortcut) override {
    calls.push_back("setDesktopShortcut " + peer.toString() + " " +
                    (shortcut
                         ? std::to_string(shortcut->key) + " " + std::to_string(shortcut->flags) + " " + shortcut->label
                         : std::string("none")));
  }
  void shareClipboard(const Uuid& peer, bool on) override { calls.push_back(flag("shareClipboard", peer, on)); }
  void acceptClipboard(const Uuid& peer, bool on) override { calls.push_back(flag("acceptClipboard", peer, on)); }
  void setShareOnPaste(const Uuid& peer, bool on) override { calls.push_back(flag("setShareOnPaste", peer, on)); }
  void shareFiles(const Uuid& peer, bool on) override { calls.push_back(flag("shareFiles", peer, on)); }
  void allowFiles(const Uuid& peer, bool on) override { calls.push_back(flag("allowFiles", peer, on)); }
  void sendCurrentClipboard(const Uuid& peer) override { calls.push_back("sendCurrentClipboard " + peer.toString()); }
  void chooseFiles(const Uuid& peer) override { calls.push_back("chooseFiles " + peer.toString()); }
  void connectToAddress(const Uuid& peer, const std::string& address) override {
    calls.push_back("connectToAddress " + peer.toString() + " " + address);
  }
  void forgetSharedApp(const Uuid& peer, const std::string& bundle) override {
    calls.push_back("forgetSharedApp " + peer.toString() + " " + bundle);
  }
  void openSharedApp(const Uuid& peer, const std::string& bundle) override {
    calls.push_back("openSharedApp " + peer.toString() + " " + bundle);
  }
  void setStartAtLogin(bool on) override { calls.push_back(flag("setStartAtLogin", on)); }
  void setListening(bool on) override { calls.push_back(flag("setListening", on)); }
  void recheckPermissions() override { calls.push_back("recheckPermissions"); }
  void presentPermissionSetup() override { calls.push_back("presentPermissionSetup"); }
  void setDockBehavior(WorkspaceDockBehavior behavior) override {
    calls.push_back("setDockBehavior " + std::to_string(static_cast<int>(behavior)));
  }
  void setShowsMenuBarIcon(bool shown) override { calls.push_back(flag("setShowsMenuBarIcon", shown)); }
  void setDiagnosticsEnabled(bool on) override { calls.push_back(flag("setDiagnosticsEnabled", on)); }
  void requestPeerDiagnostics(const Uuid& peer, bool on) override {
    calls.push_back(flag("requestPeerDiagnostics", peer, on));
  }
  void revealDiagnostics() override { calls.push_back("revealDiagnostics"); }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }
  void setAutomaticUpdates(bool on) override { calls.push_back(flag("setAutomaticUpdates", on)); }
  void updateAllConnected() override { calls.push_back("updateAllConnected"); }
  void stopWaitingForUpdates() override { calls.push_back("stopWaitingForUpdates"); }
  void updateThisComputer() override { calls.push_back("updateThisComputer"); }
  void updatePeer(const Uuid& peer) override { calls.push_back("updatePeer " + peer.toString()); }

private:
  static std::string roleName(PairingRole role) {
    switch (role) {
      case PairingRole::primary:
        return "primary";
      case PairingRole::secondary:
        return "secondary";
      case PairingRole::equal:
        return "equal";
    }
    return {};
  }
  static std::string flag(const std::string& name, bool value) { return name + (value ? " on" : " off"); }
  static std::string flag(const std::string& name, const Uuid& peer, bool value) {
    return flag(name + " " + peer.toString(), value);
  }
};

}  // namespace quandrel::testing
