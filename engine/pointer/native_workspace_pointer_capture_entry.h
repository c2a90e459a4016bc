#pragma once

#include <cstdint>

#include "core/point.h"
#include "engine/pointer/workspace_pointer_target.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/input_packet.h"
#include "runtime/uuid.h"

namespace quandrel {

// An entry into a peer's desktop that was sent and not yet acknowledged. The
// pointer appears on the peer only when the peer acknowledges `token`; until
// then motion moves `point`, a virtual pointer on the target's display, and
// the entry packet is resent at most twice. Plain value of the capture's tap
// thread. Times are uptime seconds.
struct PendingEntry {
  static constexpr double kTimeout = 0.3;
  static constexpr double kResendInterval = 0.1;
  static constexpr int kResends = 2;

  enum class Step {
    none,      // nothing due
    resend,    // send `packet` again with the same token (retries grew by one)
    timedOut,  // give the entry up and tell the peer's route
  };
  enum class Motion {
    moved,      // `point` and `packet` follow the motion; the peer is told nothing
    cancelled,  // the pointer went back over the edge it entered by
  };

  WorkspacePointerTarget target;
  // Where the pointer comes from as seen from the target; only the signs of
  // its column and row count (column < 0: it enters through the target's
  // right edge, > 0 through its left edge; rows likewise with bottom and top).
  DevicePlacement incomingPlacement = DevicePlacement::right;
  Uuid token;
  double started = 0;
  // The virtual pointer on the target display, origin at its top-left corner.
  Point point;
  // Mouse moved; x and y absolute on the target: display origin + `point`.
  InputPacket packet;
  int retries = 0;

  // A fresh entry with a random token: `templatePacket` turned into a mouse
  // move at `point` on the target's display.
  static PendingEntry make(const WorkspacePointerTarget& target, DevicePlacement incomingPlacement, Point point,
                           InputPacket templatePacket, double now);

  // The tick's step at `now`: time out once 0.3 s have passed, otherwise
  // resend when the next resend (0.1 s, then 0.2 s after the start) is due.
  Step advance(double now);
  // Applies one motion's whole-point deltas to the virtual pointer.
  // Cancelled when the pointer moves back over the entry edge; otherwise the
  // point is clamped to the target display.
  Motion move(Point delta);

  friend bool operator==(const PendingEntry&, const PendingEntry&) = default;
};

// The sign of each coordinate of `to` − `from` as a placement, when that is
// one (both signs 0 is none).
std::optional<DevicePlacement> placementDirection(std::int64_t fromColumn, std::int64_t fromRow,
                                                  std::int64_t toColumn, std::int64_t toRow);

}  // namespace quandrel
