#pragma once

#include <set>

#include "runtime/uuid.h"

namespace quandrel {

// One run that updates every connected peer and then this computer: this computer's own
// update starts once, after every peer of the batch has finished.
struct WorkspaceUpdateBatch {
  bool isActive = false;
  std::set<Uuid> pending;     // peers whose update has not finished yet
  bool localStarted = false;  // this computer's own update has been started

  // Starts a batch over `peers`; false, changing nothing, while one runs.
  bool begin(const std::set<Uuid>& peers);
  // The peer's update has finished (no effect for a peer not pending).
  void finishPeer(const Uuid& peer);
  // True, marking the local update started, exactly when the updater is
  // ready, the batch is active, no peer is pending and the local update has
  // not started; otherwise false, changing nothing.
  bool takeLocalUpdate(bool updaterReady);
  // Back to the initial values.
  void finish();

  friend bool operator==(const WorkspaceUpdateBatch&, const WorkspaceUpdateBatch&) = default;
};

}  // namespace quandrel
