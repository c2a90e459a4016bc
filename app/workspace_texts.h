#pragma once

#include <variant>

#include "engine/transport/lane_status.h"
#include "runtime/user_text.h"

namespace quandrel {

// The texts the workspace's kernel reports. Each part of the workspace
// names its texts in an enumeration of its own (app/status/*_status.h);
// the program's text catalogue (app/qt/texts) words them.

// The kernel's own connection status lines.
enum class WorkspaceStatus { stopped, secure, roundTripConfirmed, completePermissions };
// The control lane's status line: the kernel's own, or the lane's report.
using ConnectionStatus = std::variant<WorkspaceStatus, LaneStatus>;

// The kernel's alerts: the settings, peer and preference files.
enum class SettingsAlert {
  // A setting could not be saved; the previous rules stay.
  notSaved,
  // The preference file could not be used at start: kept as it is, every
  // sharing direction off and no setting saved meanwhile. Values: its
  // path, the problem (stateFileProblemName).
  preferencesUnreadable,
  // The peer file could not be used at start: kept as it is, no paired
  // computer known meanwhile. Values: its path, the problem.
  peersUnreadable,
  // The user-defaults file could not be used: kept as it is, the defaults
  // apply and changes stay in memory. Values: its path, the problem.
  userDefaultsUnreadable,
  // A peer's announced name could not be saved.
  peerNameNotSaved,
  // Receiving control needs the input grant first; value: the program's name.
  enableAccessibility,
};

// What the workspace says once about the desktop it runs on; shown after
// the alert in front, if any.
enum class DesktopNotice {
  // Service discovery (the avahi-daemon service) does not run: nearby
  // computers are not found, paired ones at known addresses still connect.
  discoveryOff,
  // A Wayland session: only X11 applications can be reached.
  x11ApplicationsOnly,
  // Nothing could show one of the program's folders; value: the folder.
  folderNotShown,
};

}  // namespace quandrel
