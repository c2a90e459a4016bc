#include <gtest/gtest.h>

#include "engine/permissions/permission_request_state.h"
#include "engine/permissions/permission_setup_state.h"
#include "engine/permissions/permission_window_presentation.h"

namespace quandrel {
namespace {

using Step = PermissionSetupState::Step;

PermissionSetupState grants(bool accessibility, bool listening, bool posting, bool screen) {
  return PermissionSetupState{accessibility, listening, posting, screen};
}

TEST(PermissionSetupStateTest, StepsFollowTheGrantsInOrder) {
  struct Case {
    const char* name;
    PermissionSetupState state;
    std::optional<Step> next;
    std::optional<Step> onboarding;
    bool controlReady;
  };
  const Case cases[] = {
      {"nothing", grants(false, false, false, false), Step::accessibility, Step::accessibility, false},
      {"all", grants(true, true, true, true), std::nullopt, std::nullopt, true},
      {"listening missing", grants(true, false, true, true), Step::inputMonitoring, Step::accessibility, false},
      {"posting missing", grants(true, true, false, true), Step::eventPosting, Step::accessibility, false},
      {"only screen missing", grants(true, true, true, false), Step::screenRecording, Step::screenRecording, true},
      {"only accessibility missing", grants(false, true, true, true), Step::accessibility, Step::accessibility, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.state.nextStep(), c.next);
    EXPECT_EQ(c.state.nextOnboardingStep(), c.onboarding);
    EXPECT_EQ(c.state.controlReady(), c.controlReady);
  }
}

TEST(PermissionSetupStateTest, OnboardingAccessibilityStandsForEveryInputGrant) {
  const auto state = grants(true, false, true, true);
  EXPECT_TRUE(state.isSatisfied(Step::accessibility));
  EXPECT_FALSE(state.isOnboardingStepSatisfied(Step::accessibility));
  EXPECT_FALSE(state.isSatisfied(Step::inputMonitoring));
  EXPECT_TRUE(state.isOnboardingStepSatisfied(Step::screenRecording));
}

TEST(PermissionSetupStateTest, StepsHaveRawValuesAndSettingsPanes) {
  EXPECT_EQ(json::enumFromString<Step>("inputMonitoring"), Step::inputMonitoring);
  EXPECT_EQ(json::enumFromString<Step>("InputMonitoring"), std::nullopt);
  EXPECT_EQ(json::allCases<Step>().front(), Step::accessibility);
  EXPECT_EQ(settingsURL(Step::eventPosting), settingsURL(Step::accessibility));
  EXPECT_EQ(settingsURL(Step::inputMonitoring),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
  EXPECT_EQ(settingsAnchor(Step::screenRecording), "Privacy_ScreenCapture");
}

TEST(PermissionRequestStateTest, OneRequestAtATimeByToken) {
  PermissionRequestState request;
  EXPECT_FALSE(request.isBusy());
  auto token = request.begin(Step::accessibility);
  ASSERT_TRUE(token);
  EXPECT_EQ(request.begin(Step::screenRecording), std::nullopt) << "busy: refused";
  EXPECT_EQ(request.step(), Step::accessibility) << "the old step stays";
  EXPECT_EQ(request.token(), token);
  EXPECT_FALSE(request.finish(Uuid::random())) << "a stale token";
  EXPECT_TRUE(request.isBusy());
  EXPECT_TRUE(request.finish(*token));
  EXPECT_FALSE(request.isBusy());
  EXPECT_EQ(request.step(), std::nullopt);
  EXPECT_FALSE(request.finish(*token)) << "finished once";
  request.cancel();
  EXPECT_FALSE(request.isBusy()) << "cancel on idle stays idle";
}

TEST(PermissionRequestStateTest, ContinueNeedsIdleEveryGrantAndNetwork) {
  PermissionRequestState request;
  const auto all = grants(true, true, true, true);
  EXPECT_TRUE(request.canContinue(all, true));
  EXPECT_FALSE(request.canContinue(all, std::nullopt));
  EXPECT_FALSE(request.canContinue(all, false));
  EXPECT_FALSE(request.canContinue(grants(true, true, true, false), true));
  request.begin(Step::screenRecording);
  EXPECT_FALSE(request.canContinue(all, true)) << "a request runs";
}

TEST(PermissionNavigationTest, SettingsOpenOnceRequestedOrGranted) {
  PermissionNavigation navigation;
  EXPECT_TRUE(navigation.opensSettings(Step::accessibility, true));
  EXPECT_FALSE(navigation.opensSettings(Step::accessibility, false));
  navigation.requestedAccess(Step::accessibility);
  EXPECT_TRUE(navigation.opensSettings(Step::accessibility, false));
  EXPECT_FALSE(navigation.opensSettings(Step::screenRecording, false)) << "per step";
}

TEST(PermissionWindowPresentationTest, ShowingWaitsWhileYielded) {
  PermissionWindowPresentation presentation;
  std::vector<bool> calls;
  presentation.setSetupVisible = [&](bool visible) { calls.push_back(visible); };
  presentation.setRequested(true);
  presentation.setRequested(true);
  EXPECT_EQ(calls, std::vector<bool>{true}) << "no change, no call";

  presentation.yieldToSystem();
  presentation.setRequested(false);
  EXPECT_EQ(calls, (std::vector<bool>{true, false})) << "hiding works while yielded";
  presentation.setRequested(true);
  EXPECT_EQ(calls.size(), 2u) << "showing is dropped while yielded";
  EXPECT_FALSE(presentation.isRequested());

  presentation.resumeByUser();
  EXPECT_EQ(calls.size(), 2u) << "resuming shows nothing by itself";
  presentation.setRequested(true);
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace quandrel
