#include "engine/video/remote_window_geometry.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

GeometryRect RemoteWindowGeometry::pixelFittedRect(double contentWidth, double contentHeight,
                                                   const GeometryRect& bounds, double backingScale) {
  if (!positiveFinite(contentWidth) || !positiveFinite(contentHeight) || !positiveFinite(bounds.width) ||
      !positiveFinite(bounds.height) || !positiveFinite(backingScale) || !std::isfinite(bounds.x) ||
      !std::isfinite(bounds.y)) {
    return {};
  }
  const double scale = std::min(bounds.width / contentWidth, bounds.height / contentHeight);
  const double width = contentWidth * scale;
  const double height = contentHeight * scale;
  const double left = bounds.x + (bounds.width - width) / 2;
  const double top = bounds.y + (bounds.height - height) / 2;
  auto snap = [backingScale](double edge) { return std::round(edge * backingScale) / backingScale; };
  const double snappedLeft = snap(left);
  const double snappedTop = snap(top);
  return GeometryRect{snappedLeft, snappedTop, snap(left + width) - snappedLeft, snap(top + height) - snappedTop};
}

}  // namespace quandrel
