#pragma once

// The controller's state, shared by its implementation files only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/clipboard/clipboard_paste_barrier.h"
#include "engine/diagnostics/input_diagnostics.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/workspace_motion_batcher.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_presentation_gate.h"
#include "runtime/logger.h"
#include "runtime/work_item.h"

namespace quandrel {

// Invariants when work on the controller queue ends: `sequences` and
// `acknowledgements` have an entry exactly for every peer of `targets`;
// `confirmedTargets` is a subset of them; every target's display is valid.
// Controller queue only, except `presentationGate`, which locks itself.
struct WorkspacePointerController::State {
  Logger logger{"workspace-pointer"};

  // Replaced (not cleared) to discard a held paste without its failure
  // action: a completion for the old barrier then finds it gone.
  std::shared_ptr<ClipboardPasteBarrier> pasteBarrier = std::make_shared<ClipboardPasteBarrier>();
  std::set<Uuid> pastePeers;

  std::map<Uuid, WorkspacePointerTarget> targets;
  // The last number used on each route (0 when it starts).
  std::map<Uuid, std::uint64_t> sequences;
  // Uptime at which each peer last proved alive on its current route.
  std::map<Uuid, double> acknowledgements;
  // Routes with at least one heartbeat acknowledgement for their lease.
  std::set<Uuid> confirmedTargets;

  std::shared_ptr<WorkspacePointerCapture> capture;
  bool captureReady = false;
  std::vector<LocalWorkspaceDisplay> localDisplays;
  std::vector<DevicePlacement> occupiedPlacements;

  // The heartbeat tick; exists while `targets` is not empty.
  std::shared_ptr<WorkItem> timer;
  // Whether the tick runs at the resting cadence; when input last went out
  // or the routes last changed (uptime); when the 200 ms cadence last
  // resumed from rest.
  bool resting = false;
  double busyAt = 0;
  double wokenAt = 0;
  // The next capture recovery attempt, if one is scheduled.
  std::shared_ptr<WorkItem> recovery;
  // Made on first use.
  std::shared_ptr<WorkspaceMotionBatcher> motionBatcher;
  InputDiagnostics inputDiagnostics;

  std::optional<std::string> keyboardLayoutID;
  std::set<Uuid> layoutSyncPeers;
  // The peer whose desktop has the pointer, as activation and return last
  // reported it.
  std::optional<Uuid> activeLayoutPeer;

  std::shared_ptr<WorkspacePresentationGate> presentationGate = std::make_shared<WorkspacePresentationGate>();
};

// One capture's presentation binding: the gate owner it was bound with and
// the peer it last activated. `activePeer` is touched only by that capture's
// activation and return handlers, on the capture's thread.
struct WorkspacePointerController::Binding {
  Uuid token;
  std::optional<Uuid> activePeer;
};

}  // namespace quandrel
