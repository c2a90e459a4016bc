#pragma once

#include <optional>
#include <set>

#include "core/clipboard_kind.h"
#include "engine/settings/peer_preferences.h"
#include "engine/wire/workspace_access.h"

namespace quandrel {

// The nine switches the engines enforce for one peer, computed from what the
// user allowed for it, the workspace-wide block on incoming control, whether
// this machine can apply remote input at all, and what the peer last said it
// accepts from this machine. Holds no state; equality compares the switches.
struct WorkspaceRuntimePolicy {
  bool receiveInput = false;      // the peer's pointer and keyboard input is applied here
  bool keepAwake = false;         // the peer may use this machine's keep-awake features
  bool remoteUpdates = false;     // the peer may have this machine install a software update
  bool shareScreen = false;       // the peer may view this machine's screen
  bool sendFiles = false;         // this machine may send files to the peer
  bool receiveFiles = false;      // this machine accepts files from the peer
  bool sendClipboard = false;     // the clipboard is pushed to the peer on every change
  bool shareOnPaste = false;      // the clipboard is handed over when the user pastes on the peer
  bool receiveClipboard = false;  // clipboard contents from the peer are accepted

  // `remoteAccess` is absent until the peer has sent one; an absent record or
  // an absent direction in it counts as accepted.
  WorkspaceRuntimePolicy(const PeerPreferences& preferences, bool canReceiveInput, bool blocksIncomingControl,
                         const std::optional<WorkspaceAccess>& remoteAccess);

  // The portable kinds (text, rich text, image; never files) or none.
  // Pushed on every change: only while sendClipboard is on.
  std::set<ClipboardKind> outgoingClipboardKinds() const;
  // May go to the peer at all, pushed or on paste.
  std::set<ClipboardKind> permittedOutgoingClipboardKinds() const;
  std::set<ClipboardKind> incomingClipboardKinds() const;

  friend bool operator==(const WorkspaceRuntimePolicy&, const WorkspaceRuntimePolicy&) = default;
};

}  // namespace quandrel
