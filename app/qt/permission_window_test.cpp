// The permission window's rows as the model's state draws them, and the
// signals its buttons send.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/qt/permission_window.h"

namespace quandrel {
namespace {

using Step = PermissionSetupState::Step;
using Kind = PrivacySettingsRequest::Kind;

// The texts a row shows: its status and its button.
std::pair<QString, QString> shown(PermissionAccessRow& row) { return {row.status().text(), row.button().text()}; }

TEST(PermissionWindowTest, RowsShowTheFirstStatusThatApplies) {
  struct Case {
    const char* name;
    std::function<void(WorkspaceState&)> arrange;
    QString accessibility, accessibilityButton, screen, screenButton;
    bool guidance;
  };
  const QString ready = QString::fromUtf8("\u2714 Ready");
  const QString checking = QString::fromUtf8("Checking\u2026");
  const Case cases[] = {
      {"nothing granted or asked", [](WorkspaceState&) {}, "Needed", "Request Access", "Needed", "Request Access",
       false},
      {"every grant", [](WorkspaceState& s) { s.permissions.permissionSnapshot = {true, true, true, true}; }, ready,
       "Open Settings", ready, "Open Settings", false},
      {"trusted, input not applied yet", [](WorkspaceState& s) { s.permissions.permissionSnapshot = {true, false, true, true}; },
       "Restart required", "Open Settings", ready, "Open Settings", true},
      {"asked once", [](WorkspaceState& s) { s.permissions.permissionNavigation.requestedAccess(Step::accessibility); },
       "Needed", "Open Settings", "Needed", "Request Access", false},
      {"screen check running", [](WorkspaceState& s) {
         s.permissions.permissionSnapshot = {true, true, true, true};
         s.permissions.permissionRequest.begin(Step::screenRecording);
       }, ready, "Open Settings", checking, "Open Settings", false},
  };
  PermissionWindow window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceState state;
    c.arrange(state);
    window.render(state);
    EXPECT_EQ(shown(window.row(Step::accessibility)), std::make_pair(c.accessibility, c.accessibilityButton));
    EXPECT_EQ(shown(window.row(Step::screenRecording)), std::make_pair(c.screen, c.screenButton));
    bool guidance = false;
    for (QLabel* label : window.findChildren<QLabel*>()) {
      guidance |= label->text().startsWith("The system has not yet applied") && !label->isHidden();
    }
    EXPECT_EQ(guidance, c.guidance);
  }
}

TEST(PermissionWindowTest, LocalNetworkRowAndContinueFollowTheAnswer) {
  struct Case {
    const char* name;
    std::optional<bool> access;
    std::optional<Kind> running;
    QString status;
    bool request, settings, continues;
  };
  const Case cases[] = {
      {"unknown", std::nullopt, std::nullopt, "Needed", true, false, false},
      {"checking", std::nullopt, Kind::localNetwork, QString::fromUtf8("Checking\u2026"), true, false, false},
      {"denied", false, std::nullopt, "Needed", true, true, false},
      {"allowed", true, std::nullopt, QString::fromUtf8("\u2714 Ready"), false, false, true},
  };
  PermissionWindow window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceState state;
    state.permissions.permissionSnapshot = {true, true, true, true};
    state.permissions.networkAccess = c.access;
    state.permissions.privacyRequestKind = c.running;
    window.render(state);
    EXPECT_EQ(window.networkStatus().text(), c.status);
    EXPECT_EQ(!window.networkRequestButton().isHidden(), c.request);
    EXPECT_EQ(!window.networkSettingsButton().isHidden(), c.settings);
    EXPECT_EQ(window.continueButton().isEnabled(), c.continues);
  }
  // A missing grant leaves Continue on: it asks for the next one.
  WorkspaceState missing;
  window.render(missing);
  EXPECT_TRUE(window.continueButton().isEnabled());
  EXPECT_TRUE(window.refreshButton().isEnabled());
  // A running request turns off what could start another.
  missing.permissions.permissionRequest.begin(Step::accessibility);
  window.render(missing);
  EXPECT_FALSE(window.continueButton().isEnabled());
  EXPECT_FALSE(window.refreshButton().isEnabled());
  EXPECT_FALSE(window.row(Step::accessibility).isEnabled());
}

