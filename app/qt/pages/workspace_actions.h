#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/qt/pages/workspace_view_state.h"
#include "core/remote_view_quality.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/transport/pairing_role.h"
#include "engine/wire/records/desktop_shortcut.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/remote_screen_scaling.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "engine/wire/records/workspace_dock_behavior.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the workspace window asks of the workspace, one small interface per
// feature: each page is handed the interfaces of the features it shows, each
// action the person takes in it is exactly one call of them, and each call is
// one operation of that feature. The window never changes the model's state
// any other way; what an action achieves comes back through the model's
// published state. GUI thread only.

// The kernel's own settings (WorkspaceModel): the window's alert, the master
// switches, the workspace settings and a paired computer's record and access.
class WorkspaceSettingsActions {
public:
  virtual ~WorkspaceSettingsActions() = default;
  // The alert was dismissed: the model's error goes.
  virtual void clearError() = 0;
  virtual void setListening(bool on) = 0;
  virtual void setPointerPaused(bool paused) = 0;
  virtual void setBlocksIncomingControl(bool blocks) = 0;
  virtual void setDockBehavior(WorkspaceDockBehavior behavior) = 0;
  virtual void setShowsMenuBarIcon(bool shown) = 0;
  // The inspector's header: a custom name (empty: its own name again), and
  // its settings back to their defaults.
  virtual void renamePeer(const Uuid& peer, const std::string& name) = 0;
  virtual void resetSettings(const Uuid& peer) = 0;
  // Incoming access: the computer may control this one.
  virtual void allowControl(const Uuid& peer, bool allowed) = 0;
};

// Pairing: the add-device sheet, the first-pairing flow, this computer's
// name, and a paired computer's record (forgetting it, a typed address).
class PairingActions {
public:
  virtual ~PairingActions() = default;
  // The window opened the first-pairing flow the model asked for.
  virtual void firstPairingOpened() = 0;
  // "Start Pairing": the first-pairing offer is no longer wanted.
  virtual void dismissFirstPairing() = 0;
  // The add-device sheet appeared.
  virtual void pairingSheetShown() = 0;
  virtual void setPairingRole(PairingRole role) = 0;
  // Opens a pairing window (a new PIN) with the chosen role.
  virtual void beginPairing() = 0;
  // Closes the pairing window and any exchange.
  virtual void endPairing() = 0;
  virtual void cancelPairingRequest() = 0;
  virtual void pairWithAddress(const std::string& address, const std::string& pin) = 0;
  virtual void pairWithNearby(const PairingCoordinator::NearbyComputer& computer, const std::string& pin) = 0;
  virtual void renameLocal(const std::string& name) = 0;
  virtual void forget(const Uuid& peer) = 0;
  // A typed address for a computer discovery does not find.
  virtual void connectToAddress(const Uuid& peer, const std::string& address) = 0;
};

// Keep-awake: this computer's, and the one asked of a paired computer.
class PresenceActions {
public:
  virtual ~PresenceActions() = default;
  virtual void setLocalKeepAwake(bool enabled) = 0;
  virtual void setRemoteKeepAwake(const Uuid& peer, bool on) = 0;
};

// The display arrangement and the edges between computers.
class ArrangementActions {
public:
  virtual ~ArrangementActions() = default;
  // The arrangement editor moves the computer to `cell` (a computer there
  // swaps with it).
  virtual void moveDevice(const Uuid& peer, DevicePlacement cell) = 0;
  virtual void setEdgeHandoff(const Uuid& peer, bool enabled) = 0;
  // Opens this desktop's display settings.
  virtual void openDisplaySettings() = 0;
};

// Pointer and keyboard across the edge, and the desktop shortcut.
class PointerActions {
public:
  virtual ~PointerActions() = default;
  virtual void syncKeyboardLayout(const Uuid& peer, bool on) = 0;
  virtual void setHideCursorOnLeave(const Uuid& peer, bool hide) = 0;
  virtual void setClearFocusOnLeave(const Uuid& peer, bool clear) = 0;
  // The desktop shortcut: the global ones are off while one is recorded;
  // none clears the computer's.
  virtual void suspendDesktopShortcuts(bool suspended) = 0;
  virtual void setDesktopShortcut(const Uuid& peer, const std::optional<DesktopShortcut>& shortcut) = 0;
};

