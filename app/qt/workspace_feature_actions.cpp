#include "app/qt/workspace_feature_actions.h"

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

namespace {

// The paired computer's record, while it is paired.
const TrustedPeer* pairedRecord(const WorkspaceModel& model, const Uuid& peer) {
  for (const auto& record : model.state().workspace.peers) {
    if (record.id() == peer) return &record;
  }
  return nullptr;
}

class KernelActions final : public WorkspaceSettingsActions {
public:
  explicit KernelActions(WorkspaceModel& model) : model_(model) {}
  void clearError() override { model_.dismissError(); }
  void setListening(bool on) override { model_.setListening(on); }
  void setPointerPaused(bool paused) override {
    if (paused) {
      model_.stopInput();
    } else {
      model_.resumeInput();
    }
  }
  void setBlocksIncomingControl(bool blocks) override { model_.setBlocksIncomingControl(blocks); }
  void setDockBehavior(WorkspaceDockBehavior behavior) override { model_.setDockBehavior(behavior); }
  void setShowsMenuBarIcon(bool shown) override { model_.setShowsMenuBarIcon(shown); }
  void renamePeer(const Uuid& peer, const std::string& name) override { model_.rename(peer, name); }
  void resetSettings(const Uuid& peer) override { model_.resetSettings(peer); }
  void allowControl(const Uuid& peer, bool allowed) override { model_.allowControl(peer, allowed); }

private:
  WorkspaceModel& model_;
};

class PairingFeatureActions final : public PairingActions {
public:
  PairingFeatureActions(const WorkspaceModel& model, PairingFeature& pairing) : model_(model), pairing_(pairing) {}
  void firstPairingOpened() override { pairing_.firstPairingOpened(); }
  void dismissFirstPairing() override { pairing_.dismissFirstPairing(); }
  void pairingSheetShown() override { pairing_.pairingSheetShown(); }
  void setPairingRole(PairingRole role) override { pairing_.setPairingRole(role); }
  void beginPairing() override { pairing_.beginPairing(); }
  void endPairing() override { pairing_.endPairing(); }
  void cancelPairingRequest() override { pairing_.cancelPairingRequest(); }
  void pairWithAddress(const std::string& address, const std::string& pin) override { pairing_.pair(address, pin); }
  void pairWithNearby(const PairingCoordinator::NearbyComputer& computer, const std::string& pin) override {
    pairing_.pair(computer, pin);
  }
  void renameLocal(const std::string& name) override { pairing_.renameLocal(name); }
  void forget(const Uuid& peer) override {
    if (const auto* record = pairedRecord(model_, peer)) pairing_.forget(*record);
  }
  void connectToAddress(const Uuid& peer, const std::string& address) override {
    if (const auto* record = pairedRecord(model_, peer)) pairing_.updateAddress(*record, address);
  }

private:
  const WorkspaceModel& model_;
  PairingFeature& pairing_;
};

class PresenceFeatureActions final : public PresenceActions {
public:
  explicit PresenceFeatureActions(PresenceFeature& presence) : presence_(presence) {}
  void setLocalKeepAwake(bool enabled) override { presence_.changeLocalKeepAwake(enabled); }
  void setRemoteKeepAwake(const Uuid& peer, bool on) override { presence_.editRemoteKeepAwake(peer, on, true); }

private:
  PresenceFeature& presence_;
};

class ArrangementFeatureActions final : public ArrangementActions {
public:
  explicit ArrangementFeatureActions(ArrangementFeature& arrangement) : arrangement_(arrangement) {}
  void moveDevice(const Uuid& peer, DevicePlacement cell) override { arrangement_.move(peer, cell); }
  void setEdgeHandoff(const Uuid& peer, bool enabled) override { arrangement_.setEdgeHandoff(peer, enabled); }
  void openDisplaySettings() override { quandrel::openDisplaySettings(); }

private:
  ArrangementFeature& arrangement_;
};

class PointerFeatureActions final : public PointerActions {
public:
  explicit PointerFeatureActions(PointerFeature& pointer) : pointer_(pointer) {}
  void syncKeyboardLayout(const Uuid& peer, bool on) override { pointer_.syncKeyboardLayout(peer, on); }
  void setHideCursorOnLeave(const Uuid& peer, bool hide) override {
    pointer_.departurePreference(peer, hide, std::nullopt);
  }
  void setClearFocusOnLeave(const Uuid& peer, bool clear) override {
    pointer_.departurePreference(peer, std::nullopt, clear);
  }
  void suspendDesktopShortcuts(bool suspended) override { pointer_.refreshDesktopShortcuts(suspended); }
  void setDesktopShortcut(const Uuid& peer, const std::optional<DesktopShortcut>& shortcut) override {
    pointer_.setDesktopShortcut(shortcut, peer);
  }

private:
  PointerFeature& pointer_;
};

class HandoffFeatureActions final : public HandoffActions {
public:
  explicit HandoffFeatureActions(HandoffFeature& handoff) : handoff_(handoff) {}
  void sendKeyboard(const Uuid& peer) override { handoff_.startKeyboardControl(peer); }

private:
  HandoffFeature& handoff_;
};

class ScreenViewFeatureActions final : public ScreenViewActions {
public:
  explicit ScreenViewFeatureActions(ScreenViewFeature& view) : view_(view) {}
  void setSeparateControlFocus(bool separate) override { view_.setSeparateControlFocus(separate); }
  void allowScreen(const Uuid& peer, bool allowed) override { view_.allowScreen(peer, allowed); }
  void setScreenHandoffMode(const Uuid& peer, ScreenHandoffMode mode) override {
    view_.setScreenHandoffMode(peer, mode);
  }
  void setScreenQuality(const Uuid& peer, RemoteViewQuality quality) override { view_.screenQuality(peer, quality); }
  void setScreenScaling(const Uuid& peer, RemoteScreenScaling scaling) override { view_.screenScaling(peer, scaling); }
  void setLowLatencyMode(const Uuid& peer, bool on) override { view_.lowLatencyMode(peer, on); }

private:
  ScreenViewFeature& view_;
};

class ProximityFeatureActions final : public ProximityActions {
public:
  explicit ProximityFeatureActions(ProximityFeature& proximity) : proximity_(proximity) {}
  void calibrateProximity(const Uuid& peer) override { proximity_.calibrateProximity(peer); }
  void scanProximity(const Uuid& peer) override { proximity_.scanProximity(peer); }

private:
  ProximityFeature& proximity_;
};

class ClipboardFeatureActions final : public ClipboardActions {
public:
  explicit ClipboardFeatureActions(ClipboardFeature& clipboard) : clipboard_(clipboard) {}
  void shareClipboard(const Uuid& peer, bool shared) override { clipboard_.shareClipboard(peer, shared); }
  void acceptClipboard(const Uuid& peer, bool accepted) override { clipboard_.acceptClipboard(peer, accepted); }
  void setShareOnPaste(const Uuid& peer, bool shared) override { clipboard_.setShareOnPaste(peer, shared); }
  void sendCurrentClipboard(const Uuid& peer) override { clipboard_.sendCurrent(peer); }

private:
  ClipboardFeature& clipboard_;
};

class FilesFeatureActions final : public FilesActions {
public:
  explicit FilesFeatureActions(FilesFeature& files) : files_(files) {}
  void shareFiles(const Uuid& peer, bool shared) override { files_.shareFiles(peer, shared); }
  void allowFiles(const Uuid& peer, bool allowed) override { files_.allowFiles(peer, allowed); }
  void chooseFiles(const Uuid& peer) override { files_.chooseFiles(peer); }

private:
  FilesFeature& files_;
};

// "Exclude child windows" is kept with the screen view's settings of the peer.
class AppsFeatureActions final : public AppsActions {
public:
  AppsFeatureActions(AppsFeature& apps, ScreenViewFeature& view) : apps_(apps), view_(view) {}
  void browseApps(const Uuid& peer) override { apps_.browseApps(peer); }
  void openSharedApp(const Uuid& peer, const std::string& bundle) override {
    for (const auto& app : apps_.availableSharedApps(peer)) {
      if (app.id == bundle) return apps_.openSharedApp(app, peer, true);
    }
  }
  void forgetSharedApp(const Uuid& peer, const std::string& bundle) override { apps_.disableSharedApp(bundle, peer); }
  void setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded) override {
    view_.setExcludeSharedAppChildWindows(peer, excluded);
  }

private:
  AppsFeature& apps_;
  ScreenViewFeature& view_;
};

