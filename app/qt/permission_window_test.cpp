// The permission window's rows as the model's state draws them, and the
// signals its buttons send.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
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
using Registration = ClosedLidKeepAwake::Registration;

const QString kReady = QString::fromUtf8("\u2714 Ready");

// The texts a row shows: its status, and what it says is missing (empty
// while that is hidden).
std::pair<QString, QString> shown(PermissionAccessRow& row) {
  return {row.status().text(), row.missing().isHidden() ? QString() : row.missing().text()};
}

// Every button of the window that a person can see.
std::vector<QString> buttons(QWidget& window) {
  std::vector<QString> names;
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->isVisibleTo(&window) && !button->text().startsWith("Why")) names.push_back(button->text());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// On X11 nothing is granted: each row says whether its need is met and,
// when not, which part of the X server is missing.
TEST(PermissionWindowTest, RowsSayWhatIsReadyAndWhatIsMissing) {
  struct Case {
    const char* name;
    PermissionSetupState grants;
    bool screenCheck;
    QString input, inputMissing, screen;
  };
  const QString noDisplay =
      "Quandrel cannot use the X display. Start it in an X11 session, where DISPLAY names the "
      "display.";
  const QString noXTest = "The X server does not offer XTEST, so Quandrel cannot move the pointer or type here.";
  const QString noXInput = "The X server does not offer XInput 2.2, so Quandrel cannot follow the mouse and keyboard.";
  const Case cases[] = {
      {"no display", {}, false, "Needed", noDisplay, "Needed"},
      {"everything", {true, true, true, true}, false, kReady, "", kReady},
      {"no XTEST", {true, true, false, true}, false, "Needed", noXTest, kReady},
      {"neither extension", {true, false, false, true}, false, "Needed", noXInput + "\n" + noXTest, kReady},
      {"screen check running", {true, true, true, false}, true, kReady, "", QString::fromUtf8("Checking\u2026")},
  };
  PermissionWindow window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceState state;
    state.permissions.permissionSnapshot = c.grants;
    if (c.screenCheck) state.permissions.permissionRequest.begin(Step::screenRecording);
    window.render(state);
    EXPECT_EQ(shown(window.row(Step::accessibility)), std::make_pair(c.input, c.inputMissing));
    EXPECT_EQ(window.row(Step::screenRecording).status().text(), c.screen);
    EXPECT_EQ(window.row(Step::screenRecording).missing().isHidden(), c.grants.screenRecording || c.screenCheck);
  }
  // Nothing here asks for anything: no request or settings button.
  EXPECT_EQ(buttons(window), (std::vector<QString>{"Check again", "Continue", "Show Quandrel in the file manager"}));
}

TEST(PermissionWindowTest, ContinueStartsOnlyOnceEverythingRequiredIsReady) {
  struct Case {
    const char* name;
    PermissionSetupState grants;
    std::optional<bool> network;
    std::optional<Kind> running;
    QString networkStatus;
    bool continues;
  };
  const PermissionSetupState every{true, true, true, true};
  const Case cases[] = {
      {"network unknown", every, std::nullopt, std::nullopt, "Needed", false},
      {"network checking", every, std::nullopt, Kind::localNetwork, QString::fromUtf8("Checking\u2026"), false},
      {"everything", every, true, std::nullopt, kReady, true},
      {"a missing grant", {true, true, false, true}, true, std::nullopt, kReady, false},
  };
  PermissionWindow window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceState state;
    state.permissions.permissionSnapshot = c.grants;
    state.permissions.networkAccess = c.network;
    state.permissions.privacyRequestKind = c.running;
    window.render(state);
    EXPECT_EQ(window.networkStatus().text(), c.networkStatus);
    EXPECT_EQ(window.continueButton().isEnabled(), c.continues);
    EXPECT_EQ(window.checkAgainButton().isEnabled(), !c.running);
  }
}

