// Pictures of the workspace window's pages for a person to look at, in every
// interface language (German has the longest words, Russian another
// script), each in its folder "<folder>/<language>": written only when
// QUANDREL_SCREENSHOTS names a folder (skipped otherwise).

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/qt/pages/pairing_sheet.h"
#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/pages/settings_page.h"
#include "app/qt/pages/workspace_page.h"
#include "app/qt/permission_window.h"
#include "app/qt/workspace_slices.h"
#include "runtime/app_localization.h"
#include "runtime/user_defaults.h"

namespace quandrel::testing {
namespace {

const Uuid kPictured = *Uuid::fromString("31111111-2222-4333-8444-555555555555");

void save(QWidget& widget, const std::filesystem::path& folder, const char* name) {
  const int height = widget.hasHeightForWidth() ? widget.heightForWidth(widget.width()) : 0;
  widget.resize(widget.width(), std::max(height, widget.sizeHint().height()));
  QApplication::processEvents();
  ASSERT_TRUE(widget.grab().save(QString::fromStdString((folder / name).string())));
}

void takeEachPage(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  RecordedActions actions;
  WorkspaceViewInput input;
  const TrustedPeer peer(kPictured, "Studio", Bytes{1}, false);
  input.state.workspace.peers = {peer};
  input.state.workspace.connected = {kPictured};
  input.state.clipboard.connected = {kPictured};
  input.state.files.connected = {kPictured};
  input.state.pointer.inputReady = {kPictured};
  input.localName = "Desk";
  input.placements.insert_or_assign(kPictured, DevicePlacement::right);
  input.keepAwake[kPictured] = {true, true, false};
  input.state.presence.awakeConfirmed = {kPictured};
  PeerPreferences preferences = input.preferences.preferences(kPictured);
  preferences.screenHandoffMode = ScreenHandoffMode::whenLidClosed;
  preferences.desktopShortcut = DesktopShortcut{40, DesktopShortcut::kCommand | DesktopShortcut::kOption, "K"};
  input.preferences.set(preferences, kPictured);
  WorkspaceAccess access(true, true);
  access.receivesFiles = false;
  input.state.workspace.peerAccess.insert_or_assign(kPictured, access);
  input.sharedApps[kPictured] = {
      .apps = {{.name = "Editor", .bundle = "org.example.Editor", .remembered = true},
               {.name = "Terminal", .bundle = "org.example.Terminal"},
               {.name = "Mail", .bundle = "org.example.Mail", .remembered = true, .offered = false}},
      .status = AppsStatus::none};

  // The workspace page as the window shows it, tall enough for the whole
  // inspector.
  WorkspacePage page(actions);
  WorkspaceViewState view;
  view.selectedPeer = kPictured;
  page.resize(860, 2900);
  page.show();
  page.render(workspacePageInputOf(input), view);
  QApplication::processEvents();
  ASSERT_TRUE(page.widget()->grab().save(QString::fromStdString((folder / "inspector.png").string())));
  ASSERT_TRUE(page.devicePanel().sharedAppsSection().grab().save(
      QString::fromStdString((folder / "shared-apps.png").string())));
  input.state.workspace.connected.clear();
  input.state.workspace.connectionIssues = {kPictured};
  page.render(workspacePageInputOf(input), view);
  QApplication::processEvents();
  ASSERT_TRUE(page.widget()->grab().save(QString::fromStdString((folder / "inspector-disconnected.png").string())));

  SettingsPage settings(actions, AppLocalization::shared(), UserDefaults::standard());
  input.state.diagnostics.enabled = true;
  input.diagnosticsLocallyEnabled = true;
  input.installedVersion = "1.0";
  settings.resize(860, 1500);
  settings.show();
  settings.render(settingsPageInputOf(input));
  QApplication::processEvents();
  ASSERT_TRUE(settings.widget()->grab().save(QString::fromStdString((folder / "settings.png").string())));
  // This computer runs Quandrel built from its source: no updater.
  input.updatesCanCheck = false;
  input.state.workspace.connected = {kPictured};
  if (const auto& version = WorkspaceInstalledVersion::current()) {
    input.state.updates.peerVersions.insert_or_assign(kPictured, *version);
  }
  settings.render(settingsPageInputOf(input));
  QApplication::processEvents();
  ASSERT_TRUE(settings.updates().grab().save(QString::fromStdString((folder / "updates.png").string())));

  // Everything ready but Bluetooth and the power helper; then an X server
  // without XTEST and without Avahi.
  PermissionWindow permissions;
  WorkspaceState state;
  state.permissions.permissionSnapshot = {true, true, true, true};
  state.permissions.networkAccess = true;
  state.proximity.bluetoothReadiness = BluetoothReadiness::poweredOff;
  state.presence.closedLidStatus = ClosedLidKeepAwake::Status::approval;
  state.presence.closedLidRegistration = ClosedLidKeepAwake::Registration::notRegistered;
  permissions.show();
  permissions.render(state);
  save(*permissions.scrollArea().widget(), folder, "permissions.png");
  state.permissions.permissionSnapshot = {true, true, false, true};
  state.pairing.discoveryOff = true;
  state.presence.closedLidRegistration = ClosedLidKeepAwake::Registration::requiresApproval;
  permissions.render(state);
  permissions.checkAgainButton().click();
  save(*permissions.scrollArea().widget(), folder, "permissions-missing.png");

  // The pairing sheet with a nearby computer to pick, and its welcome page.
  QWidget parent;
  PairingSheet sheet(actions, &parent);
  WorkspaceViewInput pairing;
  pairing.localName = "Desk";
  pairing.localAddresses = {"10.0.0.1", "192.168.1.9"};
  pairing.state.pairing.pin = "042137";
  PairingCoordinator::NearbyComputer nearby;
  nearby.id = kPictured;
  nearby.name = "Studio";
  nearby.systemVersion = "6.1";
  nearby.pairingAvailable = true;
  pairing.state.pairing.nearby = {nearby};
  sheet.present(false, pairingSheetInputOf(pairing));
  QApplication::processEvents();
  ASSERT_TRUE(sheet.grab().save(QString::fromStdString((folder / "pairing.png").string())));
  sheet.primaryButton().click();
  QApplication::processEvents();
  ASSERT_TRUE(sheet.grab().save(QString::fromStdString((folder / "pairing-code.png").string())));
  sheet.reject();
  pairing.state.workspace.peers.clear();
  sheet.present(true, pairingSheetInputOf(pairing));
  QApplication::processEvents();
  ASSERT_TRUE(sheet.grab().save(QString::fromStdString((folder / "pairing-welcome.png").string())));
  sheet.reject();
}

TEST(PageScreenshots, EachPageInEachLanguage) {
  const char* folder = std::getenv("QUANDREL_SCREENSHOTS");
  if (!folder) GTEST_SKIP() << "QUANDREL_SCREENSHOTS names no folder";
  for (const auto language :
       {InterfaceLanguage::en, InterfaceLanguage::de, InterfaceLanguage::ru, InterfaceLanguage::es,
        InterfaceLanguage::fr, InterfaceLanguage::it, InterfaceLanguage::pt}) {
    AppLocalization::shared().apply(language);
    takeEachPage(std::filesystem::path(folder) / AppLocalization::shared().locale());
    if (::testing::Test::HasFatalFailure()) break;
  }
  AppLocalization::shared().apply(InterfaceLanguage::system);
}

}  // namespace
}  // namespace quandrel::testing
