#pragma once

#include <QComboBox>
#include <QLabel>

#include "app/qt/pages/desktop_shortcut_row.h"
#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/peer_proximity.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/proximity_diagnostics_view.h"
#include "app/status/pointer_status.h"
#include "engine/wire/records/screen_environment.h"

namespace quandrel {

// What the remote screen section shows beside the computer's settings: the
// screen environment it reported, its proximity while the hand-off watches
// it, and what became of its desktop shortcut.
struct ScreenSectionInput {
  std::optional<ScreenEnvironment> peerEnvironment;
  std::optional<PeerProximity> proximity;
  std::optional<DesktopShortcutError> shortcutError;
  std::optional<DesktopShortcutStatus> shortcutStatus;
};

// The inspector's "Remote screen": when the computer's screen shows during
// hand-off (with the state an automatic mode watches, and the closed-lid
// approval it may need), its Bluetooth proximity while a mode watches it,
// the desktop shortcut, picture quality and size, and low latency. Unusable
// as a whole while the computer's access withholds control or its screen.
// GUI thread only.
class ScreenSection : public SettingSection {
  Q_OBJECT

public:
  // The hand-off and view settings, the proximity measurement, the desktop shortcut.
  struct Actions {
    ScreenViewActions& screen;
    ProximityActions& proximity;
    PointerActions& pointer;
  };

  ScreenSection(Actions actions, QWidget* parent = nullptr);
  void render(const InspectedPeer& peer, const ScreenSectionInput& input);
  void retranslate();

  QComboBox& modePicker() { return *mode_; }
  QLabel& environmentCaption() { return *environment_; }
  QLabel& approvalCaption() { return *approval_; }
  QWidget& proximityBlock() { return *proximityBlock_; }
  QLabel& proximityStatus() { return *proximityStatus_; }
  ProximityDiagnosticsView& proximityView() { return *proximity_; }
  DesktopShortcutRow& shortcutRow() { return *shortcut_; }
  QComboBox& qualityPicker() { return *quality_; }
  ContextHelp& qualityHelp() { return *qualityHelp_; }
  QComboBox& sizePicker() { return *size_; }
  SettingToggle& lowLatencyToggle() { return *lowLatency_; }

private:
  void renderTexts();
  QWidget* pickerRow(QLabel* title, ContextHelp* help, QComboBox* picker, int width);

  Actions actions_;
  std::optional<InspectedPeer> peer_;
  std::optional<ScreenEnvironment> peerEnvironment_;
  std::optional<ProximityStatus> proximityText_;
  QLabel* modeTitle_;
  ContextHelp* modeHelp_;
  QComboBox* mode_;
  QLabel* environment_;
  QLabel* approval_;
  QWidget* proximityBlock_;
  QLabel* proximityStatus_;
  ContextHelp* proximityHelp_;
  ProximityDiagnosticsView* proximity_;
  DesktopShortcutRow* shortcut_;
  QLabel* qualityTitle_;
  ContextHelp* qualityHelp_;
  QComboBox* quality_;
  QLabel* sizeTitle_;
  ContextHelp* sizeHelp_;
  QComboBox* size_;
  SettingToggle* lowLatency_;
};

}  // namespace quandrel
