#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/point.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/display_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// Why the pointer came back to this machine; the number is part of the
// recorded diagnostic value.
enum class ReturnReason : std::uint8_t {
  edge = 0,             // pushed back across the facing edge
  configuration = 1,    // the active target vanished or changed
  stopped = 2,          // the capture stopped
  cancelled = 3,        // a commanded return cancelled the hand-off
  incomingPointer = 4,  // a peer's injected pointer arrived here meanwhile
};

// The rules for a pointer that is on a peer: when it comes back, where it
// reappears, and how a return is recorded. A peer is given by its cell
// around this machine (`placement`) and its display, of which only width
// and height count.
struct WorkspacePointerReturn {
  // The diagnostic lane on which returns are recorded.
  static constexpr std::uint16_t kDiagnosticLane = 20;

  // True when `position` (relative to the peer display's top-left corner),
  // changed by `movement`, pushes back across the edge (or corner) of the
  // peer's display that faces this machine. False for non-finite input or an
  // unusable peer display. Pure; no allocation.
  static bool shouldReturn(Point position, Point movement, DevicePlacement placement,
                           const DisplayPacket& targetDisplay);
  // Where the cursor reappears on the local source display, relative to its
  // top-left corner: the overshoot past the facing edge, or the proportional
  // position along it, kept one point (less on a tiny display) inside.
  // `sourceId` names the source display in `displays`; its cell makes the
  // placement relative. The centre of the source for unusable input.
  static Point returnPoint(Point position, DevicePlacement placement, const DisplayPacket& targetDisplay,
                           const std::string& sourceId, const DisplayPacket& sourceDisplay,
                           const std::vector<LocalWorkspaceDisplay>& displays);
  // Records one `handoffHidden` diagnostic event for `peer` with the value
  // reason + 1 (1...5). Any thread (the recorder locks).
  static void recordReturn(DiagnosticRecorder& recorder, const Uuid& peer, ReturnReason reason);
};

}  // namespace quandrel
