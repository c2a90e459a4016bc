#pragma once

#include "app/peer_set.h"
#include "app/status/updates_status.h"
#include "engine/wire/workspace_installed_version.h"
#include "engine/wire/workspace_update_batch.h"
#include "runtime/user_text.h"

namespace quandrel {

// The updates feature's published state: the peers that can update, each
// one's status and version, and the batch under way (a value; the updates
// section shows it).
struct UpdatesState {
  PeerSet capable;
  PeerMap<UserText<UpdateStatus>> peerStatus;
  PeerMap<WorkspaceInstalledVersion> peerVersions;
  WorkspaceUpdateBatch batch;
};

}  // namespace quandrel
