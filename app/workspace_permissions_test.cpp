#include <gtest/gtest.h>

#include "app/workspace_permissions.h"
#include "platform/fake/fake_native_permission_check.h"

namespace quandrel {
namespace {

using Step = PermissionSetupState::Step;
using Kind = PrivacySettingsRequest::Kind;
using Reason = PermissionRestartPolicy::Reason;
using P = WorkspacePermissions;

PermissionSetupResume resumeRecord(std::optional<std::set<Reason>> reasons) {
  PermissionSetupResume record;
  record.windowFrame = {100, 100, 1080, 760};
  record.restartReasons = std::move(reasons);
  return record;
}

// The permission operations over a fake system and a fake workspace, on a
// manual clock and a drainable main queue.
class WorkspacePermissionsTest : public ::testing::Test {
protected:
  std::shared_ptr<P> make(P::Setup setup = {.launchedFromApplications = true}) {
    setup.installation = {
        .runningExecutable = [] { return std::optional<std::filesystem::path>("/usr/bin/quandrel"); },
        .runningIdentity = [] { return std::optional(PermissionInstallation::FileIdentity{1, 7}); },
        .identityAt = [](const auto&) { return std::optional(PermissionInstallation::FileIdentity{1, 7}); },
        .verifyCode = [](const auto&) { return true; },
    };
    auto privacy = PrivacySettingsRequest::make({
        .request = [this](Kind, std::function<void(std::optional<bool>)> answer) -> std::function<void()> {
          privacyAnswer = answer;
          return [] {};
        },
        .deadline = [](std::function<void()>) -> std::function<void()> { return [] {}; },
        .openSettings = [](const std::string&) {},
    });
    P::Workspace workspace{
        .listening = [this] { return listening; },
        .runtimeStarted = [this] { return started; },
        .setListening = [this](bool on) { listeningCalls.push_back(on); },
        .advanceFirstPairing = [] {},
        .isActive = [] { return true; },
        .saveNetworkAccessRequested = [this] { return saveSucceeds; },
        .settingNotSaved = [this] { ++settingsNotSaved; },
        .restartContext = [this] { return context; },
        .launch = [this](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
          launches.push_back(program.string());
          launchArguments = arguments;
          return launchSucceeds;
        },
        .terminate = [this] { ++terminations; },
        .processID = 4242,
    };
    permissions = P::make(check, privacy, main, clock, std::move(workspace), std::move(setup));
    return permissions;
  }
  // Lets queued steps run and answers every screen check with `captured`.
  void settle(bool captured = true) {
    for (int round = 0; round < 10; ++round) {
      main.drain();
      if (check.screenChecks.empty()) break;
      check.answerScreenChecks(captured);
    }
    main.drain();
  }
  // A refresh that leaves every grant verified, and local network allowed.
  void grantEverything() {
    permissions->refreshPermissions();
    settle();
    permissions->presentation().resumeByUser();
    permissions->requestPrivacySettings(Kind::localNetwork, false);
    privacyAnswer(true);
    settle();
  }
  const P::State& state() const { return permissions->state(); }

