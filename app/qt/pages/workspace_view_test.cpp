// The workspace window over a recorded set of actions: its sections, the
// first-pairing flow, a finished pairing, the alert, Escape, and the
// workspace page's selection panel.

#include "app/qt/pages/workspace_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <algorithm>
#include <map>
#include <set>

#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/scroll_area_accessibility.h"
#include "app/qt/workspace_main_window.h"
#include "app/qt/workspace_slices.h"
#include "runtime/user_defaults.h"

namespace quandrel::testing {
namespace {

const Uuid kPeerB = *Uuid::fromString("33333333-2222-4333-8444-555555555555");
// The smallest arrangement grid's cells of this computer and of the cell to
// its right.
constexpr std::size_t kThisComputerCell = 7;
constexpr std::size_t kBravoCell = 8;

void settleView() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

WorkspaceViewInput baseInput() {
  WorkspaceViewInput input;
  input.localName = "Studio";
  input.savedSection = "Workspace";
  input.state.workspace.listening = true;
  input.localAddresses = {"10.0.0.1"};
  return input;
}

TrustedPeer peerB() { return TrustedPeer(kPeerB, "Bravo", {1, 2, 3}, false); }

// A screen reader on the window, as the desktop's accessibility bridge
// serves one: told of every change, it reads the element that changed; it
// keeps every element it has read and how many children each had, and
// reads them all again later by those counts (a reader holds what it has
// seen between its questions, across renders, and asks for each child in
// turn after it asked for their number). It reads the scroll areas'
// elements the program gives them.
class ScreenReader {
public:
  ScreenReader() {
    ScrollAreaAccessibility::install();
    reader_ = this;
    previous_ = QAccessible::installUpdateHandler(&ScreenReader::told);
    wasActive_ = QAccessible::isActive();
    QAccessible::setActive(true);
  }
  ~ScreenReader() {
    QAccessible::setActive(wasActive_);
    QAccessible::installUpdateHandler(previous_);
    reader_ = nullptr;
  }
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Reads every element read before that still exists, by the counts it
  // holds, then the whole tree under `window`.
  void readAll(QWidget& window) {
    const auto known = counts_;
    for (const auto& [id, count] : known) read(QAccessible::accessibleInterface(id), kDeepest - 1);
    settleView();
    read(QAccessible::queryAccessibleInterface(&window), 0);
  }
  // The names read so far, for a check that the tree was read at all.
  const std::set<QString>& names() const { return names_; }

private:
  static constexpr int kDeepest = 40;

  static void told(QAccessibleEvent* event) {
    if (!reader_ || event->type() == QAccessible::ObjectDestroyed) return;
    reader_->read(event->accessibleInterface(), kDeepest - 1);
  }
  // What a reader asks of an element: its name, role, state and place, its
  // parent, then each child, as many as it counted before or counts now.
  void read(QAccessibleInterface* element, int depth) {
    if (!element || !element->isValid()) return;
    names_.insert(element->text(QAccessible::Name));
    (void)element->text(QAccessible::Description);
    (void)element->role();
    (void)element->state();
    (void)element->rect();
    if (QAccessibleInterface* parent = element->parent()) (void)parent->text(QAccessible::Name);
    int& held = counts_[QAccessible::uniqueId(element)];
    const int counted = std::max(held, element->childCount());
    held = element->childCount();
    for (int i = 0; i < counted && depth < kDeepest; ++i) read(element->child(i), depth + 1);
  }

