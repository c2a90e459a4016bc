// The selected computer's inspector and the settings page: peer and model
// text as plain text, each control showing the model's value and acting
// through one action, the rules that make parts unusable, and the desktop
// shortcut's recorder.

#include "app/qt/pages/device_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include "app/qt/pages/recorded_actions_test_support.h"
#include "app/qt/pages/settings_page.h"
#include "app/qt/workspace_slices.h"
#include "platform/key_table.h"
#include "runtime/user_defaults.h"

namespace quandrel::testing {
namespace {

const Uuid kWatched = *Uuid::fromString("11111111-2222-4333-8444-555555555555");

struct InspectorFixture {
  RecordedActions actions;
  DevicePanel panel{actions};
  TrustedPeer peer{kWatched, "Studio", Bytes{1}, false};
  WorkspaceViewInput input;

  InspectorFixture() {
    panel.show();
    input.state.workspace.peers = {peer};
    input.localName = "Desk";
    input.placements.insert_or_assign(kWatched, DevicePlacement::right);
  }
  void render() { panel.render(devicePanelInputOf(peer, input)); }
  PeerPreferences& preferences() {
    if (!input.preferences.peers.contains(kWatched.toString()))
      input.preferences.set(input.preferences.preferences(kWatched), kWatched);
    return input.preferences.peers.at(kWatched.toString());
  }
};

TEST(DevicePanelTest, HeaderShowsPlainNamesAndItsButtonsActOnTheComputer) {
  InspectorFixture f;
  f.peer = TrustedPeer(kWatched, "<b>Studio</b> %@ %n", Bytes{1}, false);
  f.input.state.workspace.peers = {f.peer};
  f.render();
  EXPECT_EQ(f.panel.name().fullText(), "<b>Studio</b> %@ %n");
  EXPECT_EQ(f.panel.name().textFormat(), Qt::PlainText);
  EXPECT_EQ(f.panel.header().badge().status().text().text(), "Reconnecting") << "never connected";
  EXPECT_EQ(f.panel.header().badge().placement().text(), "Right");
  EXPECT_EQ(f.panel.access().header().direction().text(), "From <b>Studio</b> %@ %n to Desk");
  EXPECT_EQ(f.panel.access().controlToggle().title().text(), "Allow <b>Studio</b> %@ %n to control Desk");
  f.input.state.workspace.connected = {kWatched};
  f.render();
  EXPECT_EQ(f.panel.header().badge().status().text().text(), "Connected");

  // Renaming: the typed text, or the empty text for "Reset Name".
  f.panel.header().renameButton().click();
  ASSERT_NE(f.panel.header().renamePopup(), nullptr);
  auto* field = f.panel.header().renamePopup()->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "<b>Studio</b> %@ %n");
  field->setText("Studio 2");
  emit field->returnPressed();
  f.panel.header().renameButton().click();
  for (auto* button : f.panel.header().renamePopup()->findChildren<QPushButton*>()) {
    if (button->text() == "Reset Name") button->click();
  }
  const std::string id = kWatched.toString();
  EXPECT_EQ(f.actions.take(), (std::vector<std::string>{"renamePeer " + id + " Studio 2", "renamePeer " + id + " "}));

  // Reset asks first; forget does not, and drops the selection.
  f.panel.header().resetButton().click();
  QMessageBox* confirmation = f.panel.header().resetConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->windowTitle(), "Reset this computer\u2019s settings?");
  EXPECT_TRUE(f.actions.take().empty());
  for (auto* button : confirmation->buttons()) {
    if (button->text() == "Reset settings") button->click();
  }
  bool forgotten = false;
  QObject::connect(&f.panel, &DevicePanel::forgotten, [&] { forgotten = true; });
  f.panel.header().forgetButton().click();
  EXPECT_EQ(f.actions.take(), (std::vector<std::string>{"resetSettings " + id, "forget " + id}));
  EXPECT_TRUE(forgotten);
}