class LoginFeatureActions final : public LoginActions {
public:
  explicit LoginFeatureActions(LoginFeature& login) : login_(login) {}
  void setStartAtLogin(bool on) override { login_.setStartAtLogin(on); }

private:
  LoginFeature& login_;
};

// The set-up is presented through the kernel, which asks the permission
// feature as its gate.
class PermissionsFeatureActions final : public PermissionsActions {
public:
  PermissionsFeatureActions(WorkspaceModel& model, PermissionsFeature& permissions)
      : model_(model), permissions_(permissions) {}
  void sectionShown(WorkspaceSection section) override {
    permissions_.setWorkspaceSection(std::string(rawValue(section)));
  }
  void recheckPermissions() override { permissions_.permissions().recheckPermissions(); }
  void presentPermissionSetup() override { model_.presentPermissionSetup(); }

private:
  WorkspaceModel& model_;
  PermissionsFeature& permissions_;
};

class DiagnosticsFeatureActions final : public DiagnosticsActions {
public:
  explicit DiagnosticsFeatureActions(DiagnosticsFeature& diagnostics) : diagnostics_(diagnostics) {}
  void setDiagnosticsEnabled(bool on) override { diagnostics_.setDiagnosticsEnabled(on); }
  void requestPeerDiagnostics(const Uuid& peer, bool enabled) override {
    diagnostics_.requestPeerDiagnostics(peer, enabled);
  }
  void revealDiagnostics() override { diagnostics_.revealDiagnostics(); }

private:
  DiagnosticsFeature& diagnostics_;
};

