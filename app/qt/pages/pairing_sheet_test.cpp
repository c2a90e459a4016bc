// The add-device sheet over a recorded set of actions: its pages and modes,
// the PIN rule, the nearby list as a click and assistive technology use it,
// the typed address, and peer text shown as plain, cut text.

#include "app/qt/pages/pairing_sheet.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoreApplication>
#include <QRadioButton>
#include <QScrollBar>

#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/workspace_slices.h"
#include "engine/pairing/pairing_status.h"

namespace quandrel::testing {
namespace {

using NearbyComputer = PairingCoordinator::NearbyComputer;

const Uuid kBravo = *Uuid::fromString("11111111-2222-4333-8444-555555555555");
const Uuid kCharlie = *Uuid::fromString("22222222-3333-4444-8555-666666666666");

NearbyComputer nearbyComputer(const Uuid& id, std::string name, std::string version = "6.1") {
  NearbyComputer computer;
  computer.id = id;
  computer.name = std::move(name);
  computer.systemVersion = std::move(version);
  computer.service = {id.toString(), "_quandrel-pair._tcp", "local."};
  computer.endpoint = net::Endpoint::parse("10.0.0.2", 42471);
  computer.pairingAvailable = true;
  return computer;
}

WorkspaceViewInput inputWith(std::vector<NearbyComputer> nearby) {
  WorkspaceViewInput input;
  input.localName = "Studio";
  input.localAddresses = {"10.0.0.1", "192.168.1.9"};
  input.state.pairing.nearby = std::move(nearby);
  input.state.pairing.pin = "042137";
  return input;
}

class PairingSheetTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (sheet.isVisible()) sheet.reject();
  }
  // Presents the sheet and forgets the calls that made.
  void present(bool automatic, const WorkspaceViewInput& input) {
    sheet.present(automatic, pairingSheetInputOf(input));
    actions.take();
  }
  // A click on the list's row `row`.
  void clickRow(int row) {
    auto& list = sheet.nearbyList();
    QListWidgetItem* item = list.item(row);
    ASSERT_NE(item, nullptr);
    item->setSelected(!item->isSelected());
  }
  // Toggles the list's row `row` as assistive technology does.
  void toggleRow(int row) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&sheet.nearbyList());
    ASSERT_NE(list, nullptr);
    QAccessibleInterface* cell = nullptr;
    for (int i = 0; i < list->childCount() && !cell; ++i) {
      QAccessibleInterface* child = list->child(i);
      if (child && child->role() != QAccessible::ColumnHeader && child->tableCellInterface() &&
          child->tableCellInterface()->rowIndex() == row) {
        cell = child;
      }
    }
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->actionInterface(), nullptr);
    cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  }

  RecordedActions actions;
  QWidget parent;
  PairingSheet sheet{actions, &parent};
};

TEST_F(PairingSheetTest, ManualModeWalksFromPreparationToTheExchangeAndBack) {
  sheet.present(false, pairingSheetInputOf(inputWith({})));
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"pairingSheetShown"}));
  EXPECT_EQ(sheet.state().step, 0);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet.primaryButton().text(), "Continue");
  EXPECT_FALSE(sheet.backButton().isVisible());

  sheet.firstRolePicker().button(PairingRole::primary).click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"setPairingRole primary"})) << "no window opens on page 0";

  sheet.primaryButton().click();
  EXPECT_EQ(sheet.state().step, 1);
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"beginPairing"}));
  EXPECT_EQ(sheet.primaryButton().text(), "Pair Computer");
  EXPECT_TRUE(sheet.backButton().isVisible());
  EXPECT_TRUE(sheet.pinBox().isVisible()) << "manual mode always shows this computer's PIN";
  EXPECT_EQ(sheet.pinLabel().text(), "042137");
  EXPECT_EQ(sheet.pinLabel().accessibleName(), "0 4 2 1 3 7") << "read digit by digit";
  EXPECT_EQ(sheet.pinBox().accessibleName(), "PIN of this computer");
  EXPECT_FALSE(sheet.cancelRequestButton().isEnabled()) << "nothing to cancel";

  sheet.backButton().click();
  EXPECT_EQ(sheet.state().step, 0);
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"endPairing"}));

  sheet.closeButton().click();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"endPairing"})) << "closing ends the pairing window";
}