  platform::FakeNativePermissionCheck check;
  DrainableMainQueue main;
  ManualScheduler clock{100};
  std::shared_ptr<P> permissions;
  std::function<void(std::optional<bool>)> privacyAnswer;
  bool listening = true;
  bool started = false;
  bool saveSucceeds = true;
  bool launchSucceeds = true;
  std::optional<PermissionSetupResume> context = resumeRecord(std::nullopt);
  std::vector<bool> listeningCalls;
  int settingsNotSaved = 0;
  std::vector<std::string> launches;
  std::vector<std::string> launchArguments;
  int terminations = 0;
};

TEST_F(WorkspacePermissionsTest, EveryGrantWithoutLocalNetworkIsNotEnough) {
  make();
  permissions->startRefreshTimer();
  permissions->refreshPermissions();
  settle();
  EXPECT_EQ(state().permissionSnapshot, (PermissionSetupState{true, true, true, true}));
  EXPECT_FALSE(permissions->requiredPermissionsGranted());
  EXPECT_EQ(state().permissionStatus, PermissionStatus::incomplete);
  const auto before = listeningCalls;
  permissions->requestRequiredPermissions(std::nullopt);
  settle();
  EXPECT_EQ(listeningCalls, before) << "Continue does nothing: only local network access is missing";
  EXPECT_TRUE(check.requests.empty());
  clock.advance(P::kRefreshInterval);
  main.drain();
  EXPECT_EQ(clock.pendingCount(), 1u) << "the refresh keeps running";

  permissions->requestPrivacySettings(Kind::localNetwork, false);
  privacyAnswer(true);
  settle();
  EXPECT_TRUE(permissions->requiredPermissionsGranted());
  EXPECT_EQ(state().permissionStatus, PermissionStatus::ready);
  EXPECT_EQ(clock.pendingCount(), 0u) << "and stops once everything is granted";
  EXPECT_EQ(listeningCalls.back(), true);
}

TEST_F(WorkspacePermissionsTest, ARowAsksTheSystemOnceThenOpensItsSettings) {
  check.accessibility = false;
  make();
  permissions->requestRequiredPermissions(Step::accessibility);
  EXPECT_TRUE(permissions->presentation().isYielded()) << "the window steps aside for the prompt";
  settle();
  EXPECT_EQ(check.requests, std::vector<std::string>{"accessibility"});
  permissions->requestRequiredPermissions(Step::accessibility);
  settle();
  EXPECT_EQ(check.requests.size(), 1u);
  EXPECT_EQ(check.opened, std::vector<std::string>{settingsURL(Step::accessibility)});
}

TEST_F(WorkspacePermissionsTest, NothingHappensOutsideTheInstalledLocation) {
  make({.launchedFromApplications = false});
  permissions->requestRequiredPermissions(Step::accessibility);
  permissions->requestPrivacySettings(Kind::localNetwork, true);
  settle();
  EXPECT_EQ(state().permissionRecoveryMessage, PermissionRecovery::moveToApplications);
  EXPECT_TRUE(check.requests.empty());
  EXPECT_FALSE(state().privacyRequestKind);
  EXPECT_FALSE(permissions->requiredPermissionsGranted());
}

TEST_F(WorkspacePermissionsTest, ContinueAfterARelaunchStartsSharing) {
  make({.launchedFromApplications = true, .resume = resumeRecord(std::set<Reason>{Reason::accessibility})});
  grantEverything();
  EXPECT_TRUE(permissions->requiredPermissionsGranted());
  EXPECT_TRUE(listeningCalls.empty()) << "a relaunched process waits for Continue";
  permissions->presentation().yieldToSystem();
  permissions->requestRequiredPermissions(std::nullopt);
  EXPECT_FALSE(permissions->presentation().isYielded());
  EXPECT_FALSE(state().permissionSetupPresented);
  EXPECT_EQ(listeningCalls, std::vector<bool>{true});
}

TEST_F(WorkspacePermissionsTest, AVerificationThatEndsAfterDismissalChangesNothing) {
  make();
  permissions->refreshPermissions();
  main.drain();
  ASSERT_EQ(check.screenChecks.size(), 1u);
  permissions->dismissPermissionSetup();
  const auto snapshot = state().permissionSnapshot;
  check.answerScreenChecks(true);
  main.drain();
  EXPECT_EQ(state().permissionSnapshot, snapshot);
  EXPECT_FALSE(state().permissionRequest.isBusy());
  EXPECT_EQ(listeningCalls, std::vector<bool>{false});
}

TEST_F(WorkspacePermissionsTest, AFailedCaptureKeepsScreenRecordingMissing) {
  make();
  permissions->refreshPermissions();
  settle(false);
  EXPECT_FALSE(state().permissionSnapshot.screenRecording);
  EXPECT_EQ(state().permissionRecoveryMessage, PermissionRecovery::screenNotVerified);
}

TEST_F(WorkspacePermissionsTest, LocalNetworkAnswers) {
  make();
  permissions->refreshPermissions();
  settle();
  permissions->requestPrivacySettings(Kind::localNetwork, true);
  EXPECT_EQ(state().privacyRequestKind, Kind::localNetwork);
  settle();
  privacyAnswer(false);
  settle();
  EXPECT_EQ(state().networkAccess, false);
  EXPECT_EQ(state().permissionRecoveryMessage, PermissionRecovery::allowLocalNetwork);
  EXPECT_FALSE(state().privacyRequestKind);

  saveSucceeds = false;
  make();
  permissions->requestPrivacySettings(Kind::localNetwork, false);
  EXPECT_EQ(settingsNotSaved, 1) << "a failed save is reported and the request still runs";
  privacyAnswer(true);
  settle();
  EXPECT_EQ(state().networkAccess, true);
}

TEST_F(WorkspacePermissionsTest, LocalNetworkForgottenElsewhereIsVerifiedAgain) {
  make({.launchedFromApplications = true, .networkAccessRequested = true});
  permissions->refreshPermissions();
  settle();
  ASSERT_TRUE(privacyAnswer) << "asked for before: verified by itself";
  privacyAnswer(true);
  settle();
  ASSERT_EQ(state().networkAccess, true);
  privacyAnswer = nullptr;
  permissions->refreshPermissions();
  settle();
  EXPECT_FALSE(privacyAnswer) << "verified once per process";

  // The pairing browse that knew it ended (listening went off).
  permissions->networkAccessReported(std::nullopt);
  EXPECT_FALSE(state().networkAccess);
  permissions->refreshPermissions();
  settle();
  ASSERT_TRUE(privacyAnswer);
  privacyAnswer(true);
  settle();
  EXPECT_EQ(state().networkAccess, true);
  permissions->networkAccessReported(false);
  EXPECT_EQ(state().networkAccess, false) << "a denial is what the browse says";
}

// A trusted process whose input grants do not take effect relaunches once.
class WorkspaceRelaunchTest : public WorkspacePermissionsTest {
protected:
  void SetUp() override { check.monitor = false; }
  void present() {
    permissions->refreshPermissions();
    settle();
    permissions->presentation().resumeByUser();
    permissions->recheckPermissions();
    settle();
    ASSERT_TRUE(state().permissionSetupPresented);
    // The first eligible evaluation of the reason.
    permissions->refreshPermissions();
    settle();
  }
};

TEST_F(WorkspaceRelaunchTest, TheSameReasonTwiceRelaunchesTheRunningProgram) {
  make();
  present();
  clock.advance(1);
  permissions->refreshPermissions();
  settle();
  ASSERT_EQ(launches, std::vector<std::string>{"/usr/bin/quandrel"});
  ASSERT_EQ(launchArguments.size(), 4u);
  EXPECT_EQ(launchArguments[0], "--permission-relaunch-parent");
  EXPECT_EQ(launchArguments[1], "4242");
  EXPECT_EQ(launchArguments[2], "--permission-resume");
  auto record = PermissionSetupResume::decode(launchArguments);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->restartReasons, std::set<Reason>{Reason::accessibility}) << "the claimed reason travels along";
  EXPECT_TRUE(state().permissionRestarting);
  EXPECT_EQ(terminations, 1);

