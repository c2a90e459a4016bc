#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/workspace_publication.h"
#include "engine/settings/peer_preferences.h"
#include "engine/settings/workspace_preferences.h"
#include "engine/settings/workspace_preferences_store.h"
#include "engine/transport/trusted_peer.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"

namespace quandrel {

// The workspace and per-peer preferences and their file, under one rule:
// save first, then adopt. A failed save leaves the file and the preferences
// in memory as they were (the views show the previous value again) and says
// so in the published error; a saved copy becomes the preferences, announced
// to the views before it does.
//
// Threads: main queue only.
class WorkspaceSettings {
public:
  WorkspaceSettings(const std::filesystem::path& stateDirectory, WorkspacePublication& publication,
                    const Logger& logger);

  const WorkspacePreferences& preferences() const { return preferences_; }
  PeerPreferences peer(const Uuid& peer) const { return preferences_.preferences(peer); }

  // `edit` changes one field of a copy of the preferences; the copy is saved
  // and adopted. False (nothing changed, `failure` shown) when the save fails.
  bool save(const std::function<void(WorkspacePreferences&)>& edit, WorkspaceAlert failure = SettingsAlert::notSaved);
  bool savePeer(const Uuid& peer, const std::function<void(PeerPreferences&)>& edit,
                WorkspaceAlert failure = SettingsAlert::notSaved);
  // Writes `preferences` to the file without adopting them; throws the
  // store's error. For operations that save several files as one.
  void write(const WorkspacePreferences& preferences) const;
  // Announces, then stores preferences that were saved.
  void adopt(WorkspacePreferences preferences);

  // Reads the file at start. An unreadable file is kept as it is and every
  // one of `peers` gets the recovery rules (every sharing direction off),
  // which the published error says; the next successful save replaces it.
  void load(const std::vector<TrustedPeer>& peers);
  // Corrects the preferences in memory before anyone observes them, then
  // tries to save them; a failed save is only logged (the file keeps the
  // old values).
  void correctAtStart(const std::function<bool(WorkspacePreferences&)>& edit);

private:
  WorkspacePreferencesStore store_;
  WorkspacePublication& publication_;
  const Logger& logger_;
  WorkspacePreferences preferences_;
  // The alert naming the preference file when it could not be used at
  // start: every failed save says it (once), not that a setting was lost.
  std::optional<WorkspaceAlert> unusable_;
};

}  // namespace quandrel
