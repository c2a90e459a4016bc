#include "app/workspace_permissions.h"

namespace quandrel {

using Step = PermissionSetupState::Step;
using Kind = PrivacySettingsRequest::Kind;

namespace {

bool allGranted(const PermissionSetupState& state) { return state.controlReady() && state.screenRecording; }

PermissionRestartPolicy policyFrom(const std::optional<PermissionSetupResume>& resume) {
  if (!resume) return PermissionRestartPolicy();
  // A record without reasons counts as both tried.
  if (!resume->restartReasons) return PermissionRestartPolicy::attempted(true);
  return PermissionRestartPolicy(*resume->restartReasons);
}

}  // namespace

std::shared_ptr<WorkspacePermissions> WorkspacePermissions::make(platform::NativePermissionCheck& check,
                                                                 std::shared_ptr<PrivacySettingsRequest> privacy,
                                                                 MainQueue& main, Scheduler& clock,
                                                                 Workspace workspace, Setup setup) {
  return std::shared_ptr<WorkspacePermissions>(
      new WorkspacePermissions(check, std::move(privacy), main, clock, std::move(workspace), std::move(setup)));
}

WorkspacePermissions::WorkspacePermissions(platform::NativePermissionCheck& check,
                                           std::shared_ptr<PrivacySettingsRequest> privacy, MainQueue& main,
                                           Scheduler& clock, Workspace workspace, Setup setup)
    : check_(check), privacy_(std::move(privacy)), main_(main), clock_(clock), workspace_(std::move(workspace)),
      setup_(std::move(setup)), restartPolicy_(policyFrom(setup_.resume)),
      resumeNeedsContinue_(setup_.resume.has_value()), networkAccessRequested_(setup_.networkAccessRequested) {}

// --- derived values ---

PermissionSetupState WorkspacePermissions::permissionSetupState() {
  const bool ax = check_.accessibilityTrusted();
  const bool listen = check_.listenPreflight();
  if (!inputCheck_ || inputCheck_->ax != ax || inputCheck_->listen != listen) {
    // The real probe runs only when its inputs changed.
    const bool available = (ax || listen) && check_.canMonitorInput();
    inputCheck_ = InputCheck{ax, listen, available};
  }
  const bool screen = check_.screenCapturePreflight() && screenAccessVerified_ && !screenVerificationRequiresReturn_;
  return PermissionSetupState{ax, inputCheck_->available, check_.mayPostEvents(), screen};
}

bool WorkspacePermissions::requiredPermissionsGranted() const {
  return setup_.launchedFromApplications && allGranted(state_.permissionSnapshot) && state_.networkAccess == true;
}

bool WorkspacePermissions::permissionActionBusy() const {
  return state_.permissionRequest.isBusy() || state_.privacyRequestKind.has_value() || privacy_->isPending() ||
         bluetoothPending();
}

void WorkspacePermissions::setMessage(std::optional<PermissionRecovery> message) {
  if (state_.permissionRecoveryMessage == message) return;
  change([&](State& s) { s.permissionRecoveryMessage = message; });
}

void WorkspacePermissions::setSetupPresented(bool presented) {
  if (state_.permissionSetupPresented == presented) return;
  change([&](State& s) { s.permissionSetupPresented = presented; });
}

void WorkspacePermissions::firstPairingOffered() {
  resumeNeedsContinue_ = false;
  setSetupPresented(false);
}

void WorkspacePermissions::networkAccessReported(std::optional<bool> access) {
  // Without this, access lost while listening was off (the browse that knew
  // it was cancelled) would be verified again only when the user returns.
  if (!access) networkVerificationAttempted_ = false;
  if (state_.networkAccess == access) return;
  change([&](State& s) { s.networkAccess = access; });
}

void WorkspacePermissions::onMain(std::function<void(WorkspacePermissions&)> work) {
  main_.async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void WorkspacePermissions::presentWhenMissing() {
  if (presentation_.isYielded() || state_.permissionRequest.isBusy()) return;
  if (requiredPermissionsGranted() && !resumeNeedsContinue_) return;
  change([](State& s) { s.permissionSetupPresented = true; });
}

// --- refresh ---

void WorkspacePermissions::recheckPermissions() {
  if (bluetoothPending()) {
    if (workspace_.refreshBluetooth) workspace_.refreshBluetooth();
    return;
  }
  if (permissionActionBusy()) return;
  if (workspace_.recheckBluetooth) workspace_.recheckBluetooth();
  const bool yielded = presentation_.isYielded();
  if (!yielded) screenVerificationRequiresReturn_ = false;
  const bool started = workspace_.runtimeStarted();
  if (!started || state_.permissionSetupPresented) {
    // Before sharing starts the verification is always redone.
    inputCheck_.reset();
    screenVerificationAttempted_ = false;
    screenAccessVerified_ = started && check_.screenCapturePreflight() && screenAccessVerified_;
  }
  if (networkAccessRequested_ && state_.networkAccess != true && !yielded && !permissionActionBusy()) {
    requestPrivacySettings(Kind::localNetwork, false);
  }
  refreshPermissions();
  if (workspace_.listening() && !presentation_.isYielded() && !requiredPermissionsGranted() &&
      !state_.permissionRequest.isBusy()) {
    change([](State& s) { s.permissionSetupPresented = true; });
  }
}

void WorkspacePermissions::refreshPermissions() {
  if (state_.permissionRestarting) return;
  if (workspace_.refreshBluetooth) workspace_.refreshBluetooth();
  if (bluetoothPending() || privacy_->isPending()) return;
  const bool granted = check_.screenCapturePreflight();
  if (!granted) {
    if (state_.permissionSnapshot.screenRecording) {
      screenFrameworkAccess_.reset();
      screenVerificationAttempted_ = false;
    }
    screenAccessVerified_ = false;
  }
  const auto snapshot = permissionSetupState();
  if (snapshot != state_.permissionSnapshot) change([&](State& s) { s.permissionSnapshot = snapshot; });
  const auto status = requiredPermissionsGranted() ? PermissionStatus::ready : PermissionStatus::incomplete;
  if (status != state_.permissionStatus) change([&](State& s) { s.permissionStatus = status; });
  if (requiredPermissionsGranted()) refreshWhenGranted();
  const bool started = workspace_.runtimeStarted();
  if (workspace_.listening() && started && (!allGranted(state_.permissionSnapshot) || state_.networkAccess == false)) {
    // Back to waiting for the grants.
    workspace_.setListening(false);
    workspace_.setListening(true);
  }
  const bool yielded = presentation_.isYielded();
  const bool verify = yielded ? granted && setup_.launchedFromApplications
                              : setup_.launchedFromApplications &&
                                    (granted || state_.permissionNavigation.opensSettings(Step::screenRecording, false));
  if (verify && !screenVerificationAttempted_ && !state_.permissionRequest.isBusy()) verifyScreenPermission(false);
  if (networkAccessRequested_ && !networkVerificationAttempted_ && !state_.networkAccess && !yielded &&
      !permissionActionBusy()) {
    requestPrivacySettings(Kind::localNetwork, false);
  }
  considerPermissionRestart();
}

void WorkspacePermissions::refreshWhenGranted() {
  if (workspace_.advanceFirstPairing) workspace_.advanceFirstPairing();
  const bool started = workspace_.runtimeStarted();
  if (!started && !permissionActionBusy() && !presentation_.isYielded() && !resumeNeedsContinue_) {
    change([](State& s) {
      s.permissionSetupPresented = false;
      s.permissionRecoveryMessage.reset();
    });
  }
  stopRefreshTimer();
  if (workspace_.listening() && !started && !resumeNeedsContinue_) workspace_.setListening(true);
}

void WorkspacePermissions::startRefreshTimer() {
  if (refreshTimer_) return;
  refreshTimer_ = clock_.after(kRefreshInterval, [weak = weak_from_this(), &main = main_] {
    main.async([weak] {
      auto self = weak.lock();
      if (!self || !self->refreshTimer_) return;
      self->refreshTimer_.reset();
      self->refreshPermissions();
      if (!self->requiredPermissionsGranted()) self->startRefreshTimer();
    });
  });
}

void WorkspacePermissions::stopRefreshTimer() {
  if (refreshTimer_) refreshTimer_->cancel();
  refreshTimer_.reset();
}

void WorkspacePermissions::dismissPermissionSetup() {
  screenProbePending_ = false;
  privacy_->cancel();
  change([](State& s) {
    s.permissionRequest.cancel();
    s.privacyRequestKind.reset();
  });
  privacyRequestID_.reset();
  if (!(workspace_.runtimeStarted() && requiredPermissionsGranted())) workspace_.setListening(false);
  change([](State& s) { s.permissionSetupPresented = false; });
}

void WorkspacePermissions::prepareNativePermissionRequest(std::function<void()> action) {
  presentation_.yieldToSystem();
  main_.async(std::move(action));
}

}  // namespace quandrel
