#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/handoff_edge.h"
#include "core/point.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "engine/pointer/desktop_shortcut_registry.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/pointer_handoff_experiment.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_target.h"
#include "platform/cursor_presentation.h"
#include "platform/display_services.h"
#include "platform/input_tap.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// What a control request asked of the peer, waiting for its answer.
enum class PendingControlMode { pointer, keyboard, cursorProbe };

// The one control request of this device awaiting a peer's answer: the peer,
// the request id (sent as the request's lease) and what the grant starts.
// `edge` is meaningful in pointer mode only.
struct PendingControl {
  Uuid peer;
  Uuid id;
  PendingControlMode mode = PendingControlMode::pointer;
  HandoffEdge edge = HandoffEdge::right;

  friend bool operator==(const PendingControl&, const PendingControl&) = default;
};

// Which of its own texts `pointerStatus` holds, so that a handler that
// replaces one particular status recognises it by identity, not by wording
// (the wording is localised).
enum class PointerStatusKind { other, timedHandoffActive, crossingActive };

// Route requests and hand-off restarts back off alike: 0.25, 0.5, 1, 2 and
// 2 s for the first five retries (`attempt` 0 to 4), then 5 s each.
inline constexpr int kMaximumQuickRetries = 4;
inline constexpr double kSlowRetryDelay = 5.0;
inline double retryDelay(int attempt) {
  if (attempt > kMaximumQuickRetries) return kSlowRetryDelay;
  const double delay = 0.25 * static_cast<double>(1 << attempt);
  return delay < 2.0 ? delay : 2.0;
}

// The pointer crossing engines of the workspace model with the bookkeeping of
// routes and requests around them. Main queue only.
struct WorkspacePointerEngines {
  // The one cursor presentation the captures share; none when this desktop
  // cannot hide or move the cursor.
  std::shared_ptr<platform::CursorPresentation> cursor;
  // The one input tap every capture runs a loop of.
  std::shared_ptr<platform::InputTap> tap;
  // This device's displays and the watch of their changes.
  std::unique_ptr<platform::DisplayServices> displays;
  std::unique_ptr<platform::DisplayServices::Watch> displayWatch;
  // The desktop shortcuts registered as system-wide hot keys.
  std::unique_ptr<DesktopShortcutRegistry> shortcuts;
  // The crossing controller and the timed hand-off over one edge; none when
  // this desktop cannot capture input.
  std::shared_ptr<WorkspacePointerController> controller;
  std::shared_ptr<PointerHandoffExperiment> handoff;

  // This device's displays, also read by the controller's queue (under
  // `displaysLock`), and the main display's bounds while none is known.
  mutable std::mutex displaysLock;
  std::vector<LocalWorkspaceDisplay> localDisplays;
  DisplayPacket fallbackMainDisplay;
  // The "local" display's bounds, else the fallback. Any thread.
  DisplayPacket mainDisplay() const;

  // Requests and routes, per peer.
  std::optional<PendingControl> pendingControl;
  // The peer of the running timed pointer hand-off.
  std::optional<Uuid> activePointerPeer;
  // Whether that hand-off actually ran (its start succeeded); decides how
  // soon an interrupted hand-off is asked for again.
  bool handoffRan = false;
  // Restarts of the timed hand-off since one last ran.
  int handoffRestarts = 0;
  // Peer to the lease of its "workspacePointerRequest" awaiting an answer.
  std::map<Uuid, Uuid> pendingWorkspacePointer;
  // Peer to the back-off retries since its last grant or reset.
  std::map<Uuid, int> workspacePointerRetries;
  // Peers that granted a route, with the target handed to the controller.
  std::map<Uuid, WorkspacePointerTarget> workspaceTargets;
  // The peer this device controls now, through the crossing controller.
  std::optional<Uuid> remoteControlPeer;
  // The desktop-shortcut jump: its peer, where the pointer returns when it
  // ends, and a token renewed whenever either changes.
  std::optional<Uuid> shortcutScreenPeer;
  std::optional<Point> shortcutReturnPoint;
  Uuid shortcutGeneration = Uuid::random();
  PointerStatusKind statusKind = PointerStatusKind::other;

  ~WorkspacePointerEngines() {
    controller.reset();
    handoff.reset();
    shortcuts.reset();
    displayWatch.reset();
  }
};

}  // namespace quandrel
