#pragma once

#include <cmath>

#include "runtime/json.h"

namespace quandrel {

// A position or a movement in points (x to the right, y downward).
// Equality is floating-point equality: a NaN coordinate never compares equal.
struct Point {
  double x = 0;
  double y = 0;

  bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
  friend bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

  json::Json toJson() const { return json::Writer().set("x", x).set("y", y).take(); }
  static Point fromJson(const json::Json& j) {
    json::Reader r(j);
    return Point{r.required<double>("x"), r.required<double>("y")};
  }
};

}  // namespace quandrel
