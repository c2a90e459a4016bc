#include "engine/pointer/workspace_edge_activation.h"

#include <cmath>

namespace quandrel {

Point WorkspaceEdgeActivation::snapped(Point point, Point movement, Size size, double inset) {
  if (!point.isFinite() || !movement.isFinite() || !size.isValid() || !std::isfinite(inset) || inset < 0) {
    return point;
  }
  Point result = point;
  if (movement.x < 0 && point.x <= 0) {
    result.x = 0;
  } else if (movement.x > 0 && size.width - point.x <= inset) {
    result.x = size.width;
  }
  if (movement.y < 0 && point.y <= 0) {
    result.y = 0;
  } else if (movement.y > 0 && size.height - point.y <= inset) {
    result.y = size.height;
  }
  return result;
}

}  // namespace quandrel
