#include "app/features/permissions_feature.h"

#include <unistd.h>

#include "app/local_network_consent.h"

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

}  // namespace

PermissionsFeature::PermissionsFeature(WorkspaceContext& context,
                                       std::unique_ptr<platform::NativePermissionCheck> check,
                                       std::function<bool()> listens, platform::BluetoothRadio* radio,
                                       bool launchedFromApplications, std::optional<PermissionSetupResume> resume)
    : WorkspaceFeature(context),
      check_(std::move(check)),
      launchedFromApplications_(launchedFromApplications),
      workspaceSection_(resume ? resume->workspaceSection : std::string(PermissionSetupResume::kWorkspaceSection)),
      permissionScrollOffset_(resume ? resume->scrollOffset : 0) {
  MainQueue& main = context.mainQueue;
  if (!check_) check_ = std::make_unique<NoPermissionCheck>(main);
  auto operations = privacyOperations(*check_, main, context.clock, radio,
                                      listens ? std::move(listens) : std::function<bool()>(canListenOnLocalNetwork));
  auto alive = [life = life()] { return life.lock() != nullptr; };
  WorkspacePermissions::Workspace workspace{
      .listening = [alive, this] { return alive() && state().workspace.listening; },
      .runtimeStarted = [alive, this] { return alive() && context_.runtime.runtimeStarted(); },
      .setListening = guarded<bool>([this](bool on) { context_.runtime.setListening(on); }),
      .advanceFirstPairing = guarded([this] { advanceFirstPairing(); }),
      .isActive = [alive, this] { return alive() && (!applicationActive || applicationActive()); },
      .saveNetworkAccessRequested =
          [alive, this] {
            return alive() &&
                   context_.settings.save([](WorkspacePreferences& p) { p.localNetworkAccessRequested = true; });
          },
      .settingNotSaved = guarded([this] { showError(SettingsAlert::notSaved); }),
      .restartContext = nullptr,
      .launch = nullptr,
      .terminate = nullptr,
      .bluetoothReturnToSetup = [alive,
                                 this] { return alive() && bluetooth_.returnToSetup && bluetooth_.returnToSetup(); },
      .refreshBluetooth = guarded([this] {
        if (bluetooth_.refresh) bluetooth_.refresh();
      }),
      .recheckBluetooth = guarded([this] {
        if (bluetooth_.recheck) bluetooth_.recheck();
      }),
      .processID = static_cast<long>(::getpid()),
  };
  // This desktop never asks the person about the local network (the check
  // raises no prompt), so access is verified from the first refresh on, as
  // on a machine where it was asked for before; nothing is saved for it.
  WorkspacePermissions::Setup setup{
      .launchedFromApplications = launchedFromApplications,
      .networkAccessRequested = true,
      .resume = std::move(resume),
  };
  permissions_ = WorkspacePermissions::make(*check_, PrivacySettingsRequest::make(std::move(operations)), main,
                                            context.clock, std::move(workspace), std::move(setup));
  // The permission operations announce their changes themselves.
  permissions_->willChange = guarded([this] { announce(); });
  permissions_->didChange = [life = life(), &publication = context.publication](const WorkspacePermissions::State& published) {
    if (life.lock()) publication.quietState().permissions = published;
  };
  context.publication.quietState().permissions = permissions_->state();
}

void PermissionsFeature::prepare() {
  permissions_->refreshPermissions();
  permissions_->setSetupPresented(!granted() || waitsForContinue());
}

void PermissionsFeature::advanceFirstPairing() {
  if (!state().workspace.listening || permissions_->presentation().isYielded() || !offerFirstPairing) return;
  const bool foreground = !applicationActive || applicationActive();
  const bool pending = permissions_->permissionActionBusy() || permissions_->state().permissionRestarting;
  if (offerFirstPairing(granted(), foreground, pending)) permissions_->firstPairingOffered();
}

void PermissionsFeature::requireInstallation() {
  permissions_->setRecoveryMessage(PermissionRecovery::moveToApplications);
  permissions_->setSetupPresented(true);
}

void PermissionsFeature::waitForGrants() {
  if (!permissions_->state().permissionRequest.isBusy()) permissions_->setSetupPresented(true);
  permissions_->startRefreshTimer();
}

}  // namespace quandrel