TEST(PermissionWindowTest, CheckAgainSaysWhenItCheckedAndEscapeDismisses) {
  PermissionWindow window;
  window.setClock([] { return QDateTime(QDate(2026, 12, 19), QTime(9, 21, 5)); });
  WorkspaceState state;
  state.permissions.permissionSnapshot = {true, true, true, true};
  state.permissions.networkAccess = true;
  window.render(state);
  std::map<std::string, int> sent;
  const auto count = [&](const char* name) { return [&sent, name] { ++sent[name]; }; };
  QObject::connect(&window, &PermissionWindow::checkAgainRequested, count("check"));
  QObject::connect(&window, &PermissionWindow::continueRequested, count("continue"));
  QObject::connect(&window, &PermissionWindow::dismissed, count("dismissed"));
  EXPECT_TRUE(window.checkedAt().isHidden());
  window.checkAgainButton().click();
  EXPECT_FALSE(window.checkedAt().isHidden());
  EXPECT_TRUE(window.checkedAt().text().startsWith("Checked again at ")) << window.checkedAt().text().toStdString();
  EXPECT_TRUE(window.checkedAt().text().contains("21")) << "the time of the check";
  // On one line beside the buttons, not broken after its first words.
  window.show();
  QCoreApplication::processEvents();
  EXPECT_LT(window.checkedAt().height(), 2 * window.checkedAt().fontMetrics().lineSpacing());
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &enter);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &escape);
  EXPECT_EQ(sent, (std::map<std::string, int>{{"check", 1}, {"continue", 1}, {"dismissed", 1}}));
}

// Discovery is part of the local network: while Avahi does not run the row
// says how to start it.
TEST(PermissionWindowTest, TheLocalNetworkRowSaysWhenDiscoveryIsOff) {
  PermissionWindow window;
  WorkspaceState state;
  state.permissions.networkAccess = true;
  window.render(state);
  EXPECT_TRUE(window.networkCaption().isHidden());
  state.pairing.discoveryOff = true;
  window.render(state);
  EXPECT_FALSE(window.networkCaption().isHidden());
  EXPECT_TRUE(window.networkCaption().text().contains("sudo systemctl enable --now avahi-daemon"));
  EXPECT_EQ(window.networkStatus().text(), kReady) << "connections do not need it";
}

TEST(PermissionWindowTest, TheClosedLidRowSaysWhatItsPowerHelperLacks) {
  struct Case {
    const char* name;
    std::optional<Registration> registration;
    QString status;
    QString caption;
  };
  const Case cases[] = {
      {"not installed", Registration::notRegistered, "Not installed", "sudo scripts/run"},
      {"masked", Registration::requiresApproval, "Turned off",
       "sudo systemctl unmask com.brightwerks.Quandrel.power.service"},
      {"systemd silent", Registration::notFound, "Unknown", "systemd could not be asked"},
      {"ready", Registration::enabled, kReady, ""},
  };
  PermissionWindow window;
  window.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceState state;
    state.presence.closedLidStatus = ClosedLidKeepAwake::Status::approval;
    state.presence.closedLidRegistration = c.registration;
    window.render(state);
    EXPECT_EQ(window.closedLidStatus().text(), c.status);
    EXPECT_EQ(window.closedLidCaption().isVisible(), !c.caption.isEmpty());
    EXPECT_TRUE(window.closedLidCaption().text().contains(c.caption)) << window.closedLidCaption().text().toStdString();
  }
  WorkspaceState unsupported;
  unsupported.presence.closedLidStatus = ClosedLidKeepAwake::Status::unsupported;
  window.render(unsupported);
  EXPECT_FALSE(window.closedLidRow().isVisible()) << "no closed-lid protection here";
}

TEST(PermissionWindowTest, BluetoothShowsReadyOrWhatKeepsItFromBeingReady) {
  PermissionWindow window;
  window.show();
  WorkspaceState state;
  state.proximity.bluetoothReadiness = BluetoothReadiness::poweredOff;
  window.render(state);
  EXPECT_FALSE(window.bluetoothStatus().isVisible());
  EXPECT_TRUE(window.bluetoothReadiness().isVisible());
  state.proximity.bluetoothReadiness = BluetoothReadiness::ready;
  window.render(state);
  EXPECT_TRUE(window.bluetoothStatus().isVisible());
  EXPECT_FALSE(window.bluetoothReadiness().isVisible());
}

TEST(PermissionWindowTest, AProgramFolderNothingShowsIsNamedUntilTheNextPress) {
  PermissionWindow window;
  window.show();
  int asked = 0;
  QObject::connect(&window, &PermissionWindow::showProgramRequested, [&] { ++asked; });
  window.showProgramButton().click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(window.programNotShown().isVisible());
  window.showProgramNotShown("/home/ann/<b>.local</b>/bin");
  EXPECT_TRUE(window.programNotShown().isVisible());
  EXPECT_EQ(window.programNotShown().textFormat(), Qt::PlainText);
  EXPECT_TRUE(window.programNotShown().text().endsWith("/home/ann/<b>.local</b>/bin"));
  window.showProgramButton().click();
  EXPECT_FALSE(window.programNotShown().isVisible()) << "a new try";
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
