#include "engine/wire/workspace_update_batch.h"

namespace quandrel {

bool WorkspaceUpdateBatch::begin(const std::set<Uuid>& peers) {
  if (isActive) return false;
  isActive = true;
  pending = peers;
  localStarted = false;
  return true;
}

void WorkspaceUpdateBatch::finishPeer(const Uuid& peer) { pending.erase(peer); }

bool WorkspaceUpdateBatch::takeLocalUpdate(bool updaterReady) {
  if (!updaterReady || !isActive || !pending.empty() || localStarted) return false;
  localStarted = true;
  return true;
}

void WorkspaceUpdateBatch::finish() { *this = WorkspaceUpdateBatch{}; }

}  // namespace quandrel
