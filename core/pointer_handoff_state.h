#pragma once

#include <optional>

#include "core/handoff_edge.h"
#include "core/point.h"
#include "core/pointer_handoff_result.h"
#include "core/size.h"

namespace quandrel {

// One pointer shared between two displays: the local source and a paired
// computer's target lying beyond `edge` of the source. Decides when a local
// movement leaves through that edge, where the pointer stands on the target,
// how it moves there and when and where it comes back. The state is local
// (no `remotePoint`, the initial state) or remote; nothing expires by itself.
class PointerHandoffState {
public:
  // Gives no state unless all four dimensions are finite and greater than 0.
  static std::optional<PointerHandoffState> make(Size source, Size target, HandoffEdge edge);

  Size source() const { return source_; }
  Size target() const { return target_; }
  HandoffEdge edge() const { return edge_; }
  // Present exactly while the pointer is on the target (target coordinates).
  const std::optional<Point>& remotePoint() const { return remotePoint_; }

  // A local pointer at `sourcePoint`, brought there by `movement`: `remote`
  // when it is within the inset of the edge and moving strictly outward,
  // otherwise `local` with the state unchanged. Never `returned`.
  PointerHandoffResult observe(Point sourcePoint, Point movement);
  // Moves the remote pointer: `returned` once it reaches the target's edge
  // that faces the source, otherwise `remote` bounded to the target; `local`
  // while no pointer is remote or for a non-finite movement.
  PointerHandoffResult moveRemote(Point movement);
  // Where to place the local cursor on the source: the return mapping of the
  // remote point, or, while local, one inset inside the edge across from the
  // source's centre.
  Point localReturnPoint() const;

private:
  PointerHandoffState(Size source, Size target, HandoffEdge edge);

  Point targetEntry(Point sourcePoint) const;
  Point sourceEntry(Point targetPoint) const;
  Point boundedToTarget(Point p) const;

  Size source_;
  Size target_;
  HandoffEdge edge_;
  std::optional<Point> remotePoint_;
  // Distance kept from an edge, one value for both displays and both axes:
  // one point, less only on a display under two points in some dimension.
  double inset_;
};

}  // namespace quandrel