  static inline ScreenReader* reader_ = nullptr;
  QAccessible::UpdateHandler previous_ = nullptr;
  bool wasActive_ = false;
  std::map<QAccessible::Id, int> counts_;
  std::set<QString> names_;
};

class WorkspaceViewTest : public ::testing::Test {
protected:
  void TearDown() override {
    if (window.view().sheet().isVisible()) window.view().sheet().reject();
    window.hide();
  }
  // The window shown with `input`, and the calls that made forgotten.
  void show(const WorkspaceViewInput& input) {
    window.render(workspaceWindowInputOf(input));
    window.show();
    settleView();
    actions.take();
  }
  // A shown label with `text` (with `prefix`: whose text starts with it).
  bool labelShown(const QString& text, bool prefix = false) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
      const bool matches = prefix ? label->text().startsWith(text) : label->text() == text;
      if (matches && label->isVisible()) return true;
    }
    return false;
  }
  void screenshot(QWidget& widget, const char* name) {
    if (const char* folder = getenv("QUANDREL_SCREENSHOTS")) {
      settleView();
      widget.grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
    }
  }

  RecordedActions actions;
  WorkspaceMainWindow window{actions, AppLocalization::shared(), UserDefaults::standard()};
  WorkspaceView& view = window.view();
};

TEST_F(WorkspaceViewTest, TheWindowIsTheWorkspacesSizeAndEscapeClosesItUnlessASheetOrModalIsInFront) {
  EXPECT_EQ(window.windowTitle(), "Quandrel");
  EXPECT_EQ(window.size(), WorkspaceMainWindow::kSize);
  EXPECT_EQ(window.minimumSize(), QSize(900, 650));
  show(baseInput());
  view.startPairing();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &escape);
  EXPECT_TRUE(window.isVisible()) << "a sheet is in front";
  view.sheet().reject();

  {
    QDialog modal;
    modal.setModal(true);
    modal.open();
    settleView();
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_TRUE(window.isVisible()) << "a modal window is in front";
    modal.reject();
  }
  settleView();
  QCoreApplication::sendEvent(&window, &escape);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(WorkspaceViewTest, TheSectionARelaunchCarriedOpensAndAChangeIsKeptForTheNext) {
  auto input = baseInput();
  input.savedSection = "Settings";
  show(input);
  EXPECT_EQ(view.state().section, WorkspaceSection::settings);
  EXPECT_TRUE(view.settingsPage().isVisible());
  view.sidebar().sectionButton(WorkspaceSection::workspace).click();
  EXPECT_EQ(view.state().section, WorkspaceSection::workspace);
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"sectionShown Workspace"}));
  EXPECT_TRUE(view.workspacePage().isVisible());
  input.savedSection = "workspace-unknown";
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.state().section, WorkspaceSection::workspace) << "only the first showing reads it";

  WorkspaceMainWindow other(actions, AppLocalization::shared(), UserDefaults::standard());
  input.savedSection = "No such section";
  other.render(workspaceWindowInputOf(input));
  other.show();
  EXPECT_EQ(other.view().state().section, WorkspaceSection::workspace);
}

TEST_F(WorkspaceViewTest, TheModelsFirstPairingRequestOpensTheSheetOnceAndWaitsWhileItIsOpen) {
  auto input = baseInput();
  input.state.pairing.firstPairingRequested = true;
  input.savedSection = "Settings";
  window.render(workspaceWindowInputOf(input));
  window.show();
  settleView();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"firstPairingOpened", "pairingSheetShown", "beginPairing"}));
  EXPECT_TRUE(view.sheet().isVisible());
  EXPECT_TRUE(view.sheet().state().automatic);
  EXPECT_EQ(view.state().section, WorkspaceSection::workspace) << "the flow opens on the workspace";
  screenshot(view.sheet(), "sheet-first-pairing-welcome");

  // The model takes the request back, then asks again while the sheet is open.
  input.state.pairing.firstPairingRequested = false;
  view.render(workspaceWindowInputOf(input));
  input.state.pairing.firstPairingRequested = true;
  view.render(workspaceWindowInputOf(input));
  EXPECT_TRUE(actions.take().empty()) << "the request waits";
  view.sheet().reject();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"endPairing"}));
  EXPECT_FALSE(view.state().importing);
  EXPECT_FALSE(view.sheet().state().automatic) << "closing leaves first-pairing mode";
  view.render(workspaceWindowInputOf(input));
  EXPECT_FALSE(view.sheet().isVisible()) << "taken up at the next change of the request only";

  // "Start Pairing" drops the request and opens the sheet in manual mode.
  view.workspacePage().startPairingButton().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"dismissFirstPairing", "pairingSheetShown"}));
  EXPECT_FALSE(view.sheet().state().automatic);
  EXPECT_EQ(view.sheet().state().step, 0);
  screenshot(view.sheet(), "sheet-preparation");
}

