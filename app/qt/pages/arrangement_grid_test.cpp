// The arrangement grid as a value: its ranges, cells, what occupies each
// cell, its geometry, and how it is built from what the window shows.

#include "app/qt/pages/arrangement_grid.h"

#include <gtest/gtest.h>

#include "app/qt/workspace_slices.h"

namespace quandrel {
namespace {

using Occupant = ArrangementGrid::Occupant;
using Range = ArrangementGrid::Range;

DevicePlacement at(std::int64_t column, std::int64_t row) { return *DevicePlacement::make(column, row); }

Uuid peerId(int n) { return *Uuid::fromString("00000000-0000-4000-8000-0000000000" + std::to_string(10 + n)); }

ArrangementCard cardAt(int n, DevicePlacement cell) {
  return {
      .id = peerId(n), .name = "Peer " + std::to_string(n), .placement = cell, .connected = false, .displayName = {}};
}

LocalWorkspaceDisplay displayAt(std::int64_t column, std::int64_t row, bool builtIn = false) {
  return {.id = column == 0 && row == 0 ? "local" : "local:" + std::to_string(column + 10 * row),
          .name = "Screen " + std::to_string(column),
          .builtIn = builtIn,
          .bounds = {},
          .column = column,
          .row = row};
}

TEST(ArrangementGridTest, RangesReachOneSparePastFarCardsAndAroundThisComputersDisplays) {
  struct Case {
    const char* name;
    std::vector<DevicePlacement> cards;
    std::vector<DevicePlacement> attached;
    std::vector<std::pair<std::int64_t, std::int64_t>> displays;
    Range columns, rows;
  };
  const Case cases[] = {
      {"nothing placed", {}, {}, {{0, 0}}, {-2, 2}, {-1, 1}},
      {"no local display", {}, {}, {}, {-2, 2}, {-1, 1}},
      {"cards inside the smallest grid", {at(-2, 1), at(2, -1)}, {}, {{0, 0}}, {-2, 2}, {-1, 1}},
      {"a card at column 3", {at(3, 0)}, {}, {{0, 0}}, {-2, 4}, {-1, 1}},
      {"a card at column -3", {at(-3, 0)}, {}, {{0, 0}}, {-4, 2}, {-1, 1}},
      {"a card at row 2", {at(0, 2)}, {}, {{0, 0}}, {-2, 2}, {-1, 3}},
      {"a card at row -2", {at(0, -2)}, {}, {{0, 0}}, {-2, 2}, {-3, 1}},
      {"a card at column 32 stops the grid", {at(32, 0)}, {}, {{0, 0}}, {-2, 32}, {-1, 1}},
      {"a card at row -32", {at(1, -32)}, {}, {{0, 0}}, {-2, 2}, {-32, 1}},
      {"displays at columns 0 and 2", {}, {}, {{0, 0}, {2, 0}}, {-2, 3}, {-1, 1}},
      {"a display below", {}, {}, {{0, 0}, {0, 1}}, {-2, 2}, {-1, 2}},
      {"an attached display counts like a card", {at(2, 0)}, {at(3, 0)}, {{0, 0}}, {-2, 4}, {-1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangementGrid grid;
    for (std::size_t i = 0; i < c.cards.size(); ++i) grid.cards.push_back(cardAt(static_cast<int>(i), c.cards[i]));
    for (const auto& cell : c.attached) grid.attachedDisplays.push_back({peerId(0), "Peer 0", cell, {}});
    for (const auto& [column, row] : c.displays) grid.localDisplays.push_back(displayAt(column, row));
    EXPECT_EQ(grid.columnRange(), c.columns);
    EXPECT_EQ(grid.rowRange(), c.rows);
    const auto cells = grid.cells();
    ASSERT_EQ(static_cast<std::int64_t>(cells.size()), c.columns.count() * c.rows.count());
    // Row by row from the top, left to right; this computer's cell absent.
    EXPECT_EQ(cells.front(), DevicePlacement::make(c.columns.lower, c.rows.lower));
    EXPECT_EQ(cells.back(), DevicePlacement::make(c.columns.upper, c.rows.upper));
    EXPECT_EQ(std::count(cells.begin(), cells.end(), std::nullopt), 1);
    const auto own = grid.indexOf(std::nullopt);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(static_cast<std::int64_t>(*own), -c.rows.lower * c.columns.count() - c.columns.lower);
  }
}

TEST(ArrangementGridTest, EachCellHoldsOneThingInOrderOfPrecedence) {
  ArrangementGrid grid;
  grid.localDisplays = {displayAt(0, 0, true), displayAt(-1, 0)};
  grid.cards = {cardAt(1, at(1, 0)), cardAt(2, at(-1, 0)), cardAt(3, at(1, 0))};
  grid.attachedDisplays = {{peerId(1), "Peer 1", at(2, 0), std::string("Wall")},
                           {peerId(1), "Peer 1", at(1, 0), {}},
                           {peerId(2), "Peer 2", at(-1, 0), {}}};
  struct Case {
    const char* name;
    std::optional<DevicePlacement> cell;
    Occupant occupant;
  };
  const Case cases[] = {
      {"this computer's cell with its built-in display", std::nullopt, Occupant::localDisplay},
      {"a local display wins over a card there", at(-1, 0), Occupant::localDisplay},
      {"a card", at(1, 0), Occupant::card},
      {"an attached display", at(2, 0), Occupant::attachedDisplay},
      {"an empty cell", at(0, 1), Occupant::empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grid.occupant(c.cell), c.occupant);
  }
  EXPECT_EQ(grid.card(at(1, 0))->id, peerId(1)) << "the first card at a cell";
  EXPECT_EQ(grid.attachedDisplay(at(1, 0)), nullptr) << "hidden under a card";
  EXPECT_EQ(grid.attachedDisplay(at(-1, 0)), nullptr) << "hidden under a local display";
  EXPECT_EQ(grid.attachedDisplay(std::nullopt), nullptr);

  grid.localDisplays.clear();
  EXPECT_EQ(grid.occupant(std::nullopt), Occupant::thisComputer);
}

TEST(ArrangementGridTest, CellsAreCentredInTheViewAndHitInsideTheirSquares) {
  ArrangementGrid grid;  // 5 by 3
  EXPECT_EQ(grid.minimumSize(), QSizeF(524, 322));
  // 5 columns are 492 wide; a view 1000 wide leaves 254 on each side.
  EXPECT_EQ(grid.rect(0, 1000), QRectF(254, 30, 92, 92));
  EXPECT_EQ(grid.rect(7, 1000), QRectF(454, 130, 92, 92));
  EXPECT_EQ(grid.rect(14, 524), QRectF(416, 230, 92, 92)) << "16 points left and right at the smallest width";
  struct Case {
    QPointF point;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {{454, 130}, 7},           {{545.9, 221.9}, 7}, {{547, 175}, std::nullopt},
      {{500, 10}, std::nullopt}, {{254, 30}, 0},      {{345.9, 321.9}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x()) + "," + std::to_string(c.point.y()));
    EXPECT_EQ(grid.hit(c.point, 1000), c.index);
  }
}

TEST(ArrangementGridTest, CardsAndAttachedDisplaysComeFromThePeersAndTheirDisplays) {
  WorkspaceViewInput input;
  input.localName = "Studio";
  input.localDisplays = {displayAt(0, 0, true)};
  const Uuid first = peerId(1), second = peerId(2), third = peerId(3);
  input.state.workspace.peers = {TrustedPeer(first, "Record 1", {1}, false),
                                 TrustedPeer(second, "Record 2", {1}, false),
                                 TrustedPeer(third, "Record 3", {1}, false)};
  input.peerNames = {{first, "Desk"}, {second, "Lab"}, {third, "Den"}};
  input.placements = {{first, at(1, 0)}, {second, at(-32, 1)}, {third, at(0, -1)}};
  input.state.workspace.connected = {first};
  input.state.workspace.peerDisplays[first] = {
      {.column = 0, .row = 0, .name = std::string("Wide"), .builtIn = false},
      {.column = 1, .row = 0, .name = std::string("Side"), .builtIn = false},
      {.column = -1, .row = 0, .name = {}, .builtIn = {}},  // on this computer's cell: not shown
  };
  input.state.workspace.peerDisplays[second] = {
      {.column = 0, .row = 0, .name = std::string("Panel"), .builtIn = true},
      {.column = -1, .row = 0, .name = std::string("Beyond"), .builtIn = false},  // past -32: not shown
  };
  const ArrangementGrid grid = arrangementGridOf(input);
  EXPECT_EQ(grid.localName, "Studio");
  ASSERT_EQ(grid.cards.size(), 3u);
  EXPECT_EQ(grid.cards[0], (ArrangementCard{first, "Desk", at(1, 0), true, std::string("Wide")}));
  EXPECT_EQ(grid.cards[1], (ArrangementCard{second, "Lab", at(-32, 1), false, std::string("Lab")}))
      << "a built-in main display is titled with the computer's name";
  EXPECT_EQ(grid.cards[2].displayName, std::nullopt) << "no display reported";
  ASSERT_EQ(grid.attachedDisplays.size(), 1u);
  EXPECT_EQ(grid.attachedDisplays[0], (ArrangementAttachedDisplay{first, "Desk", at(2, 0), std::string("Side")}));
}

}  // namespace
}  // namespace quandrel
