#include <gtest/gtest.h>

#include "app/workspace_model.h"
#include "app/workspace_test_support.h"

namespace quandrel::testing {
namespace {

using Status = platform::LoginItems::Status;

constexpr std::string_view kAppliedKey = "Quandrel.didApplyStartAtLoginDefault.v1";
// One device whose model is started again and again on the same login item
// and user defaults, as the program is at each sign-in.
class WorkspaceLoginTest : public WorkspaceTest {
protected:
  WorkspaceLoginTest() : device_(addDevice(1)), defaults_(folder_.path() / "user-defaults.json") {
    device_.userDefaults = &defaults_;
  }
  ~WorkspaceLoginTest() override {
    device_.model.reset();
    pump();
  }

  void startAgain() {
    device_.model.reset();
    pump();
    device_.start();
    pump();
  }
  platform::FakeLoginItems& item() { return device_.platform.loginItems(); }
  const WorkspaceState& state() const { return device_.state(); }
  bool applied() const { return defaults_.value(kAppliedKey) == json::Json(true); }

  TestFolder folder_;
  WorkspaceDevice& device_;
  UserDefaults defaults_;
};

TEST_F(WorkspaceLoginTest, TheFirstStartRegistersTheItemOnceAndTheUsersChoiceStandsAfterwards) {
  startAgain();
  EXPECT_EQ(item().status(), Status::enabled);
  EXPECT_TRUE(applied());
  EXPECT_TRUE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::enabled);

  device_.model->feature<LoginFeature>().setStartAtLogin(false);
  EXPECT_FALSE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::notRegistered);
  startAgain();
  startAgain();
  EXPECT_EQ(item().status(), Status::notRegistered) << "switched off stays off";
  EXPECT_EQ(item().enableCount(), 1);

  // Removed behind the program's back: registered again at the next start.
  item().setStatus(Status::notFound);
  startAgain();
  EXPECT_EQ(item().status(), Status::enabled);
  EXPECT_EQ(state().login.status, LoginStatus::enabled);
}

TEST_F(WorkspaceLoginTest, EachStateOfTheItemIsPublishedWithItsText) {
  struct Case {
    Status status;
    bool enabled;
    LoginStatus text;
  };
  const Case cases[] = {
      {Status::notRegistered, false, LoginStatus::notRegistered},
      {Status::enabled, true, LoginStatus::enabled},
      {Status::requiresApproval, true, LoginStatus::requiresApproval},
      {Status::notFound, false, LoginStatus::notFound},
      {Status::unavailable, false, LoginStatus::unavailable},
  };
  defaults_.set(kAppliedKey, true);
  startAgain();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    item().setStatus(c.status);
    device_.model->feature<LoginFeature>().refreshStartAtLogin();
    EXPECT_EQ(state().login.enabled, c.enabled);
    EXPECT_EQ(state().login.status, c.text);
  }
}

TEST_F(WorkspaceLoginTest, AnItemAwaitingApprovalCountsAsOn) {
  item().requireApproval(true);
  startAgain();
  EXPECT_TRUE(applied());
  EXPECT_TRUE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::requiresApproval);
  startAgain();
  EXPECT_EQ(item().enableCount(), 1) << "waiting for approval is no reason to register again";
}

TEST_F(WorkspaceLoginTest, AFailedFirstRegistrationIsRetriedAtTheNextStart) {
  item().failEnable(platform::PlatformError::failed("read-only folder"));
  startAgain();
  EXPECT_FALSE(applied());
  EXPECT_FALSE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::automaticFailed);

  item().failEnable(std::nullopt);
  startAgain();
  EXPECT_EQ(item().enableCount(), 2);
  EXPECT_TRUE(applied());
  EXPECT_EQ(state().login.status, LoginStatus::enabled);
}

TEST_F(WorkspaceLoginTest, AFailedSwitchShowsTheAlertAndTheUnchangedState) {
  startAgain();
  item().failDisable(platform::PlatformError::failed("read-only folder"));
  device_.model->feature<LoginFeature>().setStartAtLogin(false);
  EXPECT_EQ(state().error, alert(LoginAlert::changeFailed));
  EXPECT_TRUE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::enabled);
}

TEST_F(WorkspaceLoginTest, ACopyOutsideAnInstalledLocationNeverTouchesTheItem) {
  device_.launchedFromApplications = false;
  startAgain();
  device_.model->feature<LoginFeature>().setStartAtLogin(true);
  device_.model->feature<LoginFeature>().refreshStartAtLogin();
  EXPECT_EQ(item().enableCount() + item().disableCount(), 0);
  EXPECT_FALSE(applied());
  EXPECT_FALSE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::notInstalled);
}

TEST_F(WorkspaceLoginTest, WithoutLoginItemsTheStateIsUnavailableAndNothingIsRemembered) {
  device_.platform.failCreation(platform::FakePlatform::Service::loginItems,
                                platform::PlatformError::unavailable("no autostart folder"));
  startAgain();
  EXPECT_FALSE(applied());
  EXPECT_FALSE(state().login.enabled);
  EXPECT_EQ(state().login.status, LoginStatus::unavailable);
  device_.model->feature<LoginFeature>().setStartAtLogin(true);
  EXPECT_FALSE(state().error) << "the switch does nothing where there is no login item";
}

}  // namespace
}  // namespace quandrel::testing