TEST_F(WorkspaceViewTest, AFinishedPairingShowsTheConfirmationAndSelectsTheNewComputer) {
  auto input = baseInput();
  show(input);
  view.startPairing();
  view.sheet().primaryButton().click();
  PairingCoordinator::NearbyComputer nearby;
  nearby.id = kPeerB;
  nearby.name = "Bravo";
  nearby.systemVersion = "6.1";
  input.state.pairing.nearby = {nearby};
  input.state.pairing.pin = "042137";
  view.render(workspaceWindowInputOf(input));
  screenshot(view.sheet(), "sheet-exchange");
  input.state.pairing.finished = true;
  input.state.pairing.pairedComputer = kPeerB;
  input.state.workspace.peers = {peerB()};
  input.state.workspace.connected = {kPeerB};
  input.peerNames[kPeerB] = "Bravo";
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.sheet().state().step, 2);
  EXPECT_EQ(view.state().selectedPeer, kPeerB);
  EXPECT_FALSE(view.state().selectedThisComputer);
  screenshot(view.sheet(), "sheet-connected");
  actions.take();
  view.sheet().primaryButton().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"endPairing"}));
  EXPECT_FALSE(view.sheet().isVisible());
  EXPECT_TRUE(view.workspacePage().devicePanel().isVisible()) << "the new computer's panel";
  EXPECT_EQ(view.workspacePage().devicePanel().name().fullText(), "Bravo");
  screenshot(window, "window-workspace-selected");

  // The finish turning false changes nothing.
  input.state.pairing.finished = false;
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.state().selectedPeer, kPeerB);
}

TEST_F(WorkspaceViewTest, TheModelsErrorShowsOneAlertAndDismissingItClearsTheError) {
  auto input = baseInput();
  show(input);
  input.state.error = WorkspaceAlert(UserText<SettingsAlert>(SettingsAlert::notSaved));
  view.render(workspaceWindowInputOf(input));
  ASSERT_NE(view.alert(), nullptr);
  EXPECT_EQ(view.alert()->windowTitle(), "Quandrel");
  EXPECT_EQ(view.alert()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(view.alert()->text().isEmpty());
  QMessageBox* shown = view.alert();
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.alert(), shown) << "one alert per error";
  shown->button(QMessageBox::Ok) ? shown->button(QMessageBox::Ok)->click() : shown->buttons().front()->click();
  settleView();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"clearError"}));
  EXPECT_EQ(view.alert(), nullptr);
  input.state.error.reset();
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.alert(), nullptr);
}

