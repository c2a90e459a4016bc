#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/point.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/workspace_pointer_target.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "runtime/exclusive_engine_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// What the workspace pointer controller needs of the capture that watches
// this machine's input while pointer crossing is on: it decides when the
// pointer leaves toward a target, hands the pointer over after the target
// acknowledges the entry, forwards input of the active target and gives the
// pointer back. It sends nothing itself; it reports through `Callbacks`.
//
// Threads: the capture keeps its state on a thread of its own ("the
// capture's thread"), which exists from a successful `start` until it stops;
// `runOn` may make a queue of the caller's that thread instead.
// Operations marked "posted" may be called from any thread; they run later on
// the capture's thread and are dropped silently while that thread does not
// run (before `start` took effect, after the capture stopped). Every callback
// is called on the capture's thread.
//
// Lifetime: the controller owns it through a shared_ptr and drops it when it
// replaces or stops it; callbacks must hold their receiver weakly. A capture
// is started at most once.
class WorkspacePointerCapture {
public:
  struct Callbacks {
    // Input for the target that has the pointer.
    std::function<void(const Uuid& peer, const InputPacket& packet)> onPacket;
    // The entry packet of desktop entry `token`, to send or to resend.
    std::function<void(const Uuid& peer, const Uuid& token, const InputPacket& packet)> onEntryPacket;
    // An entry was confirmed: `peer` now has the pointer. `source()` then
    // names the local display the pointer left from.
    std::function<void(const Uuid& peer)> onActivated;
    // The pointer came back from `peer` (any reason, also a stop).
    std::function<void(const Uuid& peer)> onReturned;
    // The emergency chord was pressed; the capture stops itself as well.
    std::function<void()> onEmergencyStop;
    // The entry into `peer` under `lease` was not acknowledged in time (or
    // could not take the cursor): the route is to be given up.
    std::function<void(const Uuid& peer, const Uuid& lease)> onEntryTimedOut;
    // The capture's thread has finished (whoever stopped it). Last callback.
    std::function<void()> onStopped;
  };

  virtual ~WorkspacePointerCapture() = default;

  // Runs the capture's thread in `host`'s section where the capture can, so
  // that its callbacks reach work on that queue without a hop between
  // threads (and input, while the host is idle, without waking its thread).
  // Called at most once, before `start`, by the thread that made it; the
  // capture keeps `host` while it lives, and `host` must run what was posted
  // to it. Default: ignored.
  virtual void runOn(std::shared_ptr<ExclusiveEngineQueue> host) { (void)host; }
  // Sets the callbacks; called once, before `start`, by the thread that made
  // the capture. An unset callback is skipped.
  virtual void connect(Callbacks callbacks) = 0;
  // Starts the capture's thread. `completion(started)` runs exactly once on
  // any thread: false when input may not be captured now (no permission,
  // secure input), when the capture already ran, or when its thread could
  // not begin; true once the capture's thread runs (or was stopped before it
  // began: then `onStopped` follows).
  virtual void start(std::function<void(bool started)> completion) = 0;
  // Ends the capture's thread, giving the pointer back first. Any thread;
  // idempotent; before `start` it only restores the local cursor.
  virtual void stop() = 0;

  // Posted. Replaces the targets and, where given, the source display (this
  // machine's main display bounds), the local displays and the occupied
  // cells; an absent argument keeps the capture's current value. A
  // configuration that is not valid stops the capture.
  virtual void update(std::vector<WorkspacePointerTarget> targets, std::optional<DisplayPacket> source,
                      std::optional<std::vector<LocalWorkspaceDisplay>> localDisplays,
                      std::optional<std::vector<DevicePlacement>> occupiedPlacements) = 0;
  // The peers with keyboard-layout sync. Any thread, applied at once (under
  // the capture's lock).
  virtual void setLayoutSyncPeers(std::set<Uuid> peers) = 0;
  // The bounds, in this machine's global points, of the local display the
  // pointer is on or last left from. The capture's thread only (the
  // controller reads it inside `onActivated`).
  virtual DisplayPacket source() const = 0;

  // Posted. The target acknowledged entry `token`: activates the pending
  // entry when the token is the pending one and still young enough.
  virtual void confirmEntry(const Uuid& peer, const Uuid& token) = 0;
  // Starts a desktop entry into `peer` at `point` (this machine's global
  // points; selects the display the pointer leaves from while no target has
  // the pointer). `completion(started)` runs exactly once, on any thread:
  // false when the capture's thread does not run or the capture refuses.
  virtual void enterDesktop(const Uuid& peer, Point point, std::function<void(bool started)> completion) = 0;
  // Gives the pointer back to this machine at `point` when it lies on a local
  // display (else at the capture's own return point), forgetting any active
  // or pending target; reports `onReturned` when a target had the pointer.
  // `completion` runs exactly once, on any thread, after that report: at once
  // when the capture's thread does not run.
  virtual void cancelHandoff(std::optional<Point> point, std::function<void()> completion) = 0;
  // Posted. Shows or hides the mirrored system cursor while `peer` has the
  // pointer.
  virtual void setSystemCursorPresentation(const Uuid& peer, bool visible) = 0;
};

// Builds a capture for a source display (this machine's main display bounds),
// the targets (in order), this machine's displays and the cells of paired
// machines that are not targets. The factory gives the capture its own cursor
// ownership. Answers nothing when the configuration is not valid (invalid
// source, no target, a target display out of range, an invalid grid).
// Called on the controller's queue.
using WorkspacePointerCaptureFactory = std::function<std::shared_ptr<WorkspacePointerCapture>(
    const DisplayPacket& source, const std::vector<WorkspacePointerTarget>& targets,
    const std::vector<LocalWorkspaceDisplay>& localDisplays, const std::vector<DevicePlacement>& occupiedPlacements)>;

}  // namespace quandrel
