#pragma once

#include <cstdint>

#include "runtime/json.h"

namespace quandrel {

// The part of a frame that holds picture, in fractions (0 to 1) of the
// frame's width and height. Built memberwise without a check; `isValid` says
// whether it can be used.
struct RemoteFrameContentRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // All values finite, the origin not negative, a positive extent, and the
  // rectangle inside the unit square.
  bool isValid() const;
  // `isValid`, and at least one pixel each way on a frame of this size.
  bool isValid(std::int64_t frameWidth, std::int64_t frameHeight) const;

  friend bool operator==(const RemoteFrameContentRect&, const RemoteFrameContentRect&) = default;

  json::Json toJson() const;
  static RemoteFrameContentRect fromJson(const json::Json& j);
};

}  // namespace quandrel
