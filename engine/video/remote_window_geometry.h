#pragma once

namespace quandrel {

// A rectangle in pixels or points, origin at the top left.
struct GeometryRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const GeometryRect&, const GeometryRect&) = default;
};

// How remote content is laid into a local surface.
struct RemoteWindowGeometry {
  // Content of `contentWidth` x `contentHeight` scaled by
  // min(bounds width / content width, bounds height / content height),
  // centred in `bounds`, its four edges snapped to whole device pixels
  // (edge x scale, rounded half away from zero, / scale). The zero rectangle
  // when the content size is not positive and finite, the bounds are empty,
  // or the backing scale is not positive and finite.
  static GeometryRect pixelFittedRect(double contentWidth, double contentHeight, const GeometryRect& bounds,
                                      double backingScale);
};

}  // namespace quandrel
