#include "core/viewport_transform.h"

#include <cmath>

namespace quandrel {

// Within the remote screen, edges included. Written so that NaN is outside.
bool ViewportTransform::contains(Point remotePoint) const {
  return 0 <= remotePoint.x && remotePoint.x <= remote_.width && 0 <= remotePoint.y && remotePoint.y <= remote_.height;
}

std::optional<ViewportTransform> ViewportTransform::make(Size remote, Size viewport) {
  if (!remote.isValid() || !viewport.isValid()) return std::nullopt;
  const double vertical = viewport.height / remote.height;
  const double horizontal = viewport.width / remote.width;
  const double scale = vertical < horizontal ? vertical : horizontal;
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;
  const Point offset{(viewport.width - remote.width * scale) * 0.5, (viewport.height - remote.height * scale) * 0.5};
  if (!offset.isFinite()) return std::nullopt;
  return ViewportTransform(remote, viewport, scale, offset);
}

std::optional<Point> ViewportTransform::remotePoint(Point viewportPoint) const {
  if (!viewportPoint.isFinite()) return std::nullopt;
  const Point remote{(viewportPoint.x - offset_.x) / scale_, (viewportPoint.y - offset_.y) / scale_};
  if (!contains(remote)) return std::nullopt;
  return remote;
}

std::optional<Point> ViewportTransform::viewportPoint(Point remotePoint) const {
  if (!remotePoint.isFinite() || !contains(remotePoint)) return std::nullopt;
  return Point{remotePoint.x * scale_ + offset_.x, remotePoint.y * scale_ + offset_.y};
}

}  // namespace quandrel
