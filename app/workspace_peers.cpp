#include "app/workspace_peers.h"

#include <algorithm>

#include "runtime/state_file_problem.h"

namespace quandrel {

WorkspacePeers::WorkspacePeers(const std::filesystem::path& stateDirectory, WorkspacePublication& publication,
                               const Logger& logger)
    : store_(stateDirectory), publication_(publication), logger_(logger) {}

bool WorkspacePeers::contains(const Uuid& peer) const { return find(peer).has_value(); }

std::optional<TrustedPeer> WorkspacePeers::find(const Uuid& peer) const {
  const auto& peers = list();
  auto found = std::find_if(peers.begin(), peers.end(), [&](const TrustedPeer& p) { return p.id() == peer; });
  if (found == peers.end()) return std::nullopt;
  return *found;
}

void WorkspacePeers::write(const std::vector<TrustedPeer>& peers) const { store_.save(peers); }

void WorkspacePeers::adopt(std::vector<TrustedPeer> peers) {
  publication_.change([&](WorkspaceState& s) { s.workspace.peers = std::move(peers); });
}

void WorkspacePeers::load() {
  auto& state = publication_.quietState();
  try {
    state.workspace.peers = store_.load();
  } catch (const std::exception& error) {
    const auto problem = stateFileProblem(error, store_.file());
    logger_.error("Paired-device file {} unusable ({}); kept as it is",
                  {priv(store_.file().string()), pub(stateFileProblemName(problem))});
    state.workspace.peers.clear();
    state.error = UserText<SettingsAlert>(SettingsAlert::peersUnreadable,
                                          {store_.file().string(), std::string(stateFileProblemName(problem))});
  }
}

std::string WorkspacePeers::displayName(const Uuid& peer, const WorkspacePreferences& preferences) const {
  const auto record = preferences.preferences(peer);
  if (record.customName && !record.customName->empty()) return *record.customName;
  if (auto known = find(peer)) return known->name();
  return {};
}

}  // namespace quandrel
