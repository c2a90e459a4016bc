#pragma once

#include <cstdint>
#include <string>

#include "core/size.h"

namespace quandrel {

// One display laid on the workspace grid: this computer's own, a paired computer's, or
// a placeholder cell that is taken but not enterable. Stored unchecked;
// `Topology` validates its tiles when it is built.
struct DisplayTile {
  // Unique within a topology; what transitions name as source and target.
  std::string id;
  // Whose display this is; the caller's own tag, not interpreted here.
  std::string peer;
  // Grid cell; columns grow to the right, rows downward. Valid: -10000...10000.
  std::int64_t column = 0;
  std::int64_t row = 0;
  // Extent in points; valid when finite and greater than 0 in both dimensions.
  Size size;

  friend bool operator==(const DisplayTile&, const DisplayTile&) = default;
};

}  // namespace quandrel
