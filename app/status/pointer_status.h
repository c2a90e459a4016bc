#pragma once

#include <variant>

#include "app/status/handoff_status.h"
#include "engine/pointer/workspace_pointer_status.h"
#include "runtime/user_text.h"

namespace quandrel {

// The pointer crossing texts.

// The crossing's own status lines.
enum class PointerStatus {
  // Pointer sharing is paused, or nothing has run yet.
  stopped,
  // The pointer is on a peer; value: the peer's name.
  crossingActive,
  // The pointer came back to this device.
  returned,
  // A peer's route has been retried long enough; value: the peer's name.
  waitingForPeer,
  // A route is asked for (again).
  preparingEdges,
  // Sharing resumed with no peer connected.
  waitingForConnection,
};

// Why a peer's saved desktop shortcut is not registered.
enum class DesktopShortcutError { unavailable };

// Why a press of a peer's desktop shortcut did nothing.
enum class DesktopShortcutStatus {
  // The peer cannot be entered now (connection, permissions, paused sharing).
  desktopUnavailable,
  // The crossing did not start, as while keys or buttons are held.
  releaseHeldInput,
};

// The pointer status line: the crossing's own, its controller's or the
// timed hand-off's report. Which alternative and kind it holds tells which
// text it is.
using PointerStatusLine =
    std::variant<UserText<PointerStatus>, UserText<WorkspacePointerStatus>, UserText<HandoffStatus>>;

}  // namespace quandrel