  clock.advance(5);
  permissions->refreshPermissions();
  permissions->requestRequiredPermissions(Step::inputMonitoring);
  settle();
  EXPECT_EQ(launches.size(), 1u) << "nothing more happens until the program quits";
  EXPECT_TRUE(check.requests.empty());
}

TEST_F(WorkspaceRelaunchTest, ARelaunchedProcessThatStillLacksAccessSaysSo) {
  make({.launchedFromApplications = true, .resume = resumeRecord(std::set<Reason>{Reason::accessibility})});
  present();
  clock.advance(1);
  permissions->refreshPermissions();
  settle();
  EXPECT_TRUE(launches.empty()) << "no second relaunch for the same reason";
  EXPECT_EQ(state().permissionRecoveryMessage, PermissionRecovery::stillUnavailable);
}

TEST_F(WorkspaceRelaunchTest, ARelaunchThatCannotStartReportsIt) {
  struct Case {
    const char* name;
    bool hasContext;
    bool launches;
  };
  for (const Case c : {Case{"no record", false, true}, Case{"start failed", true, false}}) {
    SCOPED_TRACE(c.name);
    if (!c.hasContext) context.reset();
    launchSucceeds = c.launches;
    make();
    present();
    clock.advance(1);
    permissions->refreshPermissions();
    settle();
    EXPECT_EQ(state().permissionRecoveryMessage, PermissionRecovery::couldNotRestart);
    EXPECT_FALSE(state().permissionRestarting);
    EXPECT_EQ(terminations, 0);
    context = resumeRecord(std::nullopt);
  }
}

}  // namespace
}  // namespace quandrel
