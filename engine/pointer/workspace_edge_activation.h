#pragma once

#include "core/point.h"
#include "core/size.h"

namespace quandrel {

// When a local pointer really stands at a display edge.
struct WorkspaceEdgeActivation {
  // The inset the capture passes: a pointer one point short of the right or
  // bottom edge that moves outward counts as at that edge.
  static constexpr double kInset = 1;

  // Snaps `point` (relative to the display's top-left corner) onto the edge
  // `movement` pushes against: x to 0 when moving left at x <= 0, to the
  // width when moving right within `inset` of it; y likewise. Unchanged for
  // non-finite input, a size not greater than 0 or a negative inset. Pure;
  // no allocation.
  static Point snapped(Point point, Point movement, Size size, double inset);
};

}  // namespace quandrel