TEST_F(PairingSheetTest, OnlySixAsciiDigitsForAStillListedChoiceOrAUsableAddressCanBeSent) {
  auto input = inputWith({nearbyComputer(kBravo, "Bravo")});
  present(false, input);
  sheet.primaryButton().click();
  actions.take();
  EXPECT_FALSE(sheet.pinField().isVisible()) << "nothing chosen yet";
  clickRow(0);
  ASSERT_EQ(sheet.state().peer, kBravo);
  ASSERT_TRUE(sheet.pinField().isVisible());

  struct Case {
    const char* name;
    const char* pin;
    bool sendable;
  };
  const Case cases[] = {
      {"five digits", "12345", false},
      {"seven digits", "1234567", false},
      {"a letter", "12a456", false},
      {"a leading space", " 123456", false},
      {"Arabic-Indic digits", "\u0661\u0662\u0663\u0664\u0665\u0666", false},
      {"full-width digits", "\uff11\uff12\uff13\uff14\uff15\uff16", false},
      {"six ASCII digits", "123456", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet.pinField().setText(QString::fromUtf8(c.pin));
    EXPECT_EQ(sheet.primaryButton().isEnabled(), c.sendable);
    sheet.primaryButton().click();
    emit sheet.pinField().returnPressed();
    if (c.sendable) {
      EXPECT_EQ(actions.take(), (std::vector<std::string>(2, "pairWithNearby " + kBravo.toString() + " 123456")));
      EXPECT_EQ(actions.pairedNearby->endpoint, net::Endpoint::parse("10.0.0.2", 42471));
    } else {
      EXPECT_TRUE(actions.take().empty());
    }
  }

  // While an exchange runs nothing more is sent; it can be cancelled.
  input.state.pairing.busy = true;
  sheet.render(pairingSheetInputOf(input));
  EXPECT_FALSE(sheet.primaryButton().isEnabled());
  EXPECT_FALSE(sheet.nearbyList().isEnabled());
  EXPECT_TRUE(sheet.cancelRequestButton().isEnabled());
  EXPECT_FALSE(sheet.backButton().isEnabled());
  sheet.cancelRequestButton().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"cancelPairingRequest"}));
  EXPECT_EQ(sheet.pinField().text(), "123456") << "the typed PIN is kept";

  // The chosen computer leaves discovery: the PIN row goes, nothing can be sent.
  input.state.pairing.busy = false;
  input.state.pairing.nearby = {nearbyComputer(kCharlie, "Charlie")};
  sheet.render(pairingSheetInputOf(input));
  EXPECT_FALSE(sheet.pinField().isVisible());
  EXPECT_FALSE(sheet.primaryButton().isEnabled());
}

// The first-pairing page is taller than the sheet: what appears below its
// end (the PIN entry once a computer is chosen) is scrolled into view.
TEST_F(PairingSheetTest, ThePinEntryThatAppearsIsScrolledIntoView) {
  auto input = inputWith({nearbyComputer(kBravo, "Bravo")});
  input.state.pairing.status = PairingStatus::openBoth;
  present(true, input);
  ASSERT_TRUE(sheet.pinBox().isVisible());
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(sheet.scrollArea().verticalScrollBar()->value(), 0) << "the sheet opens at its top, whatever the status";
  clickRow(0);
  ASSERT_TRUE(sheet.pinField().isVisible());
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget* viewport = sheet.scrollArea().viewport();
  ASSERT_GT(sheet.scrollArea().widget()->height(), viewport->height()) << "the page is taller than the sheet";
  const auto inView = [&](QWidget& widget) {
    const QRect area(widget.mapTo(viewport, QPoint(0, 0)), widget.size());
    return ::testing::AssertionResult(viewport->rect().contains(area))
           << "it lies at " << area.y() << ".." << area.bottom() << " of a viewport " << viewport->height() << " high";
  };
  EXPECT_TRUE(inView(sheet.pinField()));

  // The exchange starts: its status appears below the field, in view too.
  sheet.pinField().setText("123456");
  sheet.primaryButton().click();
  input.state.pairing.busy = true;
  input.state.pairing.status = PairingStatus::pairing;
  sheet.render(pairingSheetInputOf(input));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(sheet.statusLine().isVisible());
  EXPECT_TRUE(inView(sheet.statusLine()));
  EXPECT_TRUE(inView(sheet.pinField()));
}

