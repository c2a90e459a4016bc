#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/point.h"
#include "engine/clipboard/clipboard_paste_barrier.h"
#include "engine/diagnostics/input_diagnostic_snapshot.h"
#include "engine/diagnostics/input_diagnostics.h"
#include "engine/pointer/workspace_pointer_capture.h"
#include "engine/pointer/workspace_pointer_status.h"
#include "engine/pointer/workspace_pointer_target.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/wire/records/input_packet.h"
#include "engine/wire/wire_message.h"
#include "platform/permission_probe.h"
#include "runtime/engine.h"
#include "runtime/exclusive_engine_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

struct LocalWorkspaceDisplay;
class WorkspaceMotionBatcher;
class WorkspacePresentationGate;

// The source side of pointer crossing: knows which paired machines the local
// pointer and keyboard can reach, keeps one input route per target (its
// lease, its sequence counter, its liveness), owns the capture that watches
// local input, forwards captured input of the target that holds the pointer
// as numbered "controlInput" messages, keeps routes alive with a heartbeat
// every 200 ms and drops a route whose peer has not answered for 1.5 s.
// At rest (every route confirmed, no peer holding the pointer, no held paste,
// and neither input sent nor the routes changed for 2 s) heartbeats go every 4 s and a route lives 9 s
// after its last answer; the next input sent wakes the 200 ms cadence at
// once, and the 1.5 s limit then counts from that moment at the earliest.
// Idle (no capture, no timer) while it has no targets.
//
// Threads: every operation may be called from any thread, copies its
// arguments, and does its work later on the controller queue (kQueueLabel),
// in the order of the calls. Callbacks and completions are delivered on the
// main queue, each in its own task. The capture's callbacks arrive on the
// capture's thread and hop onto the controller queue.
//
// Lifetime: an engine (runtime/engine.h); releasing it cancels the timer and
// stops the capture, sending and reporting nothing.
class WorkspacePointerController : public Engine<WorkspacePointerController> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.workspace-pointer";
  static constexpr double kHeartbeatInterval = 0.2;
  static constexpr double kLivenessLimit = 1.5;
  static constexpr double kRecoveryInterval = 1.0;
  // The cadence at rest: the receiver keeps a workspace lease whose peer
  // does not hold the pointer for 10 s, so a route at rest stays open.
  static constexpr double kRestAfter = 2.0;
  static constexpr double kRestingHeartbeatInterval = 4.0;
  static constexpr double kRestingLivenessLimit = 9.0;

  struct Services {
    EngineQueueFactory makeQueue;
    MainQueue& mainQueue;
    // Hands one message to the control lane for `peer`, no completion (best
    // effort). Called on the controller queue.
    std::function<void(const Uuid& peer, WireMessage message)> send;
    // Builds captures (see WorkspacePointerCaptureFactory). Controller queue.
    WorkspacePointerCaptureFactory makeCapture;
    // Asked before a capture is rebuilt after a failed start. Outlives the
    // engine.
    platform::PermissionProbe& permissions;
    // Whether another application holds the keyboard exclusively; absent
    // counts as never. Any thread.
    std::function<bool()> secureInputActive;
    // This machine's main display bounds in global points; used as the source
    // display where a route is dropped without a caller giving one.
    // Controller queue.
    std::function<DisplayPacket()> mainDisplayBounds;
  };

  static std::shared_ptr<WorkspacePointerController> make(Services services);
  ~WorkspacePointerController();

  // Set once on the main queue right after `make`, before any target exists;
  // afterwards only read on the main queue.
  //
  // Pushes this machine's clipboard to `peer` before a held paste goes on;
  // `completion(ready)` exactly once, on any thread.
  std::function<void(const Uuid& peer, std::function<void(bool ready)> completion)> prepareClipboardPaste;
  // The pointer entered `peer`'s desktop (edge or command): first
  // `onPresentationDisplay` with the local display it left, then `onActivated`.
  std::function<void(const DisplayPacket& display)> onPresentationDisplay;
  std::function<void(const Uuid& peer)> onActivated;
  // The pointer came back from `peer`.
  std::function<void(const Uuid& peer)> onReturned;
  // The controller's own state, for the pointer status line.
  std::function<void(WorkspacePointerStatus status)> onStatus;
  // The user pressed the emergency chord.
  std::function<void()> onEmergencyStop;
  // `peer`'s route was dropped by the controller itself (liveness, rejected
  // input, failed paste, entry timeout, capture lost). Not reported for routes
  // ended by `update`, `stop` or `disconnected`.
  std::function<void(const Uuid& peer)> onTargetLost;
  // `peer`'s route under `lease` can take the pointer.
  std::function<void(const Uuid& peer, const Uuid& lease)> onTargetReady;

  // Replaces the targets. A target whose display is not valid counts as
  // absent. A removed peer's route ends with "controlEnd"; a new peer or a
  // new lease starts a route at sequence 0; an unchanged lease keeps its
  // route. Rebuilds the capture from `source` (this machine's main display)
  // and restarts the heartbeat timer, every time.
  void update(std::vector<WorkspacePointerTarget> targets, DisplayPacket source,
              std::vector<LocalWorkspaceDisplay> localDisplays, std::vector<DevicePlacement> occupiedPlacements);
  // Ends every route (with "controlEnd" when `sendEnd`), discards a held
  // paste, stops capture and timer; reports `WorkspacePointerStatus::paused`.
  void stop(bool sendEnd);
  // The peers that take the clipboard only before a paste. Withdrawing it
  // from the peer that has the pointer fails a held paste (its route ends).
  void configurePasteSharing(std::set<Uuid> peers);
  // Peers measured for diagnostics, with their deadlines (uptime seconds).
  void configureInputDiagnostics(std::map<Uuid, double> deadlines);
  // Snapshots of every measured peer; `completion` once on the main queue.
  void collectInputDiagnostics(std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion);
  // This machine's keyboard layout (an invalid identifier counts as none)
  // and the peers with layout sync; sends one heartbeat to every target.
  void keyboardLayout(std::optional<std::string> identifier, std::set<Uuid> syncPeers);
  // Shows or hides the mirrored system cursor while `peer` has the pointer.
  void presentSystemCursor(const Uuid& peer, bool visible);

  // What the control lane brought back. Each is ignored unless `peer` has a
  // route under `lease`.
  //
  // "controlHeartbeatACK": the peer is alive; the first one confirms the route.
  void acknowledged(const Uuid& peer, const Uuid& lease, std::optional<std::uint64_t> sequence);
  // "controlEntryACK" with its entry token: the peer is alive (not confirmed)
  // and the pending entry may complete.
  void entryAcknowledged(const Uuid& peer, const Uuid& lease, const Uuid& token);
  // "controlInputAppliedACK": completes a latency sample.
  void inputApplied(const Uuid& peer, const Uuid& lease, std::uint64_t sequence, double receiverQueueMS,
                    double receiverApplyMS);
  // The peer's connection closed or restarted, or it ended or refused the
  // route: drops its route silently (no message, no `onTargetLost`).
  void disconnected(const Uuid& peer, DisplayPacket source);

  // Sends the pointer to `peer`'s desktop at `point` (this machine's global
  // points). `completion(started)` once on the main queue: false unless the
  // capture runs, the route is confirmed and the capture began the entry.
  void enterDesktop(const Uuid& peer, Point point, std::function<void(bool started)> completion);
  // Brings the pointer back to this machine (at `point` when it lies on a
  // local display). `completion`, when given, once on the main queue after
  // the controller's own reaction to the return has been queued.
  void returnToLocal(std::optional<Point> point, std::function<void()> completion);

