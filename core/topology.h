#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/display_tile.h"
#include "core/edge_transition.h"
#include "core/point.h"
#include "core/topology_error.h"

namespace quandrel {

// The grid of displays that share one pointer, and the question asked of it
// on every pointer movement: does the movement leave its tile, and where to.
// Immutable after construction; every query is a linear scan of the tiles
// (one per display, so few).
class Topology {
public:
  static constexpr std::int64_t kCellLimit = 10000;

  // An empty topology: every transition is absent.
  Topology() = default;
  // Throws Error<TopologyError> for the first tile, in list order, that is
  // invalid or repeats an earlier tile's id or cell. Keeps the list as given.
  explicit Topology(std::vector<DisplayTile> tiles);

  const std::vector<DisplayTile>& tiles() const { return tiles_; }

  // The tile entered when the pointer at `at` on tile `from` makes `movement`
  // (x and y deltas), provided the tile entered is named in `ready`. Absent
  // (the pointer stays on its tile) for an unknown source, a non-finite or
  // off-tile position, a zero or non-finite movement, a movement that does not
  // reach an edge, and a missing or not-ready neighbour. Never throws.
  std::optional<EdgeTransition> transition(const std::string& from, Point at, Point movement,
                                           const std::set<std::string>& ready) const;

private:
  // A horizontal step reaches the nearest tile on that side of the same row,
  // skipping empty columns; any other step names exactly one cell.
  const DisplayTile* neighbor(const DisplayTile& of, std::int64_t dx, std::int64_t dy) const;

  std::vector<DisplayTile> tiles_;
};

}  // namespace quandrel
