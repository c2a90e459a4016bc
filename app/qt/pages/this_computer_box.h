#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

#include "app/qt/pages/peer_text.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"
#include "app/qt/shared_apps_view.h"
#include "app/status/apps_status.h"
#include "engine/presence/closed_lid_keep_awake.h"

class QFrame;
class QPushButton;

namespace quandrel {

// What this computer's box shows: its name, its switches, its keep-awake and
// closed-lid protection, and whether its applications can be shared.
struct ThisComputerInput {
  std::string localName;
  bool blocksIncomingControl = false;
  bool separateControlFocus = false;
  // A paired computer's closed-lid claim keeps this one awake.
  bool automaticKeepAwake = false;
  bool keepAwakeEnabled = false;
  bool keepAwakeActive = false;
  // A paired computer views this screen.
  bool screenShared = false;
  ClosedLidKeepAwake::Status closedLidStatus = ClosedLidKeepAwake::Status::off;
  std::optional<ClosedLidKeepAwake::Registration> closedLidRegistration;
  AppsSharing sharing = AppsSharing::available;
};

// "This Computer": this computer's name with its rename popup, the switch
// that blocks control of this computer from all others, its Keep Awake
// switch with its status lines, the closed-lid protection's status with its
// set-up button (while a paired computer may view this screen or claims
// closed-lid keep-awake), and the separate app focus switch. Every control
// shows the model's value on each render and acts through one action.
// GUI thread only.
class ThisComputerBox : public QGroupBox {
  Q_OBJECT

public:
  // The name is the pairing's, blocking control the kernel's, keep-awake the presence's, the control focus the screen
  // view's.
  struct Actions {
    WorkspaceSettingsActions& settings;
    PairingActions& pairing;
    PresenceActions& presence;
    ScreenViewActions& screen;
  };

  ThisComputerBox(Actions actions, QWidget* parent = nullptr);
  void render(const ThisComputerInput& input);
  void retranslate();

  // The rename popup (none while closed), for tests.
  QFrame* renamePopup() const { return popup_; }
  QLineEdit* renameField() const { return nameField_; }
  QToolButton& renameButton() { return *rename_; }
  SettingToggle& blockToggle() { return *block_; }
  SettingToggle& keepAwakeToggle() { return *keepAwake_; }
  SettingToggle& focusToggle() { return *focus_; }
  QWidget& closedLidBox() { return *closedLid_; }
  PeerTextLabel& name() { return *name_; }

private:
  void openRename();
  void saveName(const std::string& name);

  Actions actions_;
  std::string localName_;
  PeerTextLabel* name_;
  QToolButton* rename_;
  QPointer<QFrame> popup_;
  QPointer<QLineEdit> nameField_;
  SettingToggle* block_;
  SettingToggle* keepAwake_;
  QLabel* automaticLine_;
  QLabel* activeLine_;
  QWidget* closedLid_;
  QLabel* closedLidStatus_;
  QLabel* closedLidApproval_;
  SettingToggle* focus_;
  SharingAvailabilityNote* sharingNote_;
  bool keepAwakeActive_ = false;
};

}  // namespace quandrel
