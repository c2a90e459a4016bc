#include "engine/wire/workspace_update_transactions.h"

#include "engine/wire/workspace_update_reconnect.h"

namespace quandrel {

Uuid WorkspaceUpdateTransactions::begin(const Uuid& peer, std::optional<Uuid> epoch) {
  const Uuid token = Uuid::random();
  requests_[peer] = Request{token, epoch, false};
  reconnected_.erase(peer);
  return token;
}

std::optional<Uuid> WorkspaceUpdateTransactions::token(const Uuid& peer) const {
  auto it = requests_.find(peer);
  if (it == requests_.end()) return std::nullopt;
  return it->second.token;
}

void WorkspaceUpdateTransactions::markInstalling(const Uuid& peer) {
  if (auto it = requests_.find(peer); it != requests_.end()) it->second.installing = true;
}

void WorkspaceUpdateTransactions::finish(const Uuid& peer) { requests_.erase(peer); }

bool WorkspaceUpdateTransactions::connected(const Uuid& peer, const Uuid& epoch) {
  served_.erase(peer);
  auto it = requests_.find(peer);
  if (it == requests_.end()) return false;
  if (!WorkspaceUpdateReconnect::endsWait(it->second.installing, it->second.epoch, epoch)) return false;
  reconnected_.insert(peer);
  return true;
}

bool WorkspaceUpdateTransactions::consumeReconnect(const Uuid& peer) { return reconnected_.erase(peer) > 0; }

std::optional<WorkspaceUpdateState> WorkspaceUpdateTransactions::response(const Uuid& peer, const Uuid& token) const {
  auto it = served_.find(peer);
  if (it == served_.end() || it->second.token != token) return std::nullopt;
  return it->second.state;
}

void WorkspaceUpdateTransactions::recordResponse(WorkspaceUpdateState state, const Uuid& token, const Uuid& peer) {
  served_.insert_or_assign(peer, Served{token, state});
}

}  // namespace quandrel