// This computer's updates go through the update controller; paired
// computers' through the updates feature.
class UpdatesFeatureActions final : public UpdatesActions {
public:
  UpdatesFeatureActions(UpdatesFeature& updates, std::shared_ptr<UpdateController> controller)
      : updates_(updates), controller_(std::move(controller)) {}
  void checkForUpdates() override {
    if (controller_) controller_->checkForUpdates();
  }
  void setAutomaticUpdates(bool on) override {
    if (controller_) controller_->setAutomatic(on);
  }
  void updateAllConnected() override { updates_.updateAllConnected(); }
  void stopWaitingForUpdates() override { updates_.stopWaitingForUpdates(); }
  void updateThisComputer() override {
    if (controller_) controller_->installRequestedUpdate();
  }
  void updatePeer(const Uuid& peer) override { updates_.updateComputer(peer); }

private:
  UpdatesFeature& updates_;
  std::shared_ptr<UpdateController> controller_;
};

}  // namespace

WorkspaceFeatureActions::WorkspaceFeatureActions(WorkspaceModel& model, const WorkspaceFeatures& features,
                                                 std::shared_ptr<UpdateController> updates)
    : settings_(std::make_unique<KernelActions>(model)),
      pairing_(std::make_unique<PairingFeatureActions>(model, *features.pairing)),
      presence_(std::make_unique<PresenceFeatureActions>(*features.presence)),
      arrangement_(std::make_unique<ArrangementFeatureActions>(*features.arrangement)),
      pointer_(std::make_unique<PointerFeatureActions>(*features.pointer)),
      handoff_(std::make_unique<HandoffFeatureActions>(*features.handoff)),
      screen_(std::make_unique<ScreenViewFeatureActions>(*features.view)),
      proximity_(std::make_unique<ProximityFeatureActions>(*features.proximity)),
      clipboard_(std::make_unique<ClipboardFeatureActions>(*features.clipboard)),
      files_(std::make_unique<FilesFeatureActions>(*features.files)),
      apps_(std::make_unique<AppsFeatureActions>(*features.apps, *features.view)),
      login_(std::make_unique<LoginFeatureActions>(*features.login)),
      permissions_(std::make_unique<PermissionsFeatureActions>(model, *features.permissions)),
      diagnostics_(std::make_unique<DiagnosticsFeatureActions>(*features.diagnostics)),
      updates_(std::make_unique<UpdatesFeatureActions>(*features.updates, std::move(updates))) {}

WorkspaceFeatureActions::~WorkspaceFeatureActions() = default;

WorkspaceActions WorkspaceFeatureActions::actions() const {
  return {*settings_,  *pairing_, *presence_, *arrangement_, *pointer_,     *handoff_,     *screen_, *proximity_,
          *clipboard_, *files_,   *apps_,     *login_,       *permissions_, *diagnostics_, *updates_};
}

}  // namespace quandrel