TEST_F(WorkspaceViewTest, TheSelectionPanelShowsTheComputerThisComputerOrAPlaceholder) {
  auto input = baseInput();
  show(input);
  WorkspacePage& page = view.workspacePage();
  EXPECT_TRUE(labelShown("Start pairing to build your workspace."));
  EXPECT_TRUE(view.sidebar().runningState().text() == "Quandrel is active");
  screenshot(window, "window-workspace-empty");

  input.state.workspace.peers = {peerB()};
  input.peerNames[kPeerB] = "Bravo";
  view.render(workspaceWindowInputOf(input));
  EXPECT_TRUE(labelShown("Select a computer to see its connection and sharing options."));
  // The arrangement: this computer in the middle, Bravo to its right.
  ArrangementView& arrangement = page.arrangementEditor().view();
  EXPECT_EQ(arrangement.cellLabel(kBravoCell), "Bravo, Right, Offline");

  arrangement.selectCell(kThisComputerCell);
  EXPECT_TRUE(view.state().selectedThisComputer);
  EXPECT_TRUE(page.thisComputerBox().isVisible());
  EXPECT_EQ(page.thisComputerBox().name().fullText(), "Studio");
  EXPECT_TRUE(page.thisComputerBox().focusToggle().toggle().isChecked()) << "separate focus is on when unset";
  EXPECT_FALSE(page.thisComputerBox().blockToggle().toggle().isChecked()) << "the block is off when unset";
  EXPECT_FALSE(page.thisComputerBox().closedLidBox().isVisible()) << "no computer views this screen";
  screenshot(window, "window-this-computer");

  page.thisComputerBox().blockToggle().toggle().click();
  page.thisComputerBox().keepAwakeToggle().toggle().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"setBlocksIncomingControl on", "setLocalKeepAwake on"}));
  EXPECT_FALSE(page.thisComputerBox().blockToggle().toggle().isChecked()) << "the switch shows the model's value";

  arrangement.selectCell(kBravoCell);
  EXPECT_EQ(view.state().selectedPeer, kPeerB);
  EXPECT_FALSE(view.state().selectedThisComputer);
  EXPECT_TRUE(page.devicePanel().isVisible());
  EXPECT_FALSE(page.devicePanel().sendKeyboardButton().isVisible()) << "not connected";
  input.state.workspace.connected = {kPeerB};
  input.keepAwake[kPeerB] = {true, true};
  view.render(workspaceWindowInputOf(input));
  EXPECT_TRUE(page.devicePanel().sendKeyboardButton().isVisible());
  EXPECT_TRUE(page.devicePanel().keepAwakeSwitch().isChecked());
  page.devicePanel().sendKeyboardButton().click();
  page.devicePanel().keepAwakeSwitch().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"sendKeyboard " + kPeerB.toString(),
                                                      "setRemoteKeepAwake " + kPeerB.toString() + " off"}));

  // A selection naming no paired computer falls through and is kept.
  input.state.workspace.peers.clear();
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.state().selectedPeer, kPeerB);
  EXPECT_FALSE(page.devicePanel().isVisible());
  EXPECT_TRUE(labelShown("Start pairing to build your workspace."));

  input.state.workspace.listening = false;
  view.render(workspaceWindowInputOf(input));
  EXPECT_EQ(view.sidebar().runningState().text(), "Quandrel is paused");
}

TEST_F(WorkspaceViewTest, ThisComputersBoxFollowsKeepAwakeAndClosedLidProtection) {
  auto input = baseInput();
  show(input);
  view.workspacePage().arrangementEditor().view().selectCell(kThisComputerCell);
  ThisComputerBox& box = view.workspacePage().thisComputerBox();
  input.state.presence.keepAwakeEnabled = true;
  input.state.presence.keepAwakeActive = false;
  input.automaticLidClaims = {kPeerB};
  input.state.presence.closedLidStatus = ClosedLidKeepAwake::Status::approval;
  view.render(workspaceWindowInputOf(input));
  EXPECT_FALSE(box.keepAwakeToggle().isEnabled()) << "closed-lid sharing holds it";
  EXPECT_TRUE(labelShown("Automatically enabled for closed-lid screen sharing."));
  EXPECT_TRUE(labelShown("Enabled, but the system has not confirmed Keep Awake."));
  EXPECT_TRUE(box.closedLidBox().isVisible());
  input.state.presence.closedLidRegistration = ClosedLidKeepAwake::Registration::notRegistered;
  view.render(workspaceWindowInputOf(input));
  EXPECT_TRUE(labelShown("The power helper is not installed.", true)) << "what the helper lacks";
  screenshot(window, "window-this-computer-closed-lid");

  input.state.presence.closedLidStatus = ClosedLidKeepAwake::Status::active;
  input.state.presence.keepAwakeActive = true;
  view.render(workspaceWindowInputOf(input));
  EXPECT_FALSE(labelShown("The power helper is not installed.", true)) << "only while it lacks something";
  EXPECT_TRUE(labelShown("Active on this computer"));

  // Rename: Save sends the typed name, Reset Name the empty one.
  box.renameButton().click();
  ASSERT_NE(box.renameField(), nullptr);
  box.renameField()->setText("Desk");
  emit box.renameField()->returnPressed();
  box.renameButton().click();
  for (auto* button : box.renamePopup()->findChildren<QPushButton*>()) {
    if (button->text() == "Reset Name") button->click();
  }
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"renameLocal Desk", "renameLocal "}));
}