// What the computer's access record and this computer's block withhold.
TEST(DevicePanelTest, AccessRecordsAndTheBlockDisableTheirParts) {
  struct Case {
    const char* name;
    std::optional<WorkspaceAccess> access;
    bool block;
    bool note, controlGroup, screen, controlToggle;
    const char* status;
  };
  const Case cases[] = {
      {"no record yet: everything usable", std::nullopt, false, false, true, true, true, "Preparing\u2026"},
      {"control allowed, screen withheld", WorkspaceAccess(true, false), false, true, true, false, true,
       "Preparing\u2026"},
      {"control withheld", WorkspaceAccess(false, true), false, true, false, false, true, "Control unavailable"},
      {"incoming control blocked for all", std::nullopt, true, false, true, true, false, "Preparing\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InspectorFixture f;
    f.preferences().receiveInput = true;
    if (c.access) f.input.state.workspace.peerAccess.insert_or_assign(kWatched, *c.access);
    f.input.preferences.blockIncomingControl = c.block;
    f.render();
    EXPECT_EQ(f.panel.accessNote().isVisible(), c.note);
    EXPECT_EQ(f.panel.pointer().controlGroup().isEnabled(), c.controlGroup);
    EXPECT_TRUE(f.panel.pointer().edgeToggle().isEnabled()) << "the edge switch never is";
    EXPECT_TRUE(f.panel.pointer().pauseButton().isEnabled());
    EXPECT_EQ(f.panel.screen().isEnabled(), c.screen);
    EXPECT_EQ(f.panel.sharedAppsSection().isEnabled(), c.screen);
    EXPECT_EQ(f.panel.access().controlToggle().isEnabled(), c.controlToggle);
    EXPECT_TRUE(f.panel.access().controlToggle().toggle().isChecked()) << "the stored value shows";
    EXPECT_EQ(f.panel.access().blockedCaption().isVisible(), c.block);
    EXPECT_TRUE(f.panel.access().screenToggle().isEnabled());
    EXPECT_EQ(f.panel.pointer().status().text().toStdString(), c.status);
  }
  InspectorFixture f;
  f.input.state.workspace.peerAccess.insert_or_assign(kWatched, WorkspaceAccess(false, false));
  f.render();
  EXPECT_EQ(f.panel.accessNote().text(),
            "Options disabled by Studio. On Studio, select Desk and allow access. Control may also be paused or "
            "waiting for permissions.");
}

// Each switch acts through its one action and keeps showing the model's
// value: a change the model did not save shows the old value again.
TEST(DevicePanelTest, SwitchesActThroughOneActionAndShowTheModelsValue) {
  InspectorFixture f;
  f.input.state.workspace.connected = {kWatched};
  f.input.state.clipboard.connected = {kWatched};
  f.render();
  const std::string id = kWatched.toString();
  struct Case {
    SettingToggle* toggle;
    std::string action;
  };
  const Case cases[] = {
      {&f.panel.access().controlToggle(), "allowControl"},
      {&f.panel.access().screenToggle(), "allowScreen"},
      {&f.panel.pointer().edgeToggle(), "setEdgeHandoff"},
      {&f.panel.pointer().layoutToggle(), "syncKeyboardLayout"},
      {&f.panel.pointer().hideCursorToggle(), "hideCursor"},
      {&f.panel.pointer().clearFocusToggle(), "clearFocus"},
      {&f.panel.screen().lowLatencyToggle(), "setLowLatencyMode"},
      {&f.panel.clipboard().toggle(ClipboardSection::sendClipboard), "shareClipboard"},
      {&f.panel.clipboard().toggle(ClipboardSection::receiveClipboard), "acceptClipboard"},
      {&f.panel.clipboard().toggle(ClipboardSection::sendFiles), "shareFiles"},
      {&f.panel.clipboard().toggle(ClipboardSection::receiveFiles), "allowFiles"},
      {&f.panel.clipboard().pasteToggle(), "setShareOnPaste"},
  };
  f.preferences().screenHandoffMode = ScreenHandoffMode::on;
  f.preferences().sendClipboard = false;
  f.render();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    const bool before = c.toggle->toggle().isChecked();
    c.toggle->toggle().click();
    EXPECT_EQ(f.actions.take(), std::vector<std::string>{c.action + " " + id + (before ? " off" : " on")});
    f.render();
    EXPECT_EQ(c.toggle->toggle().isChecked(), before) << "not saved: the old value shows again";
  }
  f.panel.pointer().pauseButton().click();
  f.input.state.workspace.pointerRuntimeEnabled = false;
  f.render();
  EXPECT_EQ(f.panel.pointer().pauseButton().text(), "Resume Handoff");
  EXPECT_EQ(f.panel.pointer().status().text(), "Paused");
  f.panel.pointer().pauseButton().click();
  f.panel.screen().qualityPicker().setCurrentIndex(2);
  emit f.panel.screen().qualityPicker().activated(2);
  EXPECT_EQ(f.actions.take(),
            (std::vector<std::string>{"setPointerPaused on", "setPointerPaused off", "setScreenQuality " + id + " 2"}));
  f.render();
  EXPECT_EQ(f.panel.screen().qualityPicker().currentText(), "Balanced") << "unsaved: the stored quality shows";
  EXPECT_EQ(f.panel.screen().qualityHelp().help(), "Sharp and responsive");
}