// The computer whose PIN was typed wrong did nothing in its sheet: the
// failure is scrolled into view all the same.
TEST_F(PairingSheetTest, AFailedAttemptOfTheOtherComputerIsScrolledIntoView) {
  auto input = inputWith({nearbyComputer(kBravo, "Bravo"), nearbyComputer(kCharlie, "Charlie")});
  input.state.pairing.pin = "123456";
  present(true, input);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(sheet.scrollArea().verticalScrollBar()->value(), 0);
  input.state.pairing.status = PairingStatus::authenticationFailed;
  sheet.render(pairingSheetInputOf(input));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget* viewport = sheet.scrollArea().viewport();
  ASSERT_GT(sheet.scrollArea().widget()->height(), viewport->height()) << "the page is taller than the sheet";
  ASSERT_TRUE(sheet.statusLine().isVisible());
  const QRect status(sheet.statusLine().mapTo(viewport, QPoint(0, 0)), sheet.statusLine().size());
  EXPECT_TRUE(viewport->rect().contains(status))
      << status.y() << ".." << status.bottom() << " of " << viewport->height();
}

// What answers "New PIN" (the attempts' cool-down) is shown too.
TEST_F(PairingSheetTest, TheAnswerToANewPinIsScrolledIntoView) {
  auto input = inputWith({nearbyComputer(kBravo, "Bravo"), nearbyComputer(kCharlie, "Charlie")});
  present(true, input);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  sheet.newPinButton().click();
  input.state.pairing.pin.reset();
  input.state.pairing.status = PairingStatus::rateLimited;
  sheet.render(pairingSheetInputOf(input));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget* viewport = sheet.scrollArea().viewport();
  ASSERT_GT(sheet.scrollArea().widget()->height(), viewport->height()) << "the page is taller than the sheet";
  const QRect status(sheet.statusLine().mapTo(viewport, QPoint(0, 0)), sheet.statusLine().size());
  EXPECT_TRUE(viewport->rect().contains(status))
      << status.y() << ".." << status.bottom() << " of " << viewport->height();
}

TEST_F(PairingSheetTest, ClickingOrTogglingARowChoosesItAndAgainClearsTheChoice) {
  const auto input = inputWith({nearbyComputer(kBravo, "Bravo"), nearbyComputer(kCharlie, "Charlie", "")});
  present(false, input);
  sheet.primaryButton().click();
  ASSERT_EQ(sheet.nearbyList().count(), 2);

  clickRow(1);
  EXPECT_EQ(sheet.state().peer, kCharlie);
  sheet.pinField().setText("123456");
  clickRow(0);
  EXPECT_EQ(sheet.state().peer, kBravo) << "another row moves the choice";
  EXPECT_TRUE(sheet.pinField().text().isEmpty()) << "a new choice empties the PIN";
  clickRow(0);
  EXPECT_EQ(sheet.state().peer, std::nullopt) << "the chosen row again clears the choice";
  EXPECT_FALSE(sheet.pinField().isVisible());

  toggleRow(1);
  EXPECT_EQ(sheet.state().peer, kCharlie) << "assistive technology changes the selection, not the current row";
  EXPECT_TRUE(sheet.nearbyList().item(1)->isSelected());
  EXPECT_FALSE(sheet.nearbyList().item(0)->isSelected());
  toggleRow(1);
  EXPECT_EQ(sheet.state().peer, std::nullopt);
  toggleRow(0);
  toggleRow(1);
  EXPECT_EQ(sheet.state().peer, kCharlie);
  EXPECT_EQ(sheet.nearbyList().selectedItems().size(), 1) << "one row is chosen at a time";

  // Already paired computers are not listed; none left shows the search text.
  auto paired = input;
  paired.state.workspace.peers = {TrustedPeer(kBravo, "Bravo", {1, 2, 3}, false),
                                  TrustedPeer(kCharlie, "Charlie", {1, 2, 3}, false)};
  sheet.render(pairingSheetInputOf(paired));
  EXPECT_FALSE(sheet.nearbyList().isVisible());
  EXPECT_FALSE(sheet.pinField().isVisible());
}

