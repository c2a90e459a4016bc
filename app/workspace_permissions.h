#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/permission_state.h"
#include "engine/permissions/permission_installation.h"
#include "engine/permissions/permission_request_state.h"
#include "engine/permissions/permission_restart_policy.h"
#include "engine/permissions/permission_setup_resume.h"
#include "engine/permissions/permission_setup_state.h"
#include "engine/permissions/permission_window_presentation.h"
#include "engine/permissions/privacy_settings_request.h"
#include "platform/native_permission_check.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/work_item.h"

namespace quandrel {

// The workspace's permission operations: when the grants are probed, the
// state the permission window draws, at most one native request at a time,
// the window stepping aside for a system prompt, the screen check by a real
// capture, the local-network verification, the relaunch that applies a
// grant the running process cannot use, and the moment sharing may start.
//
// Required: the four grants of PermissionSetupState and local network
// access (learnt through a privacy request); grants count only while the
// program runs from where it was installed.
//
// Threads: main queue only. Asynchronous steps carry the token they were
// started with and are dropped once it is no longer current, so
// `dismissPermissionSetup` silences every outstanding completion. Callbacks
// handed out hold this object weakly.
class WorkspacePermissions : public std::enable_shared_from_this<WorkspacePermissions> {
public:
  static constexpr double kRefreshInterval = 1.0;
  static constexpr std::string_view kRelaunchParentFlag = "--permission-relaunch-parent";

  // The published state the permission window draws.
  using State = PermissionsState;

  // What the permission operations use of the workspace and the system.
  struct Workspace {
    std::function<bool()> listening;
    std::function<bool()> runtimeStarted;
    std::function<void(bool)> setListening;
    std::function<void()> advanceFirstPairing;
    // The program is the active application.
    std::function<bool()> isActive;
    // Saves the preference that local network access was asked for; false
    // when the save failed.
    std::function<bool()> saveNetworkAccessRequested;
    // Shows the workspace's error that a setting could not be saved.
    std::function<void()> settingNotSaved;
    // Builds the record of a relaunch; none when it cannot (a window gone).
    std::function<std::optional<PermissionSetupResume>()> restartContext;
    // Starts `program` with `arguments` (no shell); false when it did not start.
    std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& arguments)> launch;
    // Ends this process through the normal termination path.
    std::function<void()> terminate;
    // The Bluetooth permission of the proximity engine: a prompt started
    // from the set-up is pending; read its state again; recheck it without
    // making the system ask. Each may be unset (no proximity engine).
    std::function<bool()> bluetoothReturnToSetup;
    std::function<void()> refreshBluetooth;
    std::function<void()> recheckBluetooth;
    // This process's identifier.
    long processID = 0;
  };

  struct Setup {
    bool launchedFromApplications = false;
    bool networkAccessRequested = false;
    // The record this process was started with, when relaunched.
    std::optional<PermissionSetupResume> resume;
    PermissionInstallation::Inspector installation = PermissionInstallation::system();
  };

  static std::shared_ptr<WorkspacePermissions> make(platform::NativePermissionCheck& check,
                                                    std::shared_ptr<PrivacySettingsRequest> privacy,
                                                    MainQueue& main, Scheduler& clock, Workspace workspace,
                                                    Setup setup);

  const State& state() const { return state_; }
  PermissionWindowPresentation& presentation() { return presentation_; }
  // Called before, respectively after, every change of the published state.
  std::function<void()> willChange;
  std::function<void(const State&)> didChange;

  bool requiredPermissionsGranted() const;
  bool permissionActionBusy() const;
  // The grants as the system answers now (the input probe's answer cached
  // while its inputs stay the same).
  PermissionSetupState permissionSetupState();

