#include "core/topology.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/error.h"

namespace quandrel {
namespace {

// Two edge times closer than this count as the same instant (a corner).
constexpr double kCornerTolerance = 1e-9;

bool isValidTile(const DisplayTile& tile) {
  return !tile.id.empty() && !tile.peer.empty() && tile.size.isValid() &&
         tile.column >= -Topology::kCellLimit && tile.column <= Topology::kCellLimit &&
         tile.row >= -Topology::kCellLimit && tile.row <= Topology::kCellLimit;
}

// The inset from the entered edge: one point, or half the dimension on a
// display smaller than two points.
double insetFor(double dimension) { return std::min(dimension * 0.5, 1.0); }

double clampInside(double value, double dimension, double inset) {
  return std::min(dimension - inset, std::max(inset, value));
}

}  // namespace

Topology::Topology(std::vector<DisplayTile> tiles) : tiles_(std::move(tiles)) {
  for (auto it = tiles_.begin(); it != tiles_.end(); ++it) {
    if (!isValidTile(*it)) fail(TopologyError::invalidTile);
    for (auto earlier = tiles_.begin(); earlier != it; ++earlier)
      if (earlier->id == it->id) fail(TopologyError::duplicateID);
    for (auto earlier = tiles_.begin(); earlier != it; ++earlier)
      if (earlier->column == it->column && earlier->row == it->row) fail(TopologyError::overlappingCell);
  }
}

const DisplayTile* Topology::neighbor(const DisplayTile& of, std::int64_t dx, std::int64_t dy) const {
  if (dy == 0 && dx != 0) {
    const DisplayTile* best = nullptr;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const auto& tile : tiles_) {
      if (tile.row != of.row) continue;
      const std::int64_t offset = tile.column - of.column;
      if (offset * dx <= 0) continue;
      const std::int64_t distance = offset < 0 ? -offset : offset;
      if (distance < bestDistance) {
        best = &tile;
        bestDistance = distance;
      }
    }
    return best;
  }
  for (const auto& tile : tiles_)
    if (tile.column == of.column + dx && tile.row == of.row + dy) return &tile;
  return nullptr;
}

std::optional<EdgeTransition> Topology::transition(const std::string& from, Point at, Point movement,
                                                   const std::set<std::string>& ready) const {
  const auto source = std::find_if(tiles_.begin(), tiles_.end(), [&](const DisplayTile& t) { return t.id == from; });
  if (source == tiles_.end()) return std::nullopt;
  const double w = source->size.width;
  const double h = source->size.height;
  const double x = at.x, y = at.y, dx = movement.x, dy = movement.y;
  if (!at.isFinite() || !movement.isFinite()) return std::nullopt;
  if (x < 0 || x > w || y < 0 || y > h) return std::nullopt;
  if (dx == 0 && dy == 0) return std::nullopt;

  // Times to the edges as fractions of the movement.
  constexpr double kNever = std::numeric_limits<double>::infinity();
  std::int64_t hdir = 0, vdir = 0;
  double tx = kNever, ty = kNever;
  if (dx > 0) {
    tx = (w - x) / dx;
    hdir = 1;
  } else if (dx < 0) {
    tx = (0 - x) / dx;
    hdir = -1;
  }
  if (dy > 0) {
    ty = (h - y) / dy;
    vdir = 1;
  } else if (dy < 0) {
    ty = (0 - y) / dy;
    vdir = -1;
  }
  double hit = std::min(tx, ty);
  if (!(hit >= 0 && hit <= 1)) return std::nullopt;

  bool crossX = std::abs(tx - hit) < kCornerTolerance;
  bool crossY = std::abs(ty - hit) < kCornerTolerance;

  // Leaving through one edge near a corner while the other edge is also
  // reached in this movement: with nothing beside the tile in that direction,
  // a ready diagonal tile takes the pointer instead.
  if (crossX != crossY && std::max(tx, ty) <= 1 && !ready.empty() &&
      !neighbor(*source, crossX ? hdir : 0, crossY ? vdir : 0)) {
    const bool diagonalReady = std::any_of(tiles_.begin(), tiles_.end(), [&](const DisplayTile& t) {
      return t.column == source->column + hdir && t.row == source->row + vdir && ready.contains(t.id);
    });
    if (diagonalReady) {
      crossX = crossY = true;
      hit = std::max(tx, ty);
    }
  }

  const DisplayTile* target = neighbor(*source, crossX ? hdir : 0, crossY ? vdir : 0);
  if (!target || !ready.contains(target->id)) return std::nullopt;
  const double tw = target->size.width;
  const double th = target->size.height;
  const double insetX = insetFor(tw);
  const double insetY = insetFor(th);

  const double entryX = crossX ? (hdir > 0 ? insetX : tw - insetX) : clampInside((x + dx * hit) / w * tw, tw, insetX);
  const double entryY = crossY ? (vdir > 0 ? insetY : th - insetY) : clampInside((y + dy * hit) / h * th, th, insetY);
  return EdgeTransition{target->id, Point{entryX, entryY}, Point{(1 - hit) * dx, (1 - hit) * dy}};
}

}  // namespace quandrel