TEST_F(PairingSheetTest, ATypedAddressReplacesTheChoiceAndIsSentOnlyWhenUsable) {
  auto input = inputWith({nearbyComputer(kBravo, "Bravo")});
  present(false, input);
  sheet.primaryButton().click();
  clickRow(0);
  sheet.pinField().setText("123456");
  actions.take();

  sheet.addressSection().header().click();
  EXPECT_TRUE(sheet.state().showAddress);
  EXPECT_EQ(sheet.state().peer, std::nullopt) << "the address replaces the choice";
  EXPECT_TRUE(sheet.state().pin.empty());
  EXPECT_EQ(sheet.addressSection().header().accessibleDescription(), "Expanded");

  struct Case {
    const char* address;
    bool usable;
  };
  const Case cases[] = {{"010.0.0.1", false},  {"1.2.3", false},         {"8.8.8.8", false},
                        {"10.0.0.2.5", false}, {" 192.168.1.20 ", true}, {"169.254.3.4", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    sheet.addressField().setText(c.address);
    EXPECT_EQ(sheet.pinField().isVisible(), c.usable);
    sheet.pinField().setText("123456");
    EXPECT_EQ(sheet.primaryButton().isEnabled(), c.usable);
    sheet.primaryButton().click();
    if (c.usable) {
      EXPECT_EQ(actions.take(), (std::vector<std::string>{"pairWithAddress " + std::string(c.address) + " 123456"}));
    } else {
      EXPECT_TRUE(actions.take().empty()) << "refused before any connection";
    }
  }
  // Collapsing keeps the typed address for the next time.
  sheet.addressSection().header().click();
  EXPECT_FALSE(sheet.state().showAddress);
  EXPECT_EQ(sheet.state().address, "169.254.3.4");
  EXPECT_EQ(sheet.addressSection().header().accessibleDescription(), "Collapsed");
}

TEST_F(PairingSheetTest, FirstPairingModeOpensAWindowAndShowsTheCodeOnceAnUnpairedComputerIsNear) {
  auto input = inputWith({});
  input.state.pairing.pin.reset();
  sheet.present(true, pairingSheetInputOf(input));
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"pairingSheetShown", "beginPairing"}));
  EXPECT_EQ(sheet.state().step, 1);
  EXPECT_EQ(sheet.welcome().title().text(), "Welcome to Quandrel");
  EXPECT_FALSE(sheet.pinBox().isVisible());
  EXPECT_TRUE(sheet.showCodeButton().isVisible());
  EXPECT_TRUE(sheet.newPinButton().isHidden() || !sheet.pinBox().isVisible());
  EXPECT_FALSE(sheet.backButton().isVisible()) << "no preparation page to go back to";

  // A role change while idle opens a new window; while busy it does not.
  sheet.roleSection().header().click();
  sheet.expandedRolePicker().button(PairingRole::secondary).click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"setPairingRole secondary", "beginPairing"}));
  input.state.pairing.busy = true;
  input.state.pairing.role = PairingRole::secondary;
  sheet.render(pairingSheetInputOf(input));
  EXPECT_FALSE(sheet.expandedRolePicker().isEnabled());
  input.state.pairing.busy = false;
  sheet.render(pairingSheetInputOf(input));
  sheet.expandedRolePicker().button(PairingRole::equal).click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"setPairingRole equal", "beginPairing"}));

  input.state.pairing.pin = "555123";
  input.state.pairing.nearby = {nearbyComputer(kBravo, "Bravo")};
  sheet.render(pairingSheetInputOf(input));
  EXPECT_TRUE(sheet.pinBox().isVisible());
  EXPECT_EQ(sheet.welcome().title().text(), "Another computer found");
  input.state.pairing.nearby.clear();
  sheet.render(pairingSheetInputOf(input));
  EXPECT_TRUE(sheet.pinBox().isVisible()) << "once shown, the code stays";
}

