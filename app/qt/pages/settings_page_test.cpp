// The settings page: each control shows the model's value (or its default
// when nothing is saved) and acts through one action; the updates rows of
// this computer and of paired ones; the diagnostics list.

#include "app/qt/pages/settings_page.h"

#include <gtest/gtest.h>

#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/workspace_slices.h"
#include "runtime/user_defaults.h"

namespace quandrel::testing {
namespace {

const Uuid kSettingsAlpha = *Uuid::fromString("11111111-2222-4333-8444-555555555555");
const Uuid kSettingsBravo = *Uuid::fromString("21111111-2222-4333-8444-555555555555");

struct SettingsPageFixture {
  RecordedActions actions;
  SettingsPage page{actions, AppLocalization::shared(), UserDefaults::standard()};
  WorkspaceViewInput input;

  SettingsPageFixture() {
    page.show();
    input.state.workspace.peers = {TrustedPeer(kSettingsAlpha, "Alpha", Bytes{1}, false),
                                   TrustedPeer(kSettingsBravo, "<b>Bravo</b>", Bytes{2}, false)};
    input.localName = "Desk";
    input.installedVersion = "2.1";
    input.updatesCanCheck = true;
  }
  void render() { page.render(settingsPageInputOf(input)); }
};

TEST(SettingsPageTest, NothingSavedShowsTheDefaultsAndEachControlActsOnce) {
  SettingsPageFixture f;
  f.input.state.workspace.listening = true;
  f.render();
  EXPECT_EQ(f.page.taskbarPicker().currentText(), "While the workspace window is open");
  EXPECT_TRUE(f.page.trayToggle().toggle().isChecked());
  EXPECT_FALSE(f.page.blockToggle().toggle().isChecked());
  EXPECT_TRUE(f.page.activeToggle().toggle().isChecked());
  EXPECT_EQ(f.page.pauseButton().text(), "Pause Pointer Handoff");

  f.page.activeToggle().toggle().click();
  f.page.trayToggle().toggle().click();
  f.page.blockToggle().toggle().click();
  f.page.taskbarPicker().setCurrentIndex(2);
  emit f.page.taskbarPicker().activated(2);
  f.page.pauseButton().click();
  EXPECT_TRUE(f.page.permissionChecked().isHidden());
  EXPECT_EQ(f.page.refreshPermissionsButton().text(), "Check again");
  f.page.refreshPermissionsButton().click();
  EXPECT_FALSE(f.page.permissionChecked().isHidden()) << "a check that changed nothing is seen to have run";
  EXPECT_TRUE(f.page.permissionChecked().text().startsWith("Checked again at "));
  f.page.setUpPermissionsButton().click();
  f.page.diagnostics().openLogsButton().click();
  EXPECT_EQ(f.actions.take(),
            (std::vector<std::string>{"setListening off", "setShowsMenuBarIcon off", "setBlocksIncomingControl on",
                                      "setDockBehavior 2", "setPointerPaused on", "recheckPermissions",
                                      "presentPermissionSetup", "revealDiagnostics"}));
  f.render();
  EXPECT_TRUE(f.page.activeToggle().toggle().isChecked()) << "unsaved: the model's value shows again";
  EXPECT_EQ(f.page.taskbarPicker().currentText(), "While the workspace window is open");

  f.input.state.workspace.pointerRuntimeEnabled = false;
  f.input.preferences.dockBehavior = WorkspaceDockBehavior::hidden;
  f.render();
  EXPECT_EQ(f.page.pauseButton().text(), "Resume Pointer Handoff");
  EXPECT_EQ(f.page.taskbarPicker().currentText(), "Never");
  f.page.pauseButton().click();
  EXPECT_EQ(f.actions.take(), std::vector<std::string>{"setPointerPaused off"});
}

TEST(SettingsPageTest, UpdatesSpeakOfThisComputerInItsOwnRowAndOfEachPeerInTheirs) {
  SettingsPageFixture f;
  f.input.localUpdateStatus = UserText<UpdateStatus>(UpdateStatus::approvalRequired);
  f.input.state.workspace.connected = {kSettingsAlpha};
  f.input.state.updates.capable = {kSettingsAlpha};
  f.input.updatable = {kSettingsAlpha};
  f.input.state.workspace.peerAccess.insert_or_assign(kSettingsBravo, WorkspaceAccess(false, true));
  f.input.state.updates.peerStatus.insert_or_assign(kSettingsBravo, UserText<UpdateStatus>(UpdateStatus::failed));
  f.render();
  UpdatesSection& updates = f.page.updates();
  EXPECT_EQ(updates.localRow().status->text(), "This update needs approval on this computer.");
  EXPECT_EQ(updates.localRow().version->text(), "Version 2.1");
  EXPECT_EQ(updates.localRow().name->text(), "Desk");
  EXPECT_FALSE(updates.stopWaitingButton().isVisible());
  const auto* alpha = updates.peerRow(kSettingsAlpha);
  const auto* bravo = updates.peerRow(kSettingsBravo);
  ASSERT_TRUE(alpha && bravo);
  EXPECT_EQ(alpha->status->text(), "Connected");
  EXPECT_TRUE(alpha->update->isEnabled());
  EXPECT_EQ(bravo->title->text(), "<b>Bravo</b>");
  EXPECT_EQ(bravo->title->textFormat(), Qt::PlainText);
  EXPECT_EQ(bravo->version->text(), "Version unavailable");
  EXPECT_EQ(bravo->status->text(), "Updates blocked: control from this computer is not allowed.")
      << "the refusal wins over an older status";
  EXPECT_FALSE(bravo->update->isEnabled());
  alpha->update->click();
  updates.checkButton().click();
  EXPECT_EQ(f.actions.take(), (std::vector<std::string>{"updatePeer " + kSettingsAlpha.toString(), "checkForUpdates"}));

  // A batch before this computer's turn.
  f.input.state.updates.batch.isActive = true;
  f.render();
  EXPECT_FALSE(updates.checkButton().isEnabled());
  EXPECT_FALSE(updates.updateAllButton().isEnabled());
  EXPECT_FALSE(updates.localRow().update->isEnabled());
  EXPECT_TRUE(updates.stopWaitingButton().isVisible());
  EXPECT_EQ(updates.localRow().status->text(), "Waiting for connected computers\u2026");
  EXPECT_FALSE(updates.peerRow(kSettingsAlpha)->update->isEnabled());

  // Forgetting a computer takes its row away.
  f.input.state.workspace.peers.pop_back();
  f.render();
  EXPECT_EQ(updates.peerRow(kSettingsBravo), nullptr);
}

// A computer that runs Quandrel built from its source has no updater: the
// block says once how it is updated and shows nothing that cannot act.
TEST(SettingsPageTest, WithoutAnUpdaterTheBlockSaysHowThisComputerIsUpdatedAndPromisesNothing) {
  SettingsPageFixture f;
  f.input.updatesCanCheck = false;
  f.input.state.workspace.connected = {kSettingsAlpha, kSettingsBravo};
  f.input.updatable = {kSettingsBravo};
  f.input.state.updates.capable = {kSettingsBravo};
  f.render();
  UpdatesSection& updates = f.page.updates();
  EXPECT_FALSE(updates.checkButton().isVisible());
  EXPECT_FALSE(updates.updateAllButton().isVisible());
  EXPECT_FALSE(updates.automaticToggle().isVisible());
  EXPECT_FALSE(updates.localRow().update->isVisible());
  EXPECT_TRUE(updates.manualNote().isVisible());
  EXPECT_TRUE(updates.manualNote().text().contains("scripts/run"));
  const auto* alpha = updates.peerRow(kSettingsAlpha);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->status->text(), "Connected") << "no promise of remote updates";
  EXPECT_TRUE(alpha->update->isHidden());
  EXPECT_FALSE(updates.peerRow(kSettingsBravo)->update->isHidden()) << "it can be updated from here";
  std::vector<QString> shown;
  for (QLabel* label : updates.findChildren<QLabel*>()) {
    if (!label->isHidden()) shown.push_back(label->text());
  }
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const QString& t) { return t.contains("manually"); }), 0);
}

