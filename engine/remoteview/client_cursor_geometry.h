#pragma once

#include <optional>

#include "core/point.h"
#include "core/size.h"
#include "engine/video/remote_window_geometry.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/records/remote_screen_scaling.h"

namespace quandrel {

// Where a remote screen's picture sits in a local view, and how points move
// between the remote display's coordinates and the view's. Pure functions
// of their arguments; every value is in points, every rectangle and point
// has its origin at the top left with y growing downward (remote display
// and local view alike). `source` is the local area the picture is laid
// into.
struct ClientCursorGeometry {
  // The picture's rectangle: the remote size scaled by
  // min(source width / remote width, source height / remote height) (with
  // `original` at most 1: shown at its size when it fits, else shrunk),
  // centred on the source's centre. The zero rectangle when the remote size
  // or the source's size is not finite and positive, or the source's origin
  // is not finite.
  static GeometryRect fittedRect(Size remoteSize, const GeometryRect& source, RemoteScreenScaling scaling);

  // A remote point shown in the view: its position relative to the remote
  // size, each coordinate clamped to 0...1, placed in the fitted rectangle
  // and kept below the source's far edges (at most source max - 1). Nothing
  // when the point is not finite or the fitted rectangle is empty.
  static std::optional<Point> systemPoint(Point remote, Size remoteSize, const GeometryRect& source,
                                          RemoteScreenScaling scaling);

  // A view point in remote coordinates, unclamped (points outside the
  // picture land outside the remote display). Nothing when the point is not
  // finite or the fitted rectangle is empty, so no caller ever moves a
  // pointer to a non-finite place.
  static std::optional<Point> remotePoint(Point local, Size remoteSize, const GeometryRect& source,
                                          RemoteScreenScaling scaling);

  // The next remote pointer position for a local pointer move, per axis: the
  // local position mapped into remote coordinates (or `previous` on an axis
  // that did not move); while the local pointer is pinned at the source's
  // far edge (one point of slack) and keeps moving outward, the remote
  // pointer goes on past the remote display's far edge (at least the remote
  // width or height); likewise at the near edge (no slack) past 0. Nothing
  // when an input is not finite or the fitted rectangle is empty.
  static std::optional<Point> remoteMotion(Point local, Point movement, Point previous, Size remoteSize,
                                           const GeometryRect& source, RemoteScreenScaling scaling);

  // Where to draw `appearance`'s image so that its hot spot lands on the
  // position `normalized` (each coordinate clamped to 0...1, y from the top)
  // within `in`. Nothing when the appearance is not valid, `in` has no
  // finite positive size, or `normalized` is not finite.
  static std::optional<GeometryRect> frame(Point normalized, const GeometryRect& in,
                                           const RemoteCursorAppearance& appearance);
};

}  // namespace quandrel
