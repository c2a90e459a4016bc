// The workspace's permission operations, owned by the model: the native
// checks and the privacy requests they run on, the published permission
// state mirrored into WorkspaceState, and the seams through which the shell
// brings its part (whether the program is active, the record of a relaunch).

#include <unistd.h>

#include "app/local_network_consent.h"
#include "app/workspace_model.h"
#include "app/workspace_presence_engines.h"
#include "engine/wire/localized_text.h"

namespace quandrel {

namespace {

// Stands for a desktop whose grants cannot be read: nothing is granted,
// every request does nothing, and every screen check answers false.
class NoPermissionCheck final : public platform::NativePermissionCheck {
public:
  explicit NoPermissionCheck(MainQueue& main) : main_(main) {}
  bool accessibilityTrusted() override { return false; }
  bool listenPreflight() override { return false; }
  bool canMonitorInput() override { return false; }
  bool mayPostEvents() override { return false; }
  bool screenCapturePreflight() override { return false; }
  void checkScreenAccess(std::function<void(bool)> completion) override {
    main_.async([completion = std::move(completion)] { completion(false); });
  }
  void requestAccessibility() override {}
  void requestInputMonitoring() override {}
  void requestPostEvents() override {}
  void openSettings(const std::string&) override {}

private:
  MainQueue& main_;
};

// Privacy requests without service discovery: no outcome, at once.
PrivacySettingsRequest::Operations unansweredPrivacyOperations(platform::NativePermissionCheck& check) {
  using Kind = PrivacySettingsRequest::Kind;
  return {
      .request = [](Kind, std::function<void(std::optional<bool>)> answer) -> std::function<void()> {
        answer(std::nullopt);
        return [] {};
      },
      .deadline = [](std::function<void()>) -> std::function<void()> { return [] {}; },
      .openSettings = [&check](const std::string& url) { check.openSettings(url); },
  };
}

}  // namespace

void WorkspaceModel::buildPermissions() {
  MainQueue& main = environment_.mainQueue;
  if (auto made = environment_.platform.createNativePermissionCheck(main)) {
    permissionCheck_ = std::move(*made);
  } else {
    logger_.notice("No permission checks ({}); sharing waits for grants that cannot be read",
                   {pub(made.error().reason)});
    permissionCheck_ = std::make_unique<NoPermissionCheck>(main);
  }
  if (auto made = environment_.platform.createServiceDiscovery(main)) {
    privacyDiscovery_ = std::move(*made);
  } else {
    logger_.notice("No service discovery for the local network check ({})", {pub(made.error().reason)});
  }
  // The Bluetooth request answers from proximity's radio; `presence_` is
  // built first and outlives the permission operations.
  platform::BluetoothRadio* radio = presence_ ? presence_->services.radio.get() : nullptr;
  auto operations = privacyDiscovery_
                        ? privacyOperations(*privacyDiscovery_, *permissionCheck_, main, environment_.mainClock, radio)
                        : unansweredPrivacyOperations(*permissionCheck_);
  std::weak_ptr<WorkspaceModel> weak = weak_from_this();
  WorkspacePermissions::Workspace workspace{
      .listening = [weak] { auto self = weak.lock(); return self && self->state_.listening; },
      .runtimeStarted = [weak] { auto self = weak.lock(); return self && self->runtimeStarted_; },
      .setListening = [weak](bool on) { if (auto self = weak.lock()) self->setListening(on); },
      .advanceFirstPairing = nullptr,
      .isActive = [weak] {
        auto self = weak.lock();
        return self && (!self->applicationActive || self->applicationActive());
      },
      .saveNetworkAccessRequested = [weak] {
        auto self = weak.lock();
        return self && self->savePreferences([](WorkspacePreferences& p) { p.localNetworkAccessRequested = true; });
      },
      .showError = [weak](std::string text) {
        if (auto self = weak.lock()) self->change([&](WorkspaceState& s) { s.error = std::move(text); });
      },
      .restartContext = nullptr,
      .launch = nullptr,
      .terminate = nullptr,
      .bluetoothReturnToSetup = [weak] { auto self = weak.lock(); return self && self->presence_->bluetoothReturnToSetup; },
      .refreshBluetooth = [weak] { if (auto self = weak.lock()) self->presence_->proximity->refreshPermissionState(); },
      .recheckBluetooth = [weak] { if (auto self = weak.lock()) self->presence_->proximity->recheckPermission(); },
      .processID = static_cast<long>(::getpid()),
  };
  // This desktop never asks the person about the local network (the check
  // raises no prompt), so access is verified from the first refresh on, as
  // on a machine where it was asked for before; nothing is saved for it.
  WorkspacePermissions::Setup setup{
      .launchedFromApplications = environment_.launchedFromApplications,
      .networkAccessRequested = true,
      .resume = environment_.permissionResume,
  };
  permissions_ = WorkspacePermissions::make(*permissionCheck_, PrivacySettingsRequest::make(std::move(operations)),
                                            main, environment_.mainClock, std::move(workspace), std::move(setup));
  permissions_->willChange = [weak] { if (auto self = weak.lock()) self->announce(); };
  permissions_->didChange = [weak](const WorkspacePermissions::State& published) {
    if (auto self = weak.lock()) self->mirrorPermissions(published);
  };
  mirrorPermissions(permissions_->state());
}

// The permission operations announced the change already.
void WorkspaceModel::mirrorPermissions(const WorkspacePermissions::State& published) {
  state_.permissionStatus = published.permissionStatus;
  state_.permissionSetupPresented = published.permissionSetupPresented;
  state_.permissionRecoveryMessage = published.permissionRecoveryMessage;
  state_.networkAccess = published.networkAccess;
  state_.permissionSnapshot = published.permissionSnapshot;
  state_.permissionRequest = published.permissionRequest;
  state_.permissionRestarting = published.permissionRestarting;
  state_.permissionNavigation = published.permissionNavigation;
  state_.privacyRequestKind = published.privacyRequestKind;
}

// Construction's last permission steps: the grants are read, and the set-up
// is wanted while one is missing or a relaunch waits for Continue.
void WorkspaceModel::presentPermissionsAtStart() {
  permissions_->refreshPermissions();
  permissions_->setSetupPresented(!requiredPermissionsGranted() || permissions_->resumeNeedsContinue());
}

bool WorkspaceModel::requiredPermissionsGranted() const {
  return permissions_ && permissions_->requiredPermissionsGranted();
}

void WorkspaceModel::waitForPermissions() {
  if (!permissions_->state().permissionRequest.isBusy()) permissions_->setSetupPresented(true);
  change([](WorkspaceState& s) { s.status = localizedText(kStatusCompletePermissions); });
  permissions_->startRefreshTimer();
}

void WorkspaceModel::networkAccessChanged(std::optional<bool> access) {
  if (permissions_) permissions_->networkAccessReported(access);
}

}  // namespace quandrel
