#include "app/qt/pages/pointer_section.h"

#include <QHBoxLayout>

#include "app/qt/pages/page_text.h"
#include "engine/presence/automatic_screen_action.h"

namespace quandrel {

namespace {

constexpr std::string_view kPointerComment = "Pointer and keyboard";
constexpr TextKey kPointerTitle = "Pointer & keyboard";
constexpr TextKey kPointerControlUnavailable = "Control unavailable";
constexpr TextKey kPointerReady = "Ready";
constexpr TextKey kPointerPreparing = "Preparing\u2026";
constexpr TextKey kPointerPaused = "Paused";
constexpr TextKey kPointerPauseHandoff = "Pause Handoff";
constexpr TextKey kPointerResumeHandoff = "Resume Handoff";
constexpr TextKey kPointerPauseHelp =
    "Pause all pointer and keyboard control, including desktop shortcuts. To disable only screen-edge switching, use "
    "Switch by moving the cursor.";
constexpr TextKey kPointerSendKeyboard = "Send Keyboard";
constexpr TextKey kPointerSendKeyboardHelp =
    "Type on the other computer with this keyboard for up to 30 seconds. Press Ctrl+Alt+Super+Escape to stop.";
constexpr TextKey kPointerEdgeTitle = "Switch by moving the cursor";
constexpr TextKey kPointerEdgeHelp =
    "Switch to this computer by moving the cursor across the screen edge. Turn off to use only the desktop shortcut. "
    "Returning to this computer and incoming control are unchanged.";
constexpr TextKey kPointerLayoutTitle = "Sync keyboard layout";
constexpr TextKey kPointerLayoutHelp =
    "Sync the keyboard language using layouts already enabled on the other computer. Its local layout variant and "
    "list of layouts are preserved.";
constexpr TextKey kPointerHideCursorTitle = "Hide cursor after leaving";
constexpr TextKey kPointerHideCursorHelp =
    "Hide the selected computer's cursor when you leave it. Local mouse or keyboard activity, another remote entry or "
    "disconnection restores it.";
constexpr TextKey kPointerClearFocusTitle = "Clear input focus after leaving";
constexpr TextKey kPointerClearFocusHelp =
    "Ask the selected computer's app to unfocus its input without clicks or Escape. Off by default; some apps do not "
    "support this. Text is not changed.";
constexpr TextKey kPointerDepartureUnsupported = "Update Quandrel on this computer to apply departure settings.";
constexpr TextKey kPointerKeepAwakeTitle = "Keep Awake";
constexpr TextKey kPointerKeepAwakeHelp =
    "Keep the selected computer and its display awake while Quandrel is active there, even if this computer "
    "disconnects. Either computer can change this setting. Update both computers for offline persistence and "
    "synchronization. Does not override manual sleep, lid closure or screen lock.";
constexpr TextKey kPointerAutomatic = "Automatically enabled for closed-lid screen sharing.";
constexpr TextKey kPointerAwakeActive = "Active on this computer";
constexpr TextKey kPointerAwakeWaiting = "Waiting for confirmation\u2026";
constexpr TextKey kPointerAwakeUnconfirmed = "Enabled, but the system has not confirmed Keep Awake.";
constexpr TextKey kPointerLayoutIssue =
    "No enabled keyboard layout for this language on the other computer. Its layouts were not changed.";

QString pointerText(TextKey english) { return pageText(english, kPointerComment); }

// The status caption of a kept-awake computer, first match wins.
TextKey keepAwakeCaption(const InspectedPeer& peer, const PointerSectionInput& input, bool pending) {
  if (input.awakeConfirmed) return kPointerAwakeActive;
  if (!peer.connected || !input.awakeReported) return kPointerAwakeWaiting;
  if (!pending) return kPointerAwakeUnconfirmed;
  return kPointerAwakeWaiting;
}

}  // namespace

PointerSection::PointerSection(Actions actions, QWidget* parent)
    : SettingSection(12, parent),
      actions_(actions),
      status_(new QLabel),
      pause_(new QPushButton),
      sendKeyboard_(new QPushButton),
      edge_(new SettingToggle),
      group_(new QWidget),
      layout_(new SettingToggle),
      hideCursor_(new SettingToggle),
      clearFocus_(new SettingToggle),
      departure_(captionLabel()),
      keepAwake_(new SettingToggle),
      automatic_(captionLabel()),
      awakeStatus_(captionLabel()),
      layoutIssue_(warningCaption()) {
  auto* statusRow = new QHBoxLayout;
  QFont small = status_->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  status_->setFont(small);
  statusRow->addWidget(status_);
  statusRow->addStretch(1);
  statusRow->addWidget(sendKeyboard_);
  statusRow->addWidget(pause_);
  content().addLayout(statusRow);
  content().addWidget(edge_);
  auto* group = new QVBoxLayout(group_);
  group->setContentsMargins(0, 0, 0, 0);
  group->setSpacing(12);
  for (QWidget* part :
       {static_cast<QWidget*>(layout_), static_cast<QWidget*>(hideCursor_), static_cast<QWidget*>(clearFocus_),
        static_cast<QWidget*>(departure_), static_cast<QWidget*>(keepAwake_), static_cast<QWidget*>(automatic_),
        static_cast<QWidget*>(awakeStatus_), static_cast<QWidget*>(layoutIssue_)})
    group->addWidget(part);
  content().addWidget(group_);

  connect(pause_, &QPushButton::clicked, this, [this] { actions_.settings.setPointerPaused(!paused_); });
  connect(sendKeyboard_, &QPushButton::clicked, this, [this] {
    if (peer_) actions_.handoff.sendKeyboard(peer_->id());
  });
  const auto forPeer = [this](auto& actions, auto action) {
    return [this, &actions, action](bool on) {
      if (peer_) (actions.*action)(peer_->id(), on);
    };
  };
  connect(edge_, &SettingToggle::toggled, this, forPeer(actions_.arrangement, &ArrangementActions::setEdgeHandoff));
  connect(layout_, &SettingToggle::toggled, this, forPeer(actions_.pointer, &PointerActions::syncKeyboardLayout));
  connect(hideCursor_, &SettingToggle::toggled, this, forPeer(actions_.pointer, &PointerActions::setHideCursorOnLeave));
  connect(clearFocus_, &SettingToggle::toggled, this, forPeer(actions_.pointer, &PointerActions::setClearFocusOnLeave));
  connect(keepAwake_, &SettingToggle::toggled, this, forPeer(actions_.presence, &PresenceActions::setRemoteKeepAwake));
  renderTexts();
}

void PointerSection::render(const InspectedPeer& peer, const PointerSectionInput& input) {
  peer_ = peer;
  paused_ = input.paused;
  const bool ready = input.inputReady;
  if (peer.accessBlocksControl()) {
    statusText_ = kPointerControlUnavailable;
  } else if (!paused_) {
    statusText_ = ready ? kPointerReady : kPointerPreparing;
  } else {
    statusText_ = kPointerPaused;
  }
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText,
                   ready && !peer.accessBlocksControl() ? readyColor() : secondaryColor(*status_));
  status_->setPalette(palette);

