#include "engine/pointer/local_cursor_placement.h"

#include <cmath>

namespace quandrel {

bool LocalCursorPlacement::place(platform::NativePoint point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !presentation_) return false;
  return presentation_->placeLocal(point);
}

}  // namespace quandrel
