// The local display grid: which displays take part, which cell each gets,
// the display under a point, native neighbours and peer placements.

#include "engine/pointer/local_display_layout.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_display_services.h"

namespace quandrel {
namespace {

using Surface = LocalDisplayLayout::Surface;
using Lid = ScreenEnvironment::Lid;

Surface surface(std::uint32_t id, DisplayPacket bounds, bool builtIn = false) {
  return Surface{.id = id, .name = "Display " + std::to_string(id), .bounds = bounds, .builtIn = builtIn};
}

LocalWorkspaceDisplay display(std::string id, DisplayPacket bounds, std::int64_t column = 0, std::int64_t row = 0) {
  return LocalWorkspaceDisplay{.id = std::move(id), .name = "", .builtIn = false, .bounds = bounds,
                               .column = column, .row = row};
}

struct Cell {
  std::string id;
  std::int64_t column;
  std::int64_t row;
  friend bool operator==(const Cell&, const Cell&) = default;
};

std::vector<Cell> cells(const std::vector<LocalWorkspaceDisplay>& displays) {
  std::vector<Cell> out;
  for (const auto& d : displays) out.push_back({d.id, d.column, d.row});
  return out;
}

void PrintTo(const Cell& c, std::ostream* os) { *os << c.id << "(" << c.column << "," << c.row << ")"; }

constexpr DisplayPacket kMain{0, 0, 1440, 900};

TEST(LocalDisplayLayoutResolved, KeepsOnlyUsableDisplaysAndNamesTheMainOne) {
  struct Case {
    const char* name;
    std::vector<Surface> surfaces;
    std::uint32_t main;
    Lid lid;
    std::vector<Cell> expected;
  };
  Surface panel = surface(1, kMain, true);
  Surface external = surface(2, {1440, 0, 1920, 1080});
  Surface mirrored = surface(3, {-1920, 0, 1920, 1080});
  mirrored.mirrored = true;
  Surface inactive = surface(4, {0, 900, 1440, 900});
  inactive.active = false;
  const std::vector<Case> cases{
      {"closed lid with an external keeps only the external, as local",
       {panel, external}, 1, Lid::closed, {{"local", 0, 0}}},
      {"closed lid without an external keeps the panel", {panel}, 1, Lid::closed, {{"local", 0, 0}}},
      {"open lid keeps both", {panel, external}, 1, Lid::open, {{"local", 0, 0}, {"local:2", 1, 0}}},
      {"mirrored and inactive displays never take part",
       {panel, mirrored, inactive}, 1, Lid::unknown, {{"local", 0, 0}}},
      {"an unknown main number falls to the smallest kept number",
       {external, surface(7, {-1440, 0, 1440, 900}), surface(5, {0, -900, 1440, 900})}, 9, Lid::open,
       {{"local", 0, 0}, {"local:5", -1, -1}, {"local:7", -2, 0}}},
      {"invalid geometry is left out", {panel, surface(6, {0, 0, 0, 900})}, 1, Lid::open, {{"local", 0, 0}}},
      {"nothing usable gives nothing", {mirrored, inactive}, 3, Lid::open, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cells(LocalDisplayLayout::resolved(c.surfaces, c.main, c.lid)), c.expected) << c.name;
  }
}

TEST(LocalDisplayLayoutResolved, CopiesNameFlagAndBoundsOfEachDisplay) {
  auto result = LocalDisplayLayout::resolved({surface(1, kMain, true), surface(2, {1440, 0, 1920, 1080})}, 1,
                                             Lid::open);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], (LocalWorkspaceDisplay{"local", "Display 1", true, kMain, 0, 0}));
  EXPECT_EQ(result[1], (LocalWorkspaceDisplay{"local:2", "Display 2", false, {1440, 0, 1920, 1080}, 1, 0}));
}

