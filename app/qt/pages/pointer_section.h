#pragma once

#include <QLabel>
#include <QPushButton>

#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/keep_awake_switch.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/texts/app_catalogue.h"

namespace quandrel {

// What the pointer section shows beside the computer's settings: whether
// sharing is paused, its input lane's state, its keep-awake switch and what
// it reported of it.
struct PointerSectionInput {
  bool paused = false;
  bool inputReady = false;
  bool departureSupported = false;
  bool layoutIssue = false;
  KeepAwakeSwitch keepAwake{false, false, false};
  // It confirmed keeping awake; it reported its keep-awake state.
  bool awakeConfirmed = false;
  bool awakeReported = false;
};

// The inspector's "Pointer & keyboard": the hand-off status with the pause
// button (which pauses hand-off to every computer) and, while connected,
// "Send Keyboard" (this keyboard types there for a while), switching by moving
// the cursor, and, unusable while the computer's access withholds control,
// keyboard layout sync, what happens on leaving it, and its Keep Awake
// switch with its status lines. GUI thread only.
class PointerSection : public SettingSection {
  Q_OBJECT

public:
  // Pausing is the kernel's, the edge the arrangement's, leaving the pointer's, sending the keyboard the hand-off's,
  // keep-awake the presence's.
  struct Actions {
    WorkspaceSettingsActions& settings;
    ArrangementActions& arrangement;
    PointerActions& pointer;
    HandoffActions& handoff;
    PresenceActions& presence;
  };

  PointerSection(Actions actions, QWidget* parent = nullptr);
  void render(const InspectedPeer& peer, const PointerSectionInput& input);
  void retranslate();

  QLabel& status() { return *status_; }
  QPushButton& pauseButton() { return *pause_; }
  QPushButton& sendKeyboardButton() { return *sendKeyboard_; }
  SettingToggle& edgeToggle() { return *edge_; }
  QWidget& controlGroup() { return *group_; }
  SettingToggle& layoutToggle() { return *layout_; }
  SettingToggle& hideCursorToggle() { return *hideCursor_; }
  SettingToggle& clearFocusToggle() { return *clearFocus_; }
  SettingToggle& keepAwakeToggle() { return *keepAwake_; }
  QLabel& keepAwakeStatus() { return *awakeStatus_; }
  QLabel& automaticCaption() { return *automatic_; }
  QLabel& departureCaption() { return *departure_; }
  QLabel& layoutIssue() { return *layoutIssue_; }

private:
  void renderTexts();

  Actions actions_;
  std::optional<InspectedPeer> peer_;
  bool paused_ = false;
  TextKey statusText_;
  TextKey awakeText_;
  QLabel* status_;
  QPushButton* pause_;
  QPushButton* sendKeyboard_;
  SettingToggle* edge_;
  QWidget* group_;
  SettingToggle* layout_;
  SettingToggle* hideCursor_;
  SettingToggle* clearFocus_;
  QLabel* departure_;
  SettingToggle* keepAwake_;
  QLabel* automatic_;
  QLabel* awakeStatus_;
  QLabel* layoutIssue_;
};

}  // namespace quandrel
