// The permission requests: privacy requests, native requests per step, the
// screen check by a real capture, and the relaunch that applies a grant.

#include <string>

#include "app/workspace_permissions.h"

namespace quandrel {

using Step = PermissionSetupState::Step;
using Kind = PrivacySettingsRequest::Kind;

// --- privacy requests ---

void WorkspacePermissions::requestPrivacySettings(Kind kind, bool yieldsToSystem) {
  if (!setup_.launchedFromApplications || permissionActionBusy() || state_.permissionRestarting) return;
  if (kind == Kind::localNetwork) {
    networkVerificationAttempted_ = true;
    if (!setup_.networkAccessRequested) {
      // Remembered in memory for this process even when the save fails.
      if (workspace_.saveNetworkAccessRequested && workspace_.saveNetworkAccessRequested()) {
        setup_.networkAccessRequested = true;
      } else if (workspace_.settingNotSaved) {
        workspace_.settingNotSaved();
      }
    }
    networkAccessRequested_ = true;
  }
  const Uuid token = Uuid::random();
  privacyRequestID_ = token;
  change([&](State& s) { s.privacyRequestKind = kind; });
  auto start = [weak = weak_from_this(), token, kind] {
    auto self = weak.lock();
    if (!self || self->privacyRequestID_ != token) return;
    self->privacy_->begin(kind, [weak, token, kind](std::optional<bool> answer) {
      if (auto self = weak.lock()) self->privacyAnswered(token, kind, answer);
    });
  };
  if (yieldsToSystem) return prepareNativePermissionRequest(std::move(start));
  start();
}

void WorkspacePermissions::privacyAnswered(const Uuid& token, Kind kind, std::optional<bool> answer) {
  if (privacyRequestID_ != token) return;
  privacyRequestID_.reset();
  change([](State& s) { s.privacyRequestKind.reset(); });
  if (kind == Kind::localNetwork) {
    change([&](State& s) { s.networkAccess = answer; });
    setMessage(answer == true ? std::nullopt : std::optional(PermissionRecovery::allowLocalNetwork));
  }
  refreshPermissions();
  if (workspace_.isActive() && !presentation_.isYielded() && !requiredPermissionsGranted()) {
    change([](State& s) { s.permissionSetupPresented = true; });
  }
}

// --- native requests ---

void WorkspacePermissions::requestRequiredPermissions(std::optional<Step> step) {
  if (permissionActionBusy() || state_.permissionRestarting) return;
  if (!setup_.launchedFromApplications) return setMessage(PermissionRecovery::moveToApplications);
  inputCheck_.reset();
  const auto snapshot = permissionSetupState();
  change([&](State& s) { s.permissionSnapshot = snapshot; });
  if (!step) {
    if (state_.permissionRequest.canContinue(snapshot, state_.networkAccess)) {
      presentation_.resumeByUser();
      resumeNeedsContinue_ = false;
      change([](State& s) { s.permissionSetupPresented = false; });
      workspace_.setListening(true);
      if (workspace_.advanceFirstPairing) workspace_.advanceFirstPairing();
      return;
    }
    step = snapshot.controlReady() ? Step::screenRecording : Step::accessibility;
    // Only local network access is missing: it has its own button.
    if (*step == Step::screenRecording && snapshot.screenRecording) return;
  }
  if (state_.permissionNavigation.opensSettings(*step, snapshot.isSatisfied(*step))) {
    return prepareNativePermissionRequest([weak = weak_from_this(), url = settingsURL(*step)] {
      if (auto self = weak.lock()) self->check_.openSettings(url);
    });
  }
  change([&](State& s) { s.permissionNavigation.requestedAccess(*step); });
  if (*step == Step::screenRecording) return verifyScreenPermission(true);
  std::optional<Uuid> token;
  change([&](State& s) { token = s.permissionRequest.begin(*step); });
  if (!token) return;
  setMessage(std::nullopt);
  prepareNativePermissionRequest([weak = weak_from_this(), token = *token, step = *step] {
    if (auto self = weak.lock()) self->runNativeRequest(token, step);
  });
}

void WorkspacePermissions::runNativeRequest(const Uuid& token, Step step) {
  if (state_.permissionRequest.token() != token) return;
  switch (step) {
    case Step::accessibility: check_.requestAccessibility(); break;
    case Step::inputMonitoring: check_.requestInputMonitoring(); break;
    case Step::eventPosting: check_.requestPostEvents(); break;
    case Step::screenRecording: break;
  }
  finishRequest(token);
}

void WorkspacePermissions::finishRequest(const Uuid& token) {
  bool finished = false;
  change([&](State& s) { finished = s.permissionRequest.finish(token); });
  if (!finished) return;
  inputCheck_.reset();
  refreshPermissions();
  presentWhenMissing();
}

// --- screen check ---

void WorkspacePermissions::verifyScreenPermission(bool openSettingsIfNeeded) {
  if (screenProbePending_) return;
  std::optional<Uuid> token;
  change([&](State& s) { token = s.permissionRequest.begin(Step::screenRecording); });
  if (!token) return;
  screenVerificationAttempted_ = true;
  screenFrameworkAccess_.reset();
  const bool started = workspace_.runtimeStarted();
  // Asked for before sharing: the grant counts once the user is back.
  if (openSettingsIfNeeded && !started) screenVerificationRequiresReturn_ = true;
  screenAccessVerified_ = started && check_.screenCapturePreflight() && screenAccessVerified_;
  const auto snapshot = permissionSetupState();
  change([&](State& s) { s.permissionSnapshot = snapshot; });
  setMessage(std::nullopt);
  auto start = [weak = weak_from_this(), token = *token] {
    auto self = weak.lock();
    if (!self || self->state_.permissionRequest.token() != token) return;
    self->screenProbePending_ = true;
    self->check_.checkScreenAccess([weak, token](bool captured) {
      if (auto self = weak.lock()) self->screenChecked(token, captured);
    });
  };
  if (openSettingsIfNeeded) return prepareNativePermissionRequest(std::move(start));
  main_.async(std::move(start));
}

void WorkspacePermissions::screenChecked(const Uuid& token, bool verified) {
  screenProbePending_ = false;
  if (state_.permissionRequest.token() != token) return;
  screenFrameworkAccess_ = verified;
  screenAccessVerified_ = verified;
  if (!verified) {
    setMessage(PermissionRecovery::screenNotVerified);
  } else if (!check_.screenCapturePreflight()) {
    setMessage(PermissionRecovery::screenNotApplied);
  }
  finishRequest(token);
}

// --- relaunch ---

bool WorkspacePermissions::restartEligible() const {
  return setup_.launchedFromApplications && state_.permissionSetupPresented && !workspace_.runtimeStarted() &&
         !presentation_.isYielded() && !permissionActionBusy() && !screenProbePending_ &&
         !state_.permissionRestarting && workspace_.isActive() && static_cast<bool>(workspace_.restartContext);
}

void WorkspacePermissions::considerPermissionRestart() {
  const bool eligible = restartEligible();
  const auto reason =
      PermissionRestartPolicy::reason(state_.permissionSnapshot, check_.screenCapturePreflight(),
                                      screenFrameworkAccess_.value_or(false),
                                      screenFrameworkAccess_.has_value() && !screenProbePending_);
  if (restartPolicy_.claim(reason, eligible, clock_.now())) return restartForPermissions();
  if (eligible && reason && setup_.resume) setMessage(PermissionRecovery::stillUnavailable);
}

void WorkspacePermissions::restartForPermissions() {
  if (state_.permissionRequest.isBusy() || state_.permissionRestarting) return;
  const auto target = PermissionInstallation::restartTarget(setup_.installation);
  auto record = workspace_.restartContext ? workspace_.restartContext() : std::nullopt;
  if (record) record->restartReasons = restartPolicy_.attemptedReasons();
  const auto argument = record ? record->argument() : std::nullopt;
  if (!target || !argument || !workspace_.launch) return setMessage(PermissionRecovery::couldNotRestart);
  change([](State& s) { s.permissionRestarting = true; });
  const std::vector<std::string> arguments{std::string(kRelaunchParentFlag), std::to_string(workspace_.processID),
                                           std::string(PermissionSetupResume::kFlag), *argument};
  const bool started = workspace_.launch(*target, arguments);
  onMain([started](WorkspacePermissions& self) {
    if (started) return self.workspace_.terminate();
    self.change([](State& s) { s.permissionRestarting = false; });
    self.setMessage(PermissionRecovery::couldNotRestart);
  });
}

}  // namespace quandrel