TEST(PermissionWindowTest, ButtonsAskTheModelAndEscapeDismisses) {
  PermissionWindow window;
  WorkspaceState state;
  state.permissions.networkAccess = false;
  window.render(state);
  std::vector<Step> steps;
  std::map<std::string, int> sent;
  QObject::connect(&window, &PermissionWindow::stepRequested, [&](Step step) { steps.push_back(step); });
  const auto count = [&](const char* name) { return [&sent, name] { ++sent[name]; }; };
  QObject::connect(&window, &PermissionWindow::networkAccessRequested, count("network"));
  QObject::connect(&window, &PermissionWindow::networkSettingsRequested, count("settings"));
  QObject::connect(&window, &PermissionWindow::continueRequested, count("continue"));
  QObject::connect(&window, &PermissionWindow::refreshRequested, count("refresh"));
  QObject::connect(&window, &PermissionWindow::dismissed, count("dismissed"));
  window.row(Step::screenRecording).button().click();
  window.row(Step::accessibility).button().click();
  window.networkRequestButton().click();
  window.networkSettingsButton().click();
  window.refreshButton().click();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &escape);
  EXPECT_EQ(steps, (std::vector<Step>{Step::screenRecording, Step::accessibility}));
  EXPECT_EQ(sent, (std::map<std::string, int>{
                      {"network", 1}, {"settings", 1}, {"refresh", 1}, {"continue", 1}, {"dismissed", 1}}));

  if (const char* folder = getenv("QUANDREL_SCREENSHOTS")) {
    state.permissions.permissionSnapshot = {true, false, true, false};
    state.permissions.permissionRecoveryMessage = PermissionRecovery::allowLocalNetwork;
    window.render(state);
    window.show();
    window.grab().save(QString::fromUtf8(folder) + "/permission-window.png");
  }
}

TEST(PermissionWindowTest, OptionalRowsFollowBluetoothAndTheClosedLidHelper) {
  PermissionWindow window;
  window.show();
  std::vector<std::string> sent;
  QObject::connect(&window, &PermissionWindow::bluetoothAccessRequested, [&] { sent.push_back("bluetoothAccess"); });
  QObject::connect(&window, &PermissionWindow::bluetoothSettingsRequested,
                   [&] { sent.push_back("bluetoothSettings"); });
  QObject::connect(&window, &PermissionWindow::closedLidAllowRequested, [&] { sent.push_back("closedLid"); });
  QObject::connect(&window, &PermissionWindow::showProgramRequested, [&] { sent.push_back("showProgram"); });
  WorkspaceState state;
  state.proximity.bluetoothReadiness = BluetoothReadiness::notDetermined;
  state.presence.closedLidStatus = ClosedLidKeepAwake::Status::approval;
  state.presence.closedLidRegistration = ClosedLidKeepAwake::Registration::requiresApproval;
  window.render(state);
  EXPECT_FALSE(window.bluetoothStatus().isVisible());
  EXPECT_EQ(window.bluetoothButton().text(), "Request Access");
  EXPECT_TRUE(window.bluetoothReadiness().isVisible());
  EXPECT_EQ(window.closedLidStatus().text(), "Not set up");
  EXPECT_TRUE(window.closedLidAllowButton().isVisible());
  window.bluetoothButton().click();
  window.closedLidAllowButton().click();
  window.showProgramButton().click();
  EXPECT_EQ(window.showProgramButton().text(), "Show Quandrel in the file manager");

  state.proximity.bluetoothReadiness = BluetoothReadiness::ready;
  state.presence.closedLidRegistration = ClosedLidKeepAwake::Registration::enabled;
  window.render(state);
  EXPECT_TRUE(window.bluetoothStatus().isVisible()) << "ready shows Ready and Open Settings";
  EXPECT_EQ(window.bluetoothButton().text(), "Open Settings");
  EXPECT_FALSE(window.bluetoothReadiness().isVisible());
  EXPECT_FALSE(window.closedLidAllowButton().isVisible());
  window.bluetoothButton().click();
  EXPECT_EQ(sent, (std::vector<std::string>{"bluetoothAccess", "closedLid", "showProgram", "bluetoothSettings"}));

  state.proximity.bluetoothReadiness = BluetoothReadiness::denied;
  state.presence.closedLidStatus = ClosedLidKeepAwake::Status::unsupported;
  window.render(state);
  EXPECT_EQ(window.bluetoothButton().text(), "Open Settings") << "asked before: only the settings";
  EXPECT_FALSE(window.closedLidRow().isVisible()) << "no closed-lid protection here";
  state.permissions.privacyRequestKind = Kind::bluetooth;
  window.render(state);
  EXPECT_FALSE(window.bluetoothButton().isEnabled()) << "while a system request runs";
}

TEST(PermissionWindowTest, TheScrollPositionIsRestoredOnceClampedAndReportedOnlyAfterwards) {
  for (const double offset : {-50.0, 40.0, 100000.0}) {
    SCOPED_TRACE(offset);
    PermissionWindow window;
    std::vector<double> reported;
    QObject::connect(&window, &PermissionWindow::scrolled, [&](double at) { reported.push_back(at); });
    window.restoreScroll(offset);
    window.scrollArea().verticalScrollBar()->setValue(10);
    EXPECT_TRUE(reported.empty()) << "no report before the restore";
    window.show();
    QCoreApplication::processEvents();
    const int maximum = window.scrollArea().verticalScrollBar()->maximum();
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), std::clamp(offset, 0.0, static_cast<double>(maximum)));
    window.restoreScroll(0);
    window.scrollArea().verticalScrollBar()->setValue(maximum / 2);
    EXPECT_EQ(reported.back(), static_cast<double>(maximum / 2)) << "later scrolls are reported";
  }
}

}  // namespace
}  // namespace quandrel
