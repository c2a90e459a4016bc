#pragma once

namespace quandrel {

// What the crossing controller reports of itself for the pointer status
// line (WorkspacePointerController::onStatus). The program words it.
enum class WorkspacePointerStatus {
  // Every route ended; capture and timer stopped.
  paused,
  // No target, or no capture could be built for them.
  waiting,
  // The capture runs for the targets.
  ready,
  // The capture could not start; recovery waits for the input grants.
  needsPermission,
  // A peer did not acknowledge an entry in time; its route is asked for again.
  retrying,
};

}  // namespace quandrel
