#pragma once

#include <variant>

#include "engine/transport/lane_status.h"
#include "runtime/user_text.h"

namespace quandrel {

// The texts the workspace's kernel reports. Each part of the workspace
// names its texts in an enumeration of its own (app/features/*_texts.h);
// the program's text catalogue (app/qt/texts) words them.

// The kernel's own connection status lines.
enum class WorkspaceStatus { stopped, secure, roundTripConfirmed, completePermissions };
// The control lane's status line: the kernel's own, or the lane's report.
using ConnectionStatus = std::variant<WorkspaceStatus, LaneStatus>;

// The kernel's alerts: the settings, peer and preference files.
enum class SettingsAlert {
  // A setting could not be saved; the previous rules stay.
  notSaved,
  // The preference file could not be read at start (kept, nothing enabled).
  preferencesUnreadable,
  // The peer file could not be read at start (kept).
  peersUnreadable,
  // A peer's announced name could not be saved.
  peerNameNotSaved,
  // Receiving control needs the input grant first; value: the program's name.
  enableAccessibility,
};

}  // namespace quandrel
