#pragma once

#include <variant>

#include "engine/clipboard/clipboard_status.h"

namespace quandrel {

// The clipboard texts.

// The clipboard feature's own status lines.
enum class ClipboardFeatureStatus {
  // Before the runtime starts.
  stopped,
  // A peer's clipboard lane came up.
  ready,
  // Clipboard lanes are up, but sharing is off both ways with every
  // computer they lead to (its settings, or settings that could not be read).
  nothingShared,
  // The last clipboard lane closed.
  reconnecting,
  // A clipboard push before a paste failed.
  pasteFailed,
  // Sending to a peer switched on, or off.
  sending,
  sendingOff,
  // Receiving from a peer switched on, or off.
  receiving,
  receivingOff,
};

// The clipboard's status line: the feature's own, or the engine's report.
using ClipboardStatusLine = std::variant<ClipboardFeatureStatus, ClipboardStatus>;

}  // namespace quandrel