TEST(DevicePanelTest, KeepAwakeFollowsConnectionClaimsAndConfirmations) {
  struct Case {
    const char* name;
    bool connected;
    KeepAwakeSwitch value;
    bool confirmed;
    bool stateKnown;
    ScreenHandoffMode mode;
    const char* caption;
    bool automaticCaption;
  };
  const Case cases[] = {
      {"disconnected",
       false,
       {true, false, false},
       false,
       true,
       ScreenHandoffMode::on,
       "Waiting for confirmation\u2026",
       false},
      {"confirmed", true, {true, true, false}, true, true, ScreenHandoffMode::on, "Active on this computer", false},
      {"no state from the computer",
       true,
       {true, true, false},
       false,
       false,
       ScreenHandoffMode::on,
       "Waiting for confirmation\u2026",
       false},
      {"not confirmed, nothing pending",
       true,
       {true, true, false},
       false,
       true,
       ScreenHandoffMode::on,
       "Enabled, but the system has not confirmed Keep Awake.",
       false},
      {"a change pending",
       true,
       {true, false, true},
       false,
       true,
       ScreenHandoffMode::on,
       "Waiting for confirmation\u2026",
       false},
      {"held by a closed-lid mode",
       true,
       {true, false, false},
       true,
       true,
       ScreenHandoffMode::whenLidClosed,
       "Active on this computer",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InspectorFixture f;
    if (c.connected) f.input.state.workspace.connected = {kWatched};
    f.input.keepAwake[kWatched] = c.value;
    if (c.confirmed) f.input.state.presence.awakeConfirmed = {kWatched};
    if (c.stateKnown)
      f.input.state.presence.peerAwakeStates.insert_or_assign(kWatched, KeepAwakeState(true, Uuid::random(), true));
    f.preferences().screenHandoffMode = c.mode;
    f.render();
    EXPECT_EQ(f.panel.keepAwakeSwitch().isChecked(), c.value.on);
    EXPECT_EQ(f.panel.pointer().keepAwakeToggle().isEnabled(), c.value.enabled);
    EXPECT_EQ(f.panel.pointer().keepAwakeStatus().text().toStdString(), c.caption);
    EXPECT_EQ(f.panel.pointer().automaticCaption().isVisible(), c.automaticCaption);
  }
}

TEST(DevicePanelTest, RemoteScreenFollowsTheModeAndTheComputersReport) {
  InspectorFixture f;
  f.input.state.workspace.connected = {kWatched};
  f.render();
  EXPECT_EQ(f.panel.screen().modePicker().currentText(), "Off");
  EXPECT_FALSE(f.panel.screen().environmentCaption().isVisible());
  EXPECT_FALSE(f.panel.screen().lowLatencyToggle().isEnabled()) << "nothing to prepare while off";
  EXPECT_TRUE(f.panel.screen().lowLatencyToggle().toggle().isChecked()) << "the stored value shows";
  EXPECT_FALSE(f.panel.screen().approvalCaption().isVisible());

  f.preferences().screenHandoffMode = ScreenHandoffMode::whenLidClosed;
  f.render();
  EXPECT_EQ(f.panel.screen().environmentCaption().text(),
            "Screen state unavailable. Update and connect both computers, or select On.");
  EXPECT_FALSE(f.panel.screen().proximityBlock().isVisible());

  ScreenEnvironment environment(ScreenEnvironment::Lid::notPresent, false);
  environment.closedLidProtectionStatus = "approval";
  f.input.state.presence.peerScreenEnvironment[kWatched] = environment;
  f.preferences().screenHandoffMode = ScreenHandoffMode::off;
  f.render();
  EXPECT_EQ(f.panel.screen().modePicker().itemText(3), "When display disconnected");
  EXPECT_EQ(f.panel.screen().modePicker().itemText(4), "When away or display disconnected");
  EXPECT_TRUE(f.panel.screen().approvalCaption().isVisible()) << "whatever the mode";

  f.panel.screen().modePicker().setCurrentIndex(1);
  emit f.panel.screen().modePicker().activated(1);
  EXPECT_EQ(f.actions.take(), std::vector<std::string>{"setScreenHandoffMode " + kWatched.toString() + " 1"});
}

TEST(DevicePanelTest, ClipboardAndFilesFollowWhatTheOtherComputerAllows) {
  InspectorFixture f;
  f.input.state.workspace.connected = {kWatched};
  f.render();
  ClipboardSection& clipboard = f.panel.clipboard();
  for (int direction = 0; direction < ClipboardSection::directionCount; ++direction) {
    EXPECT_TRUE(clipboard.toggle(ClipboardSection::Direction(direction)).isEnabled());
    EXPECT_FALSE(clipboard.notice(ClipboardSection::Direction(direction)).isVisible());
  }
  EXPECT_TRUE(clipboard.toggle(ClipboardSection::sendFiles).toggle().isChecked()) << "absent counts as on";
  EXPECT_FALSE(clipboard.shareCurrentButton().isEnabled()) << "the clipboard lane is down";
  EXPECT_FALSE(clipboard.copyFilesButton().isEnabled()) << "the file lane is down";

  f.input.state.files.connected = {kWatched};
  f.input.state.clipboard.connected = {kWatched};
  f.preferences().sendClipboard = true;
  f.preferences().shareOnPaste = false;
  f.render();
  EXPECT_TRUE(clipboard.copyFilesButton().isEnabled());
  EXPECT_TRUE(clipboard.shareCurrentButton().isEnabled());
  EXPECT_TRUE(clipboard.pasteToggle().toggle().isChecked()) << "always on while sending";
  EXPECT_FALSE(clipboard.pasteToggle().isEnabled());
  clipboard.shareCurrentButton().click();
  clipboard.copyFilesButton().click();
  const std::string id = kWatched.toString();
  EXPECT_EQ(f.actions.take(), (std::vector<std::string>{"sendCurrentClipboard " + id, "chooseFiles " + id}));

  WorkspaceAccess access(true, true);
  access.receivesClipboard = false;
  access.sendsFiles = false;
  f.input.state.workspace.peerAccess.insert_or_assign(kWatched, access);
  f.input.peerNames[kWatched] = "Atelier";
  f.render();
  EXPECT_FALSE(clipboard.toggle(ClipboardSection::sendClipboard).isEnabled());
  EXPECT_TRUE(clipboard.toggle(ClipboardSection::sendClipboard).toggle().isChecked()) << "its stored value";
  EXPECT_EQ(clipboard.notice(ClipboardSection::sendClipboard).text(),
            "Clipboard receiving is off on Atelier. Enable it there to send.");
  EXPECT_FALSE(clipboard.shareCurrentButton().isEnabled());
  EXPECT_TRUE(clipboard.toggle(ClipboardSection::receiveFiles).isEnabled()) << "dimmed, still switchable";
  EXPECT_EQ(clipboard.toggle(ClipboardSection::receiveFiles).title().foregroundRole(), QPalette::PlaceholderText);
  EXPECT_TRUE(clipboard.notice(ClipboardSection::receiveFiles).isVisible());

  f.preferences().sendClipboard = false;
  f.render();
  EXPECT_FALSE(clipboard.pasteToggle().toggle().isChecked()) << "its own stored value again";
  EXPECT_TRUE(clipboard.pasteToggle().isEnabled());
}

TEST(DevicePanelTest, ConnectionShowsWhileDisconnectedAndTakesOnlyAnIPv4Address) {
  InspectorFixture f;
  f.input.state.workspace.connectionIssues = {kWatched};
  f.render();
  ConnectionSection& connection = f.panel.connection();
  EXPECT_TRUE(connection.isVisible());
  EXPECT_TRUE(connection.issue().isVisible());
  for (const char* text : {"", "studio.local", "10.0.0", "10.0.0.1; reboot"}) {
    connection.address().setText(text);
    EXPECT_FALSE(connection.connectButton().isEnabled()) << text;
  }
  connection.address().setText("192.168.1.20");
  ASSERT_TRUE(connection.connectButton().isEnabled());
  connection.connectButton().click();
  EXPECT_EQ(f.actions.take(), std::vector<std::string>{"connectToAddress " + kWatched.toString() + " 192.168.1.20"});
  f.input.state.workspace.connected = {kWatched};
  f.render();
  EXPECT_FALSE(connection.isVisible());
  EXPECT_EQ(connection.address().text(), "192.168.1.20") << "the typed address stays";
}

// The computer's "Shared Apps" block shows while its application link is up
// and asks again through one action.
TEST(DevicePanelTest, SharedAppsShowWhileTheApplicationLinkIsUp) {
  InspectorFixture f;
  f.input.state.workspace.connected = {kWatched};
  f.input.sharedApps[kWatched] = {
      .apps = {{.name = "Editor", .bundle = "org.example.Editor"},
               {.name = "<b>Terminal</b>", .bundle = "org.example.Terminal", .remembered = true}},
      .status = AppsStatus::none};
  f.render();
  ASSERT_TRUE(f.panel.sharedApps().isVisible());
  const auto lines = f.panel.sharedApps().applicationLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->text(), "<b>Terminal</b>");
  f.panel.sharedApps().refreshButton().click();
  lines[0]->click();
  lines[1]->click();
  f.panel.sharedApps().excludeChildWindows().toggle().click();
  const std::string peer = kWatched.toString();
  EXPECT_EQ(f.actions.take(),
            (std::vector<std::string>{"browseApps " + peer, "openSharedApp " + peer + " org.example.Editor",
                                      "forgetSharedApp " + peer + " org.example.Terminal",
                                      "excludeChildWindows " + peer + " on"}));
  f.input.sharedApps.clear();
  f.render();
  EXPECT_FALSE(f.panel.sharedApps().isVisible());
}