  void recheckPermissions();
  void refreshPermissions();
  void dismissPermissionSetup();
  void prepareNativePermissionRequest(std::function<void()> action);
  void requestPrivacySettings(PrivacySettingsRequest::Kind kind, bool yieldsToSystem);
  // A row's button (with its step) or Continue (none).
  void requestRequiredPermissions(std::optional<PermissionSetupState::Step> step);
  void verifyScreenPermission(bool openSettingsIfNeeded);
  void considerPermissionRestart();
  void restartForPermissions();
  // The 1 s refresh while the set-up is incomplete; `setListening` starts
  // and stops it.
  void startRefreshTimer();
  void stopRefreshTimer();

  // After a relaunch sharing waits for the user's Continue.
  bool resumeNeedsContinue() const { return resumeNeedsContinue_; }
  // The first pairing was offered: a relaunch waits for Continue no more and
  // the set-up is no longer wanted (the pairing sheet takes its place).
  void firstPairingOffered();
  // Wants the permission window on screen (or not), optionally with the
  // recovery text it shows.
  void setSetupPresented(bool presented);
  void setRecoveryMessage(std::optional<PermissionRecovery> message) { setMessage(message); }
  // Opens a system settings pane by its address.
  void openSettings(const std::string& url) { check_.openSettings(url); }
  // Installs (or removes) what a relaunch needs of the program: the builder
  // of its record, the start of the new instance and the end of this one
  // (as the fields of Workspace). Without a record builder no relaunch is
  // attempted.
  void setRelaunch(decltype(Workspace::restartContext) context, decltype(Workspace::launch) launch,
                   decltype(Workspace::terminate) terminate) {
    workspace_.restartContext = std::move(context);
    workspace_.launch = std::move(launch);
    workspace_.terminate = std::move(terminate);
  }
  // Evidence about local network access from elsewhere (the pairing
  // service's browse): replaces what is known. Unknown again lets the next
  // refresh verify it anew.
  void networkAccessReported(std::optional<bool> access);

private:
  WorkspacePermissions(platform::NativePermissionCheck& check, std::shared_ptr<PrivacySettingsRequest> privacy,
                       MainQueue& main, Scheduler& clock, Workspace workspace, Setup setup);
  template <typename Mutation>
  void change(Mutation&& mutation) {
    if (willChange) willChange();
    mutation(state_);
    if (didChange) didChange(state_);
  }
  void setMessage(std::optional<PermissionRecovery> message);
  void onMain(std::function<void(WorkspacePermissions&)> work);
  void refreshWhenGranted();
  void privacyAnswered(const Uuid& token, PrivacySettingsRequest::Kind kind, std::optional<bool> answer);
  void runNativeRequest(const Uuid& token, PermissionSetupState::Step step);
  void screenChecked(const Uuid& token, bool verified);
  // Ends the request of `token`, when still current, and refreshes.
  void finishRequest(const Uuid& token);
  void presentWhenMissing();
  bool restartEligible() const;
  bool bluetoothPending() const { return workspace_.bluetoothReturnToSetup && workspace_.bluetoothReturnToSetup(); }

  platform::NativePermissionCheck& check_;
  std::shared_ptr<PrivacySettingsRequest> privacy_;
  MainQueue& main_;
  Scheduler& clock_;
  Workspace workspace_;
  Setup setup_;
  State state_;
  PermissionWindowPresentation presentation_;
  PermissionRestartPolicy restartPolicy_;
  bool resumeNeedsContinue_ = false;
  struct InputCheck {
    bool ax = false;
    bool listen = false;
    bool available = false;
  };
  std::optional<InputCheck> inputCheck_;
  bool screenAccessVerified_ = false;
  bool screenVerificationRequiresReturn_ = false;
  std::optional<bool> screenFrameworkAccess_;
  bool screenVerificationAttempted_ = false;
  bool screenProbePending_ = false;
  bool networkAccessRequested_ = false;
  bool networkVerificationAttempted_ = false;
  std::optional<Uuid> privacyRequestID_;
  std::shared_ptr<WorkItem> refreshTimer_;
};

}  // namespace quandrel