TEST_F(WorkspaceViewTest, TheSettingsPageOffersPairingAndShowsTheStatusLines) {
  auto input = baseInput();
  input.savedSection = "Settings";
  show(input);
  screenshot(window, "window-settings");
  view.settingsPage().startPairingButton().click();
  EXPECT_EQ(actions.take(), (std::vector<std::string>{"dismissFirstPairing", "pairingSheetShown"}));
  EXPECT_TRUE(view.sheet().isVisible());
  EXPECT_FALSE(view.sheet().state().automatic);
}

// What the person does in the first pairing and after it, with a screen
// reader reading the window after every step: an element it holds from
// before a render or a change of page is read safely (the workspace page's
// scroll bar goes when the settings page replaces it), and every render's
// rows are read from what that render handed out.
TEST_F(WorkspaceViewTest, AScreenReaderReadsTheWindowThroughPairingSelectionAndSettings) {
  ScreenReader reader;
  auto input = baseInput();
  show(input);
  reader.readAll(window);
  view.startPairing();
  view.sheet().primaryButton().click();
  PairingCoordinator::NearbyComputer nearby;
  nearby.id = kPeerB;
  nearby.name = "Bravo";
  input.state.pairing.nearby = {nearby};
  input.state.pairing.pin = "042137";
  view.render(workspaceWindowInputOf(input));
  reader.readAll(view.sheet());
  input.state.pairing.finished = true;
  input.state.pairing.pairedComputer = kPeerB;
  input.state.workspace.peers = {peerB()};
  input.state.workspace.connected = {kPeerB};
  input.peerNames[kPeerB] = "Bravo";
  input.keepAwake[kPeerB] = {true, true};
  view.render(workspaceWindowInputOf(input));
  reader.readAll(view.sheet());
  view.sheet().primaryButton().click();
  reader.readAll(window);

  // Each render replaces what the last one handed out, the rows of the
  // settings page's lists included.
  for (int round = 0; round < 3; ++round) {
    input.state.diagnostics.enabled = round != 1;
    input.state.workspace.connected = round == 2 ? PeerSet{} : PeerSet{kPeerB};
    input.peerNames[kPeerB] = "Bravo " + std::to_string(round);
    input.sharedApps[kPeerB] = {.apps = {{.name = "Editor " + std::to_string(round), .bundle = "editor"}},
                                .viewConnected = true};
    view.render(workspaceWindowInputOf(input));
    reader.readAll(window);
    view.sidebar().sectionButton(round % 2 ? WorkspaceSection::workspace : WorkspaceSection::settings).click();
    reader.readAll(window);
    view.workspacePage().arrangementEditor().view().selectCell(round == 1 ? kThisComputerCell : kBravoCell);
    reader.readAll(window);
  }
  input.state.workspace.peers.clear();
  view.render(workspaceWindowInputOf(input));
  reader.readAll(window);
  view.settingsPage().startPairingButton().click();
  reader.readAll(view.sheet());
  EXPECT_TRUE(reader.names().contains("Settings")) << "the reader read the window";
}

}  // namespace
}  // namespace quandrel::testing
