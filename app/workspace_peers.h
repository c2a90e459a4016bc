#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace_publication.h"
#include "engine/pairing/peer_store.h"
#include "engine/settings/workspace_preferences.h"
#include "engine/transport/trusted_peer.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"

namespace quandrel {

// The paired devices: the peer file and its published copy (the state's
// `peers`, in file order). A changed list is written first and published
// only once written.
//
// Threads: main queue only.
class WorkspacePeers {
public:
  WorkspacePeers(const std::filesystem::path& stateDirectory, WorkspacePublication& publication,
                 const Logger& logger);

  const std::vector<TrustedPeer>& list() const { return publication_.state().workspace.peers; }
  bool contains(const Uuid& peer) const;
  // The peer's record, if it is paired.
  std::optional<TrustedPeer> find(const Uuid& peer) const;

  // Writes `peers` to the peer file; throws the store's error.
  void write(const std::vector<TrustedPeer>& peers) const;
  // Publishes a list that was written.
  void adopt(std::vector<TrustedPeer> peers);

  // Reads the file at start; an unreadable file is kept as it is, the list
  // is empty and the published error says so.
  void load();

  // The name shown for a peer: its custom name, else its record's name;
  // empty for a peer that has neither (the text catalogue words an empty
  // peer name as "the other computer").
  std::string displayName(const Uuid& peer, const WorkspacePreferences& preferences) const;

private:
  PeerStore store_;
  WorkspacePublication& publication_;
  const Logger& logger_;
};

}  // namespace quandrel