TEST(SettingsPageTest, DiagnosticsListEachComputerWithItsStatusWhileOn) {
  SettingsPageFixture f;
  f.render();
  EXPECT_EQ(f.page.diagnostics().peerStatus(kSettingsAlpha), nullptr) << "no rows while off";
  f.input.state.diagnostics.enabled = true;
  f.input.diagnosticsLocallyEnabled = true;
  f.input.state.workspace.connected = {kSettingsAlpha, kSettingsBravo};
  f.input.state.workspace.peerAccess.insert_or_assign(kSettingsAlpha, WorkspaceAccess(true, true));
  f.input.state.workspace.peerAccess.insert_or_assign(kSettingsBravo, WorkspaceAccess(true, true));
  f.input.diagnosticsRequested = {kSettingsBravo};
  f.render();
  DiagnosticsSection& diagnostics = f.page.diagnostics();
  EXPECT_EQ(diagnostics.peerStatus(kSettingsAlpha)->text().text(), "Not selected");
  EXPECT_EQ(diagnostics.peerStatus(kSettingsBravo)->text().text(),
            "Waiting for diagnostics \u2014 both computers need the latest version");
  EXPECT_FALSE(diagnostics.remoteNote().isVisible());
  diagnostics.peerCheckBox(kSettingsAlpha)->click();
  EXPECT_EQ(f.actions.take(), std::vector<std::string>{"requestPeerDiagnostics " + kSettingsAlpha.toString() + " on"});

  f.input.state.diagnostics.peers = {kSettingsAlpha};
  f.input.state.workspace.connected = {kSettingsBravo};
  f.input.diagnosticsRequested.clear();
  f.render();
  EXPECT_EQ(diagnostics.peerStatus(kSettingsAlpha)->text().text(), "Receiving diagnostics") << "reporting wins";
  EXPECT_FALSE(diagnostics.peerCheckBox(kSettingsAlpha)->isEnabled()) << "not connected";

  f.input.diagnosticsLocallyEnabled = false;
  f.render();
  EXPECT_TRUE(diagnostics.remoteNote().isVisible());
  EXPECT_FALSE(diagnostics.peerCheckBox(kSettingsBravo)->isEnabled()) << "another computer's request runs them";
  EXPECT_TRUE(diagnostics.enabledSwitch().isChecked());
  diagnostics.enabledSwitch().click();
  EXPECT_EQ(f.actions.take(), std::vector<std::string>{"setDiagnosticsEnabled off"});
  EXPECT_TRUE(diagnostics.enabledSwitch().isChecked());
}

}  // namespace
}  // namespace quandrel::testing
