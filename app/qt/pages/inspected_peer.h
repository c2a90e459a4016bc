#pragma once

#include <optional>
#include <string>

#include "engine/settings/peer_preferences.h"
#include "engine/transport/trusted_peer.h"
#include "engine/wire/records/screen_handoff_mode.h"
#include "engine/wire/workspace_access.h"

namespace quandrel {

// What every section of the device inspector derives for the inspected
// paired computer, read afresh from one render's input.
struct InspectedPeer {
  TrustedPeer peer;
  // The names shown: the peer's (custom, else its own) and this computer's.
  std::string name;
  std::string localName;
  PeerPreferences preferences;
  // The access record the peer last sent; none before its first.
  std::optional<WorkspaceAccess> access;
  bool connected = false;
  ScreenHandoffMode mode = ScreenHandoffMode::off;

  const Uuid& id() const { return peer.id(); }
  // An access record exists and withholds control (or control or screen).
  bool accessBlocksControl() const { return access && !access->control; }
  bool accessBlocksControlOrScreen() const { return access && (!access->control || !access->screen); }
  // The peer refuses a transfer direction: its record says false for it.
  static bool refuses(const std::optional<bool>& allowed) { return allowed.has_value() && !*allowed; }
};

}  // namespace quandrel