// --- the desktop shortcut ---

std::uint32_t xKeyOf(std::uint16_t virtualKey) { return *platform::xKeycodeFor(virtualKey); }

void sendKey(QWidget& to, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, std::uint16_t virtualKey,
             bool repeat = false) {
  QKeyEvent event(type, key, modifiers, xKeyOf(virtualKey), 0, 0, {}, repeat);
  QApplication::sendEvent(&to, &event);
}

constexpr std::uint16_t kVirtualK = 40;
constexpr std::uint16_t kVirtualJ = 38;
constexpr std::uint16_t kVirtualEscape = 53;

TEST(DesktopShortcutTest, ChordsComeFromXKeyCodesWithPcModifierNames) {
  const auto chord = recordedChord(xKeyOf(kVirtualK), Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
  ASSERT_TRUE(chord);
  EXPECT_EQ(chord->key, kVirtualK);
  EXPECT_EQ(chord->flags, DesktopShortcut::kCommand | DesktopShortcut::kOption);
  EXPECT_EQ(chord->label, "K");
  EXPECT_EQ(chord->displayName(), "Alt+Ctrl+K");
  const auto super = recordedChord(xKeyOf(122), Qt::MetaModifier | Qt::KeypadModifier, Qt::Key_F1);
  ASSERT_TRUE(super);
  EXPECT_EQ(super->flags, DesktopShortcut::kControl) << "only Shift, Ctrl, Alt and Super count";
  EXPECT_EQ(super->label, "F1");
  EXPECT_FALSE(recordedChord(0, Qt::ControlModifier, Qt::Key_K)) << "no X key code";
  EXPECT_FALSE(recordedChord(xKeyOf(kVirtualK), Qt::ShiftModifier, Qt::Key_K)->isValid());
}

TEST(DesktopShortcutTest, RecorderTakesTheChordOnReleaseAndIgnoresEverythingElse) {
  RecordedActions actions;
  DesktopShortcutRow row;
  row.show();
  std::vector<std::string> events;
  QObject::connect(&row, &DesktopShortcutRow::recording,
                   [&](bool on) { events.push_back(on ? "recording" : "recorded"); });
  QObject::connect(&row, &DesktopShortcutRow::save, [&](const std::optional<DesktopShortcut>& shortcut) {
    events.push_back(shortcut ? "save " + shortcut->displayName() : "clear");
  });
  EXPECT_EQ(row.recordButton().text(), "Record shortcut\u2026");
  EXPECT_FALSE(row.clearButton().isVisible());
  row.recordButton().click();
  DesktopShortcutRecorder* recorder = row.recorder();
  ASSERT_NE(recorder, nullptr);

  sendKey(*recorder, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 55);
  EXPECT_FALSE(recorder->invalid()) << "a modifier alone is no press";
  sendKey(*recorder, QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, kVirtualK);
  EXPECT_TRUE(recorder->invalid()) << "Shift alone makes no chord";
  EXPECT_FALSE(recorder->invalidLine().isHidden());
  sendKey(*recorder, QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, kVirtualK);
  ASSERT_TRUE(recorder->pending());
  EXPECT_FALSE(recorder->invalid());
  EXPECT_EQ(recorder->pendingLine().text(), "Shift+Ctrl+K");
  sendKey(*recorder, QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, kVirtualK, true);
  sendKey(*recorder, QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier, kVirtualJ);
  sendKey(*recorder, QEvent::KeyRelease, Qt::Key_J, Qt::ControlModifier, kVirtualJ);
  EXPECT_FALSE(recorder->finishedRecording()) << "other keys change nothing while a chord waits";
  sendKey(*recorder, QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier, kVirtualK);
  EXPECT_EQ(events, (std::vector<std::string>{"recording", "recorded", "save Shift+Ctrl+K"}));
  EXPECT_EQ(row.recorder(), nullptr);

  row.render(DesktopShortcut{kVirtualK, DesktopShortcut::kCommand, "K"}, QStringLiteral("Shortcut unavailable."));
  EXPECT_EQ(row.recordButton().text(), "Ctrl+K");
  EXPECT_FALSE(row.errorLine().isHidden());
  events.clear();
  row.clearButton().click();
  // Escape cancels whatever is held with it.
  row.recordButton().click();
  sendKey(*row.recorder(), QEvent::KeyPress, Qt::Key_Escape, Qt::ControlModifier, kVirtualEscape);
  EXPECT_EQ(events, (std::vector<std::string>{"clear", "recording", "recorded"}));
}

TEST(SettingsPageTest, StartAtLoginShowsTheModelsValueAndModelTextIsPlain) {
  RecordedActions actions;
  SettingsPage page(actions, AppLocalization::shared(), UserDefaults::standard());
  WorkspaceViewInput input;
  input.state.login.enabled = true;
  input.state.login.status = LoginStatus::requiresApproval;
  input.state.pointer.status = UserText<PointerStatus>(PointerStatus::crossingActive, {"<i>peer said</i> %s"});
  input.startAtLoginAvailable = true;
  page.render(settingsPageInputOf(input));
  QCheckBox& toggle = page.startAtLogin().toggle();
  EXPECT_EQ(page.startAtLogin().title().text(), "Start at login");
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
  page.render(settingsPageInputOf(input));
  EXPECT_FALSE(page.startAtLogin().isEnabled()) << "only where the program is installed";
}

}  // namespace
}  // namespace quandrel::testing
