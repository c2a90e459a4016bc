// The selected computer's panel and the settings page: peer and model text
// as plain text, the controls a connected computer offers, the proximity
// block of a watched one, and switches that show the model's value.

#include "app/qt/pages/device_panel.h"

#include <gtest/gtest.h>

#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/pages/settings_page.h"
#include "runtime/user_defaults.h"

namespace quandrel::testing {
namespace {

const Uuid kWatched = *Uuid::fromString("11111111-2222-4333-8444-555555555555");

TEST(DevicePanelTest, PeerTextIsPlainAndAConnectedComputerOffersItsControls) {
  RecordedActions actions;
  DevicePanel panel(actions);
  panel.show();
  WorkspaceViewInput input;
  const TrustedPeer peer(kWatched, "<b>Studio</b> %@ %n <a href=\"x\">x</a>", Bytes{1}, false);
  input.state.workspace.peers = {peer};
  input.state.workspace.connectionIssues = {kWatched};
  panel.render(peer, input);
  EXPECT_EQ(panel.name().fullText(), "<b>Studio</b> %@ %n <a href=\"x\">x</a>");
  EXPECT_EQ(panel.name().textFormat(), Qt::PlainText);
  EXPECT_EQ(panel.connectionLine().text(), "Not connected");
  EXPECT_FALSE(panel.sendKeyboardButton().isVisible());
  EXPECT_FALSE(panel.keepAwakeSwitch().isVisible()) << "only a connected computer can be asked";
  EXPECT_FALSE(panel.proximityView().isVisible());

  input.state.workspace.connected = {kWatched};
  input.keepAwake[kWatched] = {true, false};
  WorkspaceViewInput::PeerProximity proximity;
  proximity.status = ProximityStatus::away;
  proximity.diagnostics.connected = true;
  proximity.diagnostics.signalStatus = ProximitySignalStatus::noResult;
  input.proximity[kWatched] = proximity;
  panel.render(peer, input);
  EXPECT_EQ(panel.connectionLine().text(), "Connected");
  EXPECT_TRUE(panel.sendKeyboardButton().isVisible());
  EXPECT_TRUE(panel.keepAwakeSwitch().isChecked());
  EXPECT_FALSE(panel.keepAwakeSwitch().isEnabled()) << "held by the computer's own hand-off";
  EXPECT_TRUE(panel.proximityView().isVisible());
  EXPECT_EQ(panel.proximityStatus().text(), "Bluetooth: away (estimated)");
  EXPECT_EQ(panel.proximityStatus().textFormat(), Qt::PlainText);
  EXPECT_EQ(panel.proximityView().signalLine().text(), "No Bluetooth scan result yet");

  input.keepAwake[kWatched] = {true, true};
  panel.render(peer, input);
  panel.sendKeyboardButton().click();
  panel.keepAwakeSwitch().click();
  EXPECT_TRUE(panel.keepAwakeSwitch().isChecked()) << "the switch follows the model, not the click";
  panel.proximityView().calibrateButton().click();
  panel.proximityView().scanButton().click();
  const std::string id = kWatched.toString();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"sendKeyboard " + id, "setRemoteKeepAwake " + id + " off",
                                                      "calibrateProximity " + id, "scanProximity " + id}));
  EXPECT_FALSE(panel.sharedApps().isVisible()) << "no application link yet";
}

// The computer's "Shared Apps" block shows while its application link is up
// and asks again through one action.
TEST(DevicePanelTest, SharedAppsShowWhileTheApplicationLinkIsUp) {
  RecordedActions actions;
  DevicePanel panel(actions);
  panel.show();
  WorkspaceViewInput input;
  const TrustedPeer peer(kWatched, "Studio", Bytes{1}, false);
  input.state.workspace.peers = {peer};
  input.state.workspace.connected = {kWatched};
  input.sharedApps[kWatched] = {.names = {"Editor", "<b>Terminal</b>"}, .status = AppsStatus::none};
  panel.render(peer, input);
  ASSERT_TRUE(panel.sharedApps().isVisible());
  const auto lines = panel.sharedApps().applicationLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->text(), "<b>Terminal</b>");
  EXPECT_EQ(lines[1]->textFormat(), Qt::PlainText);
  panel.sharedApps().refreshButton().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"browseApps " + kWatched.toString()}));
  input.sharedApps.clear();
  panel.render(peer, input);
  EXPECT_FALSE(panel.sharedApps().isVisible());
}

TEST(SettingsPageTest, StartAtLoginShowsTheModelsValueAndModelTextIsPlain) {
  RecordedActions actions;
  SettingsPage page(actions, AppLocalization::shared(), UserDefaults::standard());
  WorkspaceViewInput input;
  input.state.login.enabled = true;
  input.state.login.status = LoginStatus::requiresApproval;
  input.state.pointer.status = UserText<PointerStatus>(PointerStatus::crossingActive, {"<i>peer said</i> %s"});
  input.startAtLoginAvailable = true;
  page.render(input);
  QCheckBox& toggle = page.startAtLogin();
  EXPECT_EQ(toggle.text(), "Start at login");
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_TRUE(actions.take().empty()) << "showing the model's value is no click";
  bool statusPlain = false;
  for (QLabel* label : page.findChildren<QLabel*>()) {
    statusPlain |= label->text().contains("<i>peer said</i> %s") && label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(statusPlain);
  toggle.click();
  EXPECT_EQ(actions.take(), std::vector<std::string>{"setStartAtLogin off"});
  EXPECT_TRUE(toggle.isChecked()) << "the switch follows the model, not the click";
  input.startAtLoginAvailable = false;
  page.render(input);
  EXPECT_FALSE(toggle.isEnabled()) << "only where the program is installed";
}

}  // namespace
}  // namespace quandrel::testing