TEST_F(PairingSheetTest, AskingForTheCodeShowsItWithoutANearbyComputer) {
  sheet.present(true, pairingSheetInputOf(inputWith({})));
  sheet.showCodeButton().click();
  EXPECT_TRUE(sheet.pinBox().isVisible());
  EXPECT_TRUE(sheet.state().showsCode);
  // Reopened in manual mode: page 0, nothing chosen, nothing typed.
  sheet.reject();
  present(false, inputWith({nearbyComputer(kBravo, "Bravo")}));
  EXPECT_EQ(sheet.state().step, 0);
  EXPECT_EQ(sheet.state().peer, std::nullopt);
  EXPECT_TRUE(sheet.state().pin.empty());
  EXPECT_FALSE(sheet.state().automatic);
}

TEST_F(PairingSheetTest, TheStatusLineShowsOnceAndTheConfirmationPageNotesABlock) {
  auto input = inputWith({});
  present(false, input);
  sheet.primaryButton().click();
  input.state.pairing.status = PairingStatus::chooseComputer;
  sheet.render(pairingSheetInputOf(input));
  EXPECT_FALSE(sheet.statusLine().isVisible()) << "the list's hint is not shown twice";
  input.state.pairing.status = PairingStatus::authenticationFailed;
  sheet.render(pairingSheetInputOf(input));
  EXPECT_TRUE(sheet.statusLine().isVisible());
  EXPECT_TRUE(sheet.statusLine().text().startsWith("Pairing failed."));
  EXPECT_EQ(sheet.statusLine().textFormat(), Qt::PlainText);

  sheet.showConfirmation();
  EXPECT_EQ(sheet.primaryButton().text(), "Open workspace");
  bool blockedShown = false;
  const auto blockedNote = [&] {
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
      if (label->text().startsWith("Incoming control is blocked")) return label->isVisible();
    }
    return false;
  };
  EXPECT_FALSE(blockedNote());
  input.preferences.blockIncomingControl = true;
  sheet.render(pairingSheetInputOf(input));
  blockedShown = blockedNote();
  EXPECT_TRUE(blockedShown);
  bool opened = false;
  QObject::connect(&sheet, &PairingSheet::openWorkspaceRequested, [&] { opened = true; });
  sheet.primaryButton().click();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(sheet.isVisible());
}

TEST_F(PairingSheetTest, DiscoveredNamesShowAsPlainCutText) {
  const std::string huge(10000, 'W');
  const std::string markup = "<b>Bold</b> <a href='x'>link</a> %@ %1";
  const std::string controls = std::string("Evil\nName\t\x07\xE2\x80\xAE") + "gpj.exe";
  present(false, inputWith({nearbyComputer(kBravo, huge), nearbyComputer(kCharlie, markup, "6.1 <i>x</i>"),
                            nearbyComputer(Uuid::random(), controls)}));
  sheet.primaryButton().click();
  std::vector<QString> names;
  for (auto* label : sheet.nearbyList().findChildren<PeerTextLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    names.push_back(label->fullText());
  }
  ASSERT_EQ(names.size(), 3u);
  const auto has = [&](const QString& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  EXPECT_TRUE(has(QString(128, QLatin1Char('W')) + QString::fromUtf8("\u2026"))) << "cut after 128 characters";
  EXPECT_TRUE(has(QString::fromStdString(markup))) << "markup and placeholders shown as they are";
  EXPECT_TRUE(has(QString::fromUtf8("Evil\uFFFDName\uFFFD\uFFFD\uFFFDgpj.exe"))) << "control and format characters";
  for (int row = 0; row < sheet.nearbyList().count(); ++row) {
    const QString spoken = sheet.nearbyList().item(row)->data(Qt::AccessibleTextRole).toString();
    EXPECT_LE(spoken.size(), 129);
  }
  bool versionPlain = false;
  for (QLabel* label : sheet.nearbyList().findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Linux 6.1 <i>x</i>")) versionPlain = label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(versionPlain);
}

}  // namespace
}  // namespace quandrel::testing
