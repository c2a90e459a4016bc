#include "core/topology.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "runtime/error.h"
#include "core/core_test_support.h"

namespace quandrel {

void PrintTo(const EdgeTransition& t, std::ostream* os) {
  *os << "{" << t.target << " entry (" << t.entry.x << ", " << t.entry.y << ") remaining ("
      << t.remainingMovement.x << ", " << t.remainingMovement.y << ")}";
}

namespace {

DisplayTile tile(std::string id, std::int64_t column, std::int64_t row, Size size = {100, 100}) {
  return DisplayTile{std::move(id), "peer", column, row, size};
}

std::optional<TopologyError> constructionError(std::vector<DisplayTile> tiles) {
  try {
    Topology topology(tiles);
    EXPECT_EQ(topology.tiles(), tiles);
    return std::nullopt;
  } catch (const Error<TopologyError>& e) {
    return e.code();
  }
}

TEST(Topology, ValidationReportsTheFirstBadTile) {
  const DisplayTile good = tile("a", 0, 0);
  auto with = [&](auto change) {
    DisplayTile t = good;
    change(t);
    return t;
  };
  struct Case {
    const char* name;
    std::vector<DisplayTile> tiles;
    std::optional<TopologyError> expected;
  };
  const Case cases[] = {
      {"empty list", {}, std::nullopt},
      {"cells at the limits", {tile("a", 10000, -10000), tile("b", -10000, 10000)}, std::nullopt},
      {"kept in the given order", {tile("z", 5, 0), tile("a", 0, 0), tile("m", 1, 0)}, std::nullopt},
      {"empty id", {with([](DisplayTile& t) { t.id = ""; })}, TopologyError::invalidTile},
      {"empty peer", {with([](DisplayTile& t) { t.peer = ""; })}, TopologyError::invalidTile},
      {"zero width", {with([](DisplayTile& t) { t.size.width = 0; })}, TopologyError::invalidTile},
      {"negative height", {with([](DisplayTile& t) { t.size.height = -1; })}, TopologyError::invalidTile},
      {"NaN width", {with([](DisplayTile& t) { t.size.width = kNaN; })}, TopologyError::invalidTile},
      {"infinite height", {with([](DisplayTile& t) { t.size.height = kInf; })}, TopologyError::invalidTile},
      {"column 10001", {tile("a", 10001, 0)}, TopologyError::invalidTile},
      {"column -10001", {tile("a", -10001, 0)}, TopologyError::invalidTile},
      {"row 10001", {tile("a", 0, 10001)}, TopologyError::invalidTile},
      {"row -10001", {tile("a", 0, -10001)}, TopologyError::invalidTile},
      {"same id", {tile("a", 0, 0), tile("a", 1, 0)}, TopologyError::duplicateID},
      {"same cell", {tile("a", 0, 0), tile("b", 0, 0)}, TopologyError::overlappingCell},
      {"same id and cell reports the id", {tile("a", 0, 0), tile("a", 0, 0)}, TopologyError::duplicateID},
      {"invalid tile before later collisions",
       {tile("a", 0, 0), tile("", 0, 0), tile("a", 0, 0)},
       TopologyError::invalidTile},
      {"collision before a later invalid tile",
       {tile("a", 0, 0), tile("b", 0, 0), tile("c", 20000, 0)},
       TopologyError::overlappingCell},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(constructionError(c.tiles), c.expected);
  }
}

struct TransitionCase {
  const char* name;
  std::vector<DisplayTile> tiles;
  std::string from;
  Point at;
  Point movement;
  std::set<std::string> ready;
  std::optional<EdgeTransition> expected;
};

void expectTransitions(const std::vector<TransitionCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Topology topology(c.tiles);
    EXPECT_EQ(topology.transition(c.from, c.at, c.movement, c.ready), c.expected);
  }
}

TEST(Topology, StraightCrossings) {
  // "a" 1000 x 500 at (0, 0); "b" 2000 x 1000 three columns to the right;
  // "c" two rows below "a" with nothing in between.
  const std::vector<DisplayTile> grid = {tile("a", 0, 0, {1000, 500}), tile("b", 3, 0, {2000, 1000}),
                                         tile("c", 0, 2), tile("w", -1, 0, {300, 200})};
  const std::set<std::string> all = {"a", "b", "c", "w"};
  expectTransitions({
      {"empty topology", {}, "a", {0, 0}, {-5, 0}, {"a"}, std::nullopt},
      {"on the edge moving out: whole movement remains, y mapped proportionally",
       grid, "a", {1000, 250}, {10, 0}, all, EdgeTransition{"b", {1, 500}, {10, 0}}},
      {"reaching the edge mid-movement", grid, "a", {995, 123}, {10, 4}, all,
       EdgeTransition{"b", {1, 250}, {5, 2}}},
      {"entry y clamped one point inside", grid, "a", {1000, 0}, {3, 0}, all, EdgeTransition{"b", {1, 1}, {3, 0}}},
      {"entering through the target's right side", grid, "a", {0, 100}, {-4, 0}, all,
       EdgeTransition{"w", {299, 40}, {-4, 0}}},
      {"from the target back, skipping empty columns", grid, "b", {0, 500}, {-2, 0}, all,
       EdgeTransition{"a", {999, 250}, {-2, 0}}},
      {"vertical steps never skip cells", grid, "a", {500, 500}, {0, 10}, all, std::nullopt},
      {"nothing above", grid, "a", {500, 0}, {0, -10}, all, std::nullopt},
      {"neighbour not ready", grid, "a", {1000, 250}, {10, 0}, {"a", "c"}, std::nullopt},
      {"unknown source", grid, "x", {0, 0}, {-5, 0}, all, std::nullopt},
      {"movement stops short of the edge", grid, "a", {990, 250}, {9.5, 0}, all, std::nullopt},
      {"movement exactly reaches the edge", grid, "a", {990, 250}, {10, 0}, all,
       EdgeTransition{"b", {1, 500}, {0, 0}}},
      {"moving inward from the edge", grid, "a", {1000, 250}, {-10, 0}, all, std::nullopt},
      {"zero movement", grid, "a", {1000, 250}, {0, 0}, all, std::nullopt},
      {"position right of the tile", grid, "a", {1000.5, 250}, {10, 0}, all, std::nullopt},
      {"position above the tile", grid, "a", {1000, -0.5}, {10, 0}, all, std::nullopt},
      {"NaN position", grid, "a", {kNaN, 250}, {10, 0}, all, std::nullopt},
      {"infinite movement", grid, "a", {1000, 250}, {kInf, 0}, all, std::nullopt},
      {"NaN movement", grid, "a", {1000, 250}, {10, kNaN}, all, std::nullopt},
  });
}

TEST(Topology, NearestNeighbourMustBeReadyEvenWhenAFartherOneIs) {
  expectTransitions({
      {"the nearer tile blocks", {tile("s", 0, 0), tile("near", 1, 0), tile("far", 2, 0)}, "s", {100, 50},
       {5, 0}, {"far"}, std::nullopt},
      {"list order does not beat distance", {tile("s", 0, 0), tile("far", 4, 0), tile("near", 2, 0)}, "s",
       {100, 50}, {5, 0}, {"far", "near"}, EdgeTransition{"near", {1, 50}, {5, 0}}},
  });
}

TEST(Topology, TinyTargetUsesHalfItsSizeAsInset) {
  expectTransitions({
      {"1.5 x 1.5 target", {tile("s", 0, 0), tile("t", 1, 0, {1.5, 1.5})}, "s", {100, 50}, {2, 0}, {"t"},
       EdgeTransition{"t", {0.75, 0.75}, {2, 0}}},
      {"1.5 x 1.5 target entered from below", {tile("s", 0, 0), tile("t", 0, -1, {1.5, 1.5})}, "s", {50, 0},
       {0, -2}, {"t"}, EdgeTransition{"t", {0.75, 0.75}, {0, -2}}},
  });
}

TEST(Topology, CornersAndDiagonalFallback) {
  // "s" 100 x 100 at (0, 0); from (98, 90) moving (4, 16) the right edge is
  // reached at 0.5 of the movement and the bottom edge at 0.625.
  const DisplayTile s = tile("s", 0, 0);
  const DisplayTile diagonal = tile("d", 1, 1, {50, 40});
  const DisplayTile right = tile("r", 1, 0, {200, 200});
  const DisplayTile farRight = tile("f", 5, 0, {200, 200});
  const DisplayTile below = tile("b", 0, 1);
  expectTransitions({
      {"right then bottom, diagonal ready: entered at its top-left, remainder from the later edge",
       {s, diagonal}, "s", {98, 90}, {4, 16}, {"d"}, EdgeTransition{"d", {1, 1}, {1.5, 6}}},
      {"diagonal not ready", {s, diagonal}, "s", {98, 90}, {4, 16}, {"s"}, std::nullopt},
      {"nothing ready", {s, diagonal}, "s", {98, 90}, {4, 16}, {}, std::nullopt},
      {"bottom edge not reached in this movement", {s, diagonal}, "s", {98, 50}, {4, 16}, {"d"}, std::nullopt},
      {"a tile to the right takes precedence", {s, diagonal, right}, "s", {98, 90}, {4, 16}, {"d", "r"},
       EdgeTransition{"r", {1, 196}, {2, 8}}},
      {"a tile to the right that is not ready still blocks the diagonal", {s, diagonal, right}, "s", {98, 90},
       {4, 16}, {"d"}, std::nullopt},
      {"a distant tile in the same row counts as the neighbour", {s, diagonal, farRight}, "s", {98, 90},
       {4, 16}, {"d"}, std::nullopt},
      {"bottom first then right", {s, diagonal}, "s", {90, 98}, {16, 4}, {"d"},
       EdgeTransition{"d", {1, 1}, {6, 1.5}}},
      {"up and left into the diagonal's bottom-right", {s, tile("ul", -1, -1, {300, 200})}, "s", {2, 10},
       {-4, -16}, {"ul"}, EdgeTransition{"ul", {299, 199}, {-1.5, -6}}},
      {"exact corner looks up the diagonal cell directly", {s, diagonal}, "s", {90, 90}, {20, 20}, {"d"},
       EdgeTransition{"d", {1, 1}, {10, 10}}},
      {"exact corner with no diagonal tile", {s, right, below}, "s", {90, 90}, {20, 20}, {"r", "b"},
       std::nullopt},
      {"corner within tolerance", {s, diagonal}, "s", {90, 90}, {20, 19.999999999}, {"d"},
       EdgeTransition{"d", {1, 1}, {10, 0.5 * 19.999999999}}},
  });
}

}  // namespace
}  // namespace quandrel
