#pragma once

#include "runtime/json.h"

namespace quandrel {

// A rectangle in points: the bounds of a display or a window, or a window
// size. Receivers check isValid() before using one that came from another
// machine. JSON: the four keys "x", "y", "width", "height", all required.
struct DisplayPacket {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // The largest accepted magnitude of an origin coordinate and of a side.
  static constexpr double kMaximumCoordinate = 131072;

  // All four finite; 0 < width, height <= 131072; |x|, |y| <= 131072.
  bool isValid() const;

  friend bool operator==(const DisplayPacket&, const DisplayPacket&) = default;

  json::Json toJson() const;
  static DisplayPacket fromJson(const json::Json& j);
};

}  // namespace quandrel
