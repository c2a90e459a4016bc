#pragma once

#include <optional>

#include "runtime/json.h"

namespace quandrel {

// What the sending computer allows the receiving computer to do. An absent direction
// was not stated by the sender, and every reader treats it as allowed.
//
// JSON: "control" and "screen" required; the four directions written only
// when present (absent or null read as absent). Reading checks nothing else.
struct WorkspaceAccess {
  bool control = false;  // the receiver may control this computer; also needed for remote update requests
  bool screen = false;   // the receiver may view this computer's screen
  std::optional<bool> receivesClipboard;  // this computer accepts clipboard content from the receiver
  std::optional<bool> sendsClipboard;     // this computer sends its clipboard to the receiver
  std::optional<bool> receivesFiles;      // this computer accepts files from the receiver
  std::optional<bool> sendsFiles;         // this computer sends files to the receiver

  WorkspaceAccess(bool control, bool screen) : control(control), screen(screen) {}

  // Sharing applications needs both control and the screen.
  bool sharedApps() const { return control && screen; }

  friend bool operator==(const WorkspaceAccess&, const WorkspaceAccess&) = default;

  json::Json toJson() const;
  static WorkspaceAccess fromJson(const json::Json& j);
};

}  // namespace quandrel
