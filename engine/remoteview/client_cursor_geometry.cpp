#include "engine/remoteview/client_cursor_geometry.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

bool finitePositive(double value) { return std::isfinite(value) && value > 0; }

bool usableSource(const GeometryRect& source) {
  return std::isfinite(source.x) && std::isfinite(source.y) && finitePositive(source.width) &&
         finitePositive(source.height);
}

bool empty(const GeometryRect& rect) { return !(rect.width > 0) || !(rect.height > 0); }

// `value` within 0...1; NaN becomes 0.
double unit(double value) { return value > 0 ? std::min(value, 1.0) : 0.0; }

// One axis of remoteMotion: `local`, `movement` and `previous` on that axis,
// the source's and the fitted rectangle's extent on it, the remote extent
// and the scale (fitted extent / remote extent).
struct MotionAxis {
  double local, movement, previous;
  double sourceMin, sourceMax, fittedMin, fittedMax, remoteExtent, scale;

  double next() const {
    const double absolute = movement == 0 ? previous : (local - fittedMin) / scale;
    const double relative = previous + movement / scale;
    if (local >= sourceMax - 1 && fittedMax >= sourceMax - 1 && movement > 0) {
      return std::max({absolute, relative, remoteExtent});
    }
    if (local <= sourceMin && fittedMin <= sourceMin && movement < 0) return std::min({absolute, relative, 0.0});
    return absolute;
  }
};

}  // namespace

GeometryRect ClientCursorGeometry::fittedRect(Size remoteSize, const GeometryRect& source,
                                              RemoteScreenScaling scaling) {
  if (!remoteSize.isValid() || !usableSource(source)) return {};
  double scale = std::min(source.height / remoteSize.height, source.width / remoteSize.width);
  if (scaling == RemoteScreenScaling::original) scale = std::min(scale, 1.0);
  const double width = remoteSize.width * scale;
  const double height = remoteSize.height * scale;
  return {.x = source.x + source.width / 2 - width / 2,
          .y = source.y + source.height / 2 - height / 2,
          .width = width,
          .height = height};
}

std::optional<Point> ClientCursorGeometry::systemPoint(Point remote, Size remoteSize, const GeometryRect& source,
                                                       RemoteScreenScaling scaling) {
  if (!remote.isFinite()) return std::nullopt;
  const GeometryRect fitted = fittedRect(remoteSize, source, scaling);
  if (empty(fitted)) return std::nullopt;
  const double x = fitted.x + fitted.width * unit(remote.x / remoteSize.width);
  const double y = fitted.y + fitted.height * unit(remote.y / remoteSize.height);
  return Point{std::min(x, source.x + source.width - 1), std::min(y, source.y + source.height - 1)};
}

std::optional<Point> ClientCursorGeometry::remotePoint(Point local, Size remoteSize, const GeometryRect& source,
                                                       RemoteScreenScaling scaling) {
  if (!local.isFinite()) return std::nullopt;
  const GeometryRect fitted = fittedRect(remoteSize, source, scaling);
  if (empty(fitted)) return std::nullopt;
  return Point{remoteSize.width * (local.x - fitted.x) / fitted.width,
               remoteSize.height * (local.y - fitted.y) / fitted.height};
}

std::optional<Point> ClientCursorGeometry::remoteMotion(Point local, Point movement, Point previous,
                                                        Size remoteSize, const GeometryRect& source,
                                                        RemoteScreenScaling scaling) {
  if (!local.isFinite() || !movement.isFinite() || !previous.isFinite()) return std::nullopt;
  const GeometryRect fitted = fittedRect(remoteSize, source, scaling);
  if (empty(fitted)) return std::nullopt;
  // One scale for both axes: the fitted rectangle keeps the remote aspect.
  const double scale = fitted.width / remoteSize.width;
  const MotionAxis x{local.x,  movement.x, previous.x, source.x, source.x + source.width, fitted.x,
                     fitted.x + fitted.width, remoteSize.width, scale};
  const MotionAxis y{local.y,  movement.y, previous.y, source.y, source.y + source.height, fitted.y,
                     fitted.y + fitted.height, remoteSize.height, scale};
  return Point{x.next(), y.next()};
}

std::optional<GeometryRect> ClientCursorGeometry::frame(Point normalized, const GeometryRect& in,
                                                        const RemoteCursorAppearance& appearance) {
  if (!appearance.isValid() || !usableSource(in) || !normalized.isFinite()) return std::nullopt;
  return GeometryRect{.x = in.x + in.width * unit(normalized.x) - appearance.hotX,
                      .y = in.y + in.height * unit(normalized.y) - appearance.hotY,
                      .width = appearance.width,
                      .height = appearance.height};
}

}  // namespace quandrel