  sendKeyboard_->setVisible(peer.connected);
  edge_->render(peer.preferences.edgeHandoffEnabled());
  group_->setEnabled(!peer.accessBlocksControl());
  layout_->render(peer.preferences.synchronizesKeyboardLayout());
  hideCursor_->render(peer.preferences.hidesCursorOnLeave());
  clearFocus_->render(peer.preferences.clearsFocusOnLeave());
  departure_->setVisible(ready && !input.departureSupported);

  const auto& value = input.keepAwake;
  keepAwake_->render(value.on, value.enabled);
  automatic_->setVisible(usesScreenEnvironment(peer.mode));
  awakeText_ = keepAwakeCaption(peer, input, value.pending);
  awakeStatus_->setVisible(value.on);
  layoutIssue_->setVisible(input.layoutIssue);
  renderTexts();
}

void PointerSection::retranslate() { renderTexts(); }

void PointerSection::renderTexts() {
  if (peer_) header().render(SettingSymbol::cursor, pointerText(kPointerTitle), peer_->localName, peer_->name);
  if (!statusText_.empty()) status_->setText(pointerText(statusText_));
  pause_->setText(pointerText(paused_ ? kPointerResumeHandoff : kPointerPauseHandoff));
  pause_->setToolTip(pointerText(kPointerPauseHelp));
  sendKeyboard_->setText(pointerText(kPointerSendKeyboard));
  sendKeyboard_->setToolTip(pointerText(kPointerSendKeyboardHelp));
  edge_->setTexts(pointerText(kPointerEdgeTitle), pointerText(kPointerEdgeHelp));
  layout_->setTexts(pointerText(kPointerLayoutTitle), pointerText(kPointerLayoutHelp));
  hideCursor_->setTexts(pointerText(kPointerHideCursorTitle), pointerText(kPointerHideCursorHelp));
  clearFocus_->setTexts(pointerText(kPointerClearFocusTitle), pointerText(kPointerClearFocusHelp));
  departure_->setText(pointerText(kPointerDepartureUnsupported));
  keepAwake_->setTexts(pointerText(kPointerKeepAwakeTitle), pointerText(kPointerKeepAwakeHelp));
  automatic_->setText(pointerText(kPointerAutomatic));
  if (!awakeText_.empty()) awakeStatus_->setText(pointerText(awakeText_));
  layoutIssue_->setText(pointerText(kPointerLayoutIssue));
}

}  // namespace quandrel
