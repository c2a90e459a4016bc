#pragma once

#include <QLabel>

#include "app/qt/pages/inspected_peer.h"
#include "app/qt/pages/setting_controls.h"
#include "app/qt/pages/setting_toggle.h"
#include "app/qt/pages/workspace_actions.h"

namespace quandrel {

// The inspector's "Incoming access": whether the computer may control this
// one (not while incoming control is blocked for all, which a caption
// says) and whether it may view this screen and its apps. GUI thread only.
class AccessSection : public SettingSection {
  Q_OBJECT

public:
  // Control access is the kernel's, screen access the screen view's.
  struct Actions {
    WorkspaceSettingsActions& settings;
    ScreenViewActions& screen;
  };

  AccessSection(Actions actions, QWidget* parent = nullptr);
  void render(const InspectedPeer& peer, bool blockIncomingControl);
  void retranslate();

  SettingToggle& controlToggle() { return *control_; }
  SettingToggle& screenToggle() { return *screen_; }
  QLabel& blockedCaption() { return *blocked_; }

private:
  Actions actions_;
  std::optional<InspectedPeer> peer_;
  SettingToggle* control_;
  QLabel* blocked_;
  SettingToggle* screen_;
};

}  // namespace quandrel
