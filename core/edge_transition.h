#pragma once

#include <string>

#include "core/point.h"

namespace quandrel {

// A pointer movement that leaves its tile: the tile it enters, where it is
// placed there (target coordinates) and the movement not used up in reaching
// the edge, which the caller goes on applying on the target.
struct EdgeTransition {
  std::string target;
  Point entry;
  Point remainingMovement;

  friend bool operator==(const EdgeTransition&, const EdgeTransition&) = default;
};

}  // namespace quandrel
