#pragma once

#include <cmath>

#include "runtime/json.h"

namespace quandrel {

// An extent in points. Equality is floating-point equality, field by field.
struct Size {
  double width = 0;
  double height = 0;

  // Both dimensions finite and greater than 0.
  bool isValid() const { return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0; }
  friend bool operator==(const Size& a, const Size& b) { return a.width == b.width && a.height == b.height; }

  json::Json toJson() const { return json::Writer().set("width", width).set("height", height).take(); }
  static Size fromJson(const json::Json& j) {
    json::Reader r(j);
    return Size{r.required<double>("width"), r.required<double>("height")};
  }
};

}  // namespace quandrel