// Sending the keyboard to a paired computer.
class HandoffActions {
public:
  virtual ~HandoffActions() = default;
  virtual void sendKeyboard(const Uuid& peer) = 0;
};

// The remote screen: this screen as peers view it, and viewing theirs.
class ScreenViewActions {
public:
  virtual ~ScreenViewActions() = default;
  virtual void setSeparateControlFocus(bool separate) = 0;
  // Incoming access: the computer may view this screen.
  virtual void allowScreen(const Uuid& peer, bool allowed) = 0;
  virtual void setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode) = 0;
  virtual void setScreenQuality(const Uuid& peer, RemoteViewQuality quality) = 0;
  virtual void setScreenScaling(const Uuid& peer, RemoteScreenScaling scaling) = 0;
  virtual void setLowLatencyMode(const Uuid& peer, bool on) = 0;
};

// Bluetooth proximity of a paired computer.
class ProximityActions {
public:
  virtual ~ProximityActions() = default;
  virtual void calibrateProximity(const Uuid& peer) = 0;
  virtual void scanProximity(const Uuid& peer) = 0;
};

// Clipboard sharing with a paired computer.
class ClipboardActions {
public:
  virtual ~ClipboardActions() = default;
  virtual void shareClipboard(const Uuid& peer, bool shared) = 0;
  virtual void acceptClipboard(const Uuid& peer, bool accepted) = 0;
  virtual void setShareOnPaste(const Uuid& peer, bool shared) = 0;
  virtual void sendCurrentClipboard(const Uuid& peer) = 0;
};

// File sharing with a paired computer.
class FilesActions {
public:
  virtual ~FilesActions() = default;
  virtual void shareFiles(const Uuid& peer, bool shared) = 0;
  virtual void allowFiles(const Uuid& peer, bool allowed) = 0;
  virtual void chooseFiles(const Uuid& peer) = 0;
};

// The applications a paired computer shares.
class AppsActions {
public:
  virtual ~AppsActions() = default;
  // Asks the computer again for the applications it shares.
  virtual void browseApps(const Uuid& peer) = 0;
  // Opens one of the applications the computer shares (`bundle`), in front,
  // and remembers it.
  virtual void openSharedApp(const Uuid& peer, const std::string& bundle) = 0;
  // Forgets the application: its viewer closes and it is no longer opened
  // again.
  virtual void forgetSharedApp(const Uuid& peer, const std::string& bundle) = 0;
  virtual void setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded) = 0;
};

// Starting at login.
class LoginActions {
public:
  virtual ~LoginActions() = default;
  virtual void setStartAtLogin(bool on) = 0;
};

// The permission set-up, and the section a relaunch reopens.
class PermissionsActions {
public:
  virtual ~PermissionsActions() = default;
  // The window shows `section` (a relaunch reopens it).
  virtual void sectionShown(WorkspaceSection section) = 0;
  virtual void recheckPermissions() = 0;
  virtual void presentPermissionSetup() = 0;
};

// The diagnostics exchange.
class DiagnosticsActions {
public:
  virtual ~DiagnosticsActions() = default;
  virtual void setDiagnosticsEnabled(bool on) = 0;
  virtual void requestPeerDiagnostics(const Uuid& peer, bool enabled) = 0;
  virtual void revealDiagnostics() = 0;
};

// Updates of this computer and of paired ones.
class UpdatesActions {
public:
  virtual ~UpdatesActions() = default;
  virtual void checkForUpdates() = 0;
  virtual void setAutomaticUpdates(bool on) = 0;
  virtual void updateAllConnected() = 0;
  virtual void stopWaitingForUpdates() = 0;
  virtual void updateThisComputer() = 0;
  virtual void updatePeer(const Uuid& peer) = 0;
};

// Every feature's actions, as the composition root hands them to the
// window; the window hands each page those of the features it shows. Each
// outlives the window.
struct WorkspaceActions {
  WorkspaceSettingsActions& settings;
  PairingActions& pairing;
  PresenceActions& presence;
  ArrangementActions& arrangement;
  PointerActions& pointer;
  HandoffActions& handoff;
  ScreenViewActions& screen;
  ProximityActions& proximity;
  ClipboardActions& clipboard;
  FilesActions& files;
  AppsActions& apps;
  LoginActions& login;
  PermissionsActions& permissions;
  DiagnosticsActions& diagnostics;
  UpdatesActions& updates;
};

}  // namespace quandrel