TEST(LocalDisplayLayoutArranged, GivesEachDisplayTheCellWhereItSits) {
  struct Case {
    const char* name;
    std::vector<LocalWorkspaceDisplay> displays;
    std::vector<Cell> expected;
  };
  const std::vector<Case> cases{
      {"right, overlapping vertically", {display("local", kMain), display("local:2", {1440, 300, 1920, 1080})},
       {{"local", 0, 0}, {"local:2", 1, 0}}},
      {"above, bottom edge within one point of the top",
       {display("local", kMain), display("local:2", {100, -899, 1440, 900})}, {{"local", 0, 0}, {"local:2", 0, -1}}},
      {"beyond the top-right corner", {display("local", kMain), display("local:2", {1440, -900, 1440, 900})},
       {{"local", 0, 0}, {"local:2", 1, -1}}},
      {"two in a row to the right anchor on each other",
       {display("local:3", {2880, 0, 1440, 900}), display("local", kMain), display("local:2", {1440, 0, 1440, 900})},
       {{"local", 0, 0}, {"local:2", 1, 0}, {"local:3", 2, 0}}},
      {"overlapping displays go to the side of the larger centre offset and then step on",
       {display("local", kMain), display("local:2", {300, 290, 1440, 900}), display("local:3", {320, -300, 1440, 900})},
       {{"local", 0, 0}, {"local:2", 1, 0}, {"local:3", 2, 0}}},
      {"an exact duplicate rectangle is dropped", {display("local", kMain), display("local:2", kMain)},
       {{"local", 0, 0}}},
      {"the main display keeps the cell it comes with", {display("local", kMain, 3, 4)}, {{"local", 3, 4}}},
      {"without a main display nothing is arranged", {display("local:2", kMain)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cells(LocalDisplayLayout::arranged(c.displays)), c.expected) << c.name;
}

TEST(LocalDisplayLayoutArranged, SortsIdsAsTextSoTenComesBeforeNine) {
  // Both at equal distance left and right; the first in sorted order is placed first.
  auto result = LocalDisplayLayout::arranged({display("local", kMain), display("local:9", {1440, 0, 1440, 900}),
                                              display("local:10", {-1440, 0, 1440, 900})});
  EXPECT_EQ(cells(result), (std::vector<Cell>{{"local", 0, 0}, {"local:10", -1, 0}, {"local:9", 1, 0}}));
}

TEST(LocalDisplayLayoutQueries, FindsTheDisplayUnderAPoint) {
  const std::vector<LocalWorkspaceDisplay> displays{display("local", kMain),
                                                    display("local:2", {1440, 0, 1920, 1080}, 1, 0)};
  struct Case {
    Point point;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {{0, 0}, "local"},
      {{1440, 10}, "local:2"},      // shared edge: the display it begins
      {{3360, 10}, "local:2"},      // rightmost edge: inclusive second pass
      {{1000, 900}, "local"},       // bottom edge of the main display
      {{3361, 10}, std::nullopt},
      {{-1, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = LocalDisplayLayout::displayAt(c.point, displays);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected) << c.point.x << "," << c.point.y;
  }
}

TEST(LocalDisplayLayoutQueries, ProbesHalfAPointPastAnEdgeOnlyWhenMovingOut) {
  const auto main = display("local", kMain);
  const std::vector<LocalWorkspaceDisplay> displays{main, display("local:2", {1440, 0, 1440, 900}, 1, 0),
                                                    display("local:3", {0, -900, 1440, 900}, 0, -1)};
  struct Case {
    const char* name;
    Point point;
    Point movement;
    bool expected;
  };
  const std::vector<Case> cases{
      {"right edge moving right reaches the display beginning there", {1440, 10}, {1, 0}, true},
      {"right edge without rightward movement probes the edge itself, where the next display begins",
       {1440, 10}, {0, 1}, true},
      {"left edge without leftward movement probes only this display", {0, 10}, {0, 1}, false},
      {"top edge moving up finds the display above", {10, 0}, {0, -1}, true},
      {"left edge moving left finds nothing", {0, 10}, {-3, 0}, false},
      {"inside the display, the display itself never counts", {10, 10}, {1, 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalDisplayLayout::hasNativeNeighbor(main, c.point, c.movement, displays), c.expected) << c.name;
  }
}

TEST(LocalWorkspaceDisplayValues, PlacementAndTitle) {
  auto d = display("local:2", {1440, 0, 1440, 900}, 1, 0);
  d.name = "Wide %s %@";
  EXPECT_EQ(d.placement(), DevicePlacement::right);
  EXPECT_EQ(display("local", kMain).placement(), std::nullopt);
  EXPECT_EQ(display("local:4", kMain, 33, 0).placement(), std::nullopt);
  EXPECT_EQ(d.title("Desk"), "Wide %s %@");
  auto panel = display("local", kMain);
  panel.builtIn = true;
  EXPECT_EQ(panel.title("Desk"), "Desk");
}

TEST(LocalDisplayLayoutPlacements, MovesPeersOffTakenCells) {
  const Uuid a = Uuid::random(), b = Uuid::random();
  const std::vector<LocalWorkspaceDisplay> none{display("local", kMain)};
  const std::vector<LocalWorkspaceDisplay> twoRight{display("local", kMain), display("local:2", kMain, 1, 0),
                                                    display("local:3", kMain, 2, 0)};
  std::vector<LocalWorkspaceDisplay> edge{display("local", kMain), display("local:2", kMain, 32, 0)};
  {
    auto result = LocalDisplayLayout::effectivePlacements({{a, DevicePlacement::right}, {b, DevicePlacement::right}},
                                                          none);
    EXPECT_EQ(result.at(a), DevicePlacement::right);
    EXPECT_EQ(result.at(b), DevicePlacement::farRight);
  }
  EXPECT_EQ(LocalDisplayLayout::effectivePlacements({{a, DevicePlacement::right}}, twoRight).at(a),
            *DevicePlacement::make(3, 0));
  EXPECT_EQ(LocalDisplayLayout::effectivePlacements({{a, *DevicePlacement::make(32, 0)}}, edge).at(a),
            DevicePlacement::topLeft);
}

TEST(LocalDisplayLayoutPlacements, APeerWithoutAnyFreeNamedCellIsLeftOut) {
  std::vector<LocalWorkspaceDisplay> displays{display("local", kMain)};
  int n = 2;
  for (const auto& cell : DevicePlacement::allCases) {
    displays.push_back(display("local:" + std::to_string(n++), kMain, cell.column(), cell.row()));
  }
  const Uuid a = Uuid::random();
  // Stored (-1, 0) is taken; walking left reaches (-2, 0), also taken, then (-3, 0), which is free.
  EXPECT_EQ(LocalDisplayLayout::effectivePlacements({{a, DevicePlacement::left}}, displays).at(a),
            *DevicePlacement::make(-3, 0));
  // (0, -1) walks up to (0, -2), free.
  EXPECT_EQ(LocalDisplayLayout::effectivePlacements({{a, DevicePlacement::top}}, displays).at(a),
            *DevicePlacement::make(0, -2));
  displays.push_back(display("local:99", kMain, 32, 0));
  EXPECT_TRUE(LocalDisplayLayout::effectivePlacements({{a, *DevicePlacement::make(32, 0)}}, displays).empty());
}

TEST(LocalDisplayLayoutCurrent, ArrangesWhatTheDisplayServiceReports) {
  platform::FakeDisplayServices service;
  platform::Display panel{.id = 7, .name = "Panel", .bounds = {0, 0, 1440, 900}, .builtIn = true, .active = true};
  platform::Display external{.id = 3, .name = "Wide", .bounds = {1440, 0, 2560, 1440}, .active = true};
  platform::Display mirror{.id = 4, .name = "Copy", .bounds = {0, 0, 1440, 900}, .active = true, .mirrored = true};
  service.setConfiguration({.mainDisplay = 7, .displays = {panel, external, mirror}});
  EXPECT_EQ(cells(LocalDisplayLayout::current(service, Lid::open)),
            (std::vector<Cell>{{"local", 0, 0}, {"local:3", 1, 0}}));
  EXPECT_EQ(cells(LocalDisplayLayout::current(service, Lid::closed)), (std::vector<Cell>{{"local", 0, 0}}));
  service.failQueries(true);
  EXPECT_TRUE(LocalDisplayLayout::current(service, Lid::open).empty());
}

}  // namespace
}  // namespace quandrel