private:
  friend class Engine<WorkspacePointerController>;

  struct State;
  struct Binding;

  WorkspacePointerController(Services services, std::shared_ptr<ExclusiveEngineQueue> exclusive);
  void releaseOnQueue();

  // Everything below runs on the controller queue unless it says otherwise.
  void replaceTargets(const std::vector<WorkspacePointerTarget>& list, const DisplayPacket& source);
  void stopRoutes(bool sendEnd);
  std::vector<WorkspacePointerTarget> targetList() const;
  void forget(const Uuid& peer);
  void sendEnd(const Uuid& peer, const Uuid& lease);
  void postStatus(WorkspacePointerStatus status);
  void postTargetLost(const Uuid& peer);
  DisplayPacket mainDisplay() const;

  // Heartbeats and liveness.
  void refreshTimer();
  void tick();
  bool isResting(double time) const;
  // Input is going out to a peer: heartbeats at the 200 ms cadence from now.
  void wake();
  bool dropRoute(const Uuid& peer, const DisplayPacket& source);

  // Forwarding. `enqueue` and `enqueueEntry` run on the capture's thread.
  void enqueue(const Uuid& peer, const InputPacket& packet);
  void enqueueEntry(const Uuid& peer, const Uuid& token, const InputPacket& packet);
  void send(std::string_view kind, const Uuid& peer, const std::optional<InputPacket>& packet,
            const std::optional<Uuid>& handoff, std::optional<double> capturedAt, bool afterPaste);
  void holdForPaste(const Uuid& peer, const Uuid& lease, const InputPacket& packet, std::optional<double> capturedAt);
  void reject(const Uuid& peer, const WorkspacePointerTarget& target, const std::optional<InputPacket>& packet);
  WorkspaceMotionBatcher& motionBatcher();
  void resetMotionBatcher();
  void discardPaste();

  // Capture wiring and recovery.
  void rebuildCapture(const DisplayPacket& source);
  void connectCapture(const std::shared_ptr<WorkspacePointerCapture>& capture);
  void bindPresentation(WorkspacePointerCapture::Callbacks& callbacks,
                        const std::shared_ptr<WorkspacePointerCapture>& capture);
  void captureStarted(const std::shared_ptr<WorkspacePointerCapture>& capture, bool ok, const DisplayPacket& source);
  void activated(const Uuid& peer, const std::optional<Uuid>& previous, const std::optional<DisplayPacket>& display,
                 const Uuid& binding, std::uint64_t revision);
  void returned(const Uuid& peer, const Uuid& binding, std::uint64_t revision);
  void entryTimedOut(const Uuid& peer, const Uuid& lease);
  void captureLost(const WorkspacePointerCapture* capture);
  void scheduleCaptureRecovery(const DisplayPacket& source);

  // The engine's queue, where the capture runs too: each capture keeps it.
  const std::shared_ptr<ExclusiveEngineQueue> exclusive_;
  Services services_;
  std::unique_ptr<State> state_;
};

}  // namespace quandrel
