#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/settings/peer_preferences.h"
#include "engine/wire/records/keep_awake_state.h"
#include "engine/wire/records/workspace_dock_behavior.h"
#include "runtime/json.h"
#include "runtime/uuid.h"

namespace quandrel {

// Everything the user set for the workspace on this machine: the format
// version, one PeerPreferences per paired machine keyed by its UUID in
// canonical upper-case text, and the workspace-wide options. Equality compares
// all ten fields.
//
// JSON: keys are the field names; `version` and `peers` (an object) required,
// the options written only when present; `closedLidAwakePeers` an array of
// UUID texts. Decoding checks types only; the store checks the limits.
struct WorkspacePreferences {
  static constexpr std::int64_t currentVersion = 2;

  std::int64_t version = currentVersion;
  std::map<std::string, PeerPreferences> peers;
  std::optional<bool> separateControlFocus;
  std::optional<KeepAwakeState> localKeepAwake;
  std::optional<std::set<Uuid>> closedLidAwakePeers;
  std::optional<bool> blockIncomingControl;
  std::optional<std::string> localName;
  std::optional<WorkspaceDockBehavior> dockBehavior;
  std::optional<bool> showMenuBarIcon;
  std::optional<bool> localNetworkAccessRequested;

  // The given version and peers, every option absent.
  explicit WorkspacePreferences(std::int64_t version = currentVersion,
                                std::map<std::string, PeerPreferences> peers = {})
      : version(version), peers(std::move(peers)) {}

  // The record stored under the peer's canonical text, else PeerPreferences::defaults().
  PeerPreferences preferences(const Uuid& peer) const;
  // Stores `preferences` under the peer's canonical text, replacing any earlier record.
  void set(const PeerPreferences& preferences, const Uuid& peer);
  // Deletes the peer's record and its closed-lid claim; a present claim set
  // stays present even when it becomes empty.
  void remove(const Uuid& peer);

  bool usesSeparateControlFocus() const { return separateControlFocus.value_or(true); }
  bool blocksIncomingControl() const { return blockIncomingControl.value_or(false); }
  WorkspaceDockBehavior resolvedDockBehavior() const {
    return dockBehavior.value_or(WorkspaceDockBehavior::whileWindowOpen);
  }
  bool showsMenuBarIcon() const { return showMenuBarIcon.value_or(true); }
  // Absent, or non-empty and equal to its own normalised form.
  bool hasValidLocalName() const;

  friend bool operator==(const WorkspacePreferences&, const WorkspacePreferences&) = default;

  json::Json toJson() const;
  static WorkspacePreferences fromJson(const json::Json& j);
};

}  // namespace quandrel
