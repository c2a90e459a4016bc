#pragma once

#include <optional>

#include "core/point.h"
#include "core/size.h"

namespace quandrel {

// Maps between a remote screen and a local viewport that shows it whole:
// scaled by the same factor on both axes to fit, centred, with margins on
// the two sides where the aspect ratios differ. Both spaces have their origin
// at the top-left and grow the same way. Immutable; made only by `make`.
class ViewportTransform {
public:
  // Nothing unless both sizes are valid and the resulting scale and margins
  // are finite (extreme sizes can overflow or underflow them).
  static std::optional<ViewportTransform> make(Size remote, Size viewport);

  // The remote point shown at a viewport point; nothing for a non-finite
  // point or one in a margin. Edges are inclusive; nothing is clamped.
  std::optional<Point> remotePoint(Point viewportPoint) const;
  // Where a remote point is shown; nothing for a non-finite point or one
  // outside the remote screen (edges inclusive).
  std::optional<Point> viewportPoint(Point remotePoint) const;

  const Size& remote() const { return remote_; }
  const Size& viewport() const { return viewport_; }
  // Viewport units per remote unit.
  double scale() const { return scale_; }
  // Position in the viewport of the remote screen's origin: the left and top margins.
  const Point& offset() const { return offset_; }

  friend bool operator==(const ViewportTransform&, const ViewportTransform&) = default;

private:
  ViewportTransform(Size remote, Size viewport, double scale, Point offset)
      : remote_(remote), viewport_(viewport), scale_(scale), offset_(offset) {}

  bool contains(Point remotePoint) const;

  Size remote_;
  Size viewport_;
  double scale_;
  Point offset_;
};

}  // namespace quandrel
