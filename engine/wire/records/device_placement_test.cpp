#include "engine/wire/records/device_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

#include "engine/wire/records/remote_screen_scaling.h"
#include "engine/wire/records/workspace_dock_behavior.h"

namespace quandrel {
namespace {

using P = DevicePlacement;

P cell(std::int64_t column, std::int64_t row) { return *P::make(column, row); }

TEST(DevicePlacement, MakeAcceptsOnlyValidCells) {
  EXPECT_TRUE(P::make(32, -32));
  EXPECT_TRUE(P::make(-32, 32));
  EXPECT_FALSE(P::make(0, 0));
  EXPECT_FALSE(P::make(-33, 1));
  EXPECT_FALSE(P::make(0, 33));
  EXPECT_FALSE(P::make(std::numeric_limits<std::int64_t>::min(), 0));
}

TEST(DevicePlacement, NamedCellsAndTheirTextForms) {
  const std::pair<P, const char*> expected[] = {
      {cell(-1, -1), "topLeft"},    {cell(0, -1), "top"},          {cell(1, -1), "topRight"},
      {cell(-1, 0), "left"},        {cell(1, 0), "right"},         {cell(-1, 1), "bottomLeft"},
      {cell(0, 1), "bottom"},       {cell(1, 1), "bottomRight"},   {cell(-2, -1), "topFarLeft"},
      {cell(2, -1), "topFarRight"}, {cell(-2, 0), "farLeft"},      {cell(2, 0), "farRight"},
      {cell(-2, 1), "bottomFarLeft"}, {cell(2, 1), "bottomFarRight"},
  };
  ASSERT_EQ(P::allCases.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(P::allCases[i], expected[i].first) << i;
    EXPECT_EQ(P::allCases[i].rawValue(), expected[i].second);
    EXPECT_EQ(P::fromRawValue(expected[i].second), expected[i].first);
  }
  EXPECT_EQ(P::topFarLeft, cell(-2, -1));
}

TEST(DevicePlacement, ParsesCellTexts) {
  struct Case {
    const char* text;
    std::optional<P> parsed;
  };
  const Case cases[] = {
      {"cell:3:-1", cell(3, -1)},
      {"cell:+3:-1", cell(3, -1)},
      {"cell:1:0", P::right},
      {"cell::2:1", cell(2, 1)},
      {"cell:2:1:", cell(2, 1)},
      {":cell:2:1", cell(2, 1)},
      {"cell:::-32::32:::", cell(-32, 32)},
      {"cell:007:-0", cell(7, 0)},
      {"cell:0:0", std::nullopt},
      {"cell:33:0", std::nullopt},
      {"cell:0:-33", std::nullopt},
      {"cell:3", std::nullopt},
      {"cell:1:2:3", std::nullopt},
      {"cell: 3:1", std::nullopt},
      {"cell:3 :1", std::nullopt},
      {"Cell:3:1", std::nullopt},
      {"TOPLEFT", std::nullopt},
      {"", std::nullopt},
      {"cell:+-3:1", std::nullopt},
      {"cell:-+3:1", std::nullopt},
      {"cell:+:1", std::nullopt},
      {"cell:-:1", std::nullopt},
      {"cell:0x3:1", std::nullopt},
      {"cell:3.0:1", std::nullopt},
      {"cell:99999999999999999999:1", std::nullopt},
      {"right:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(P::fromRawValue(c.text), c.parsed) << c.text;
}

TEST(DevicePlacement, JsonIsTheTextForm) {
  for (P p : {cell(3, -1), P::right, cell(-32, 32)}) {
    json::Json j = p.toJson();
    EXPECT_EQ(j, p.rawValue());
    EXPECT_EQ(P::fromJson(j), p);
  }
  EXPECT_EQ(json::serialize(cell(3, -1).toJson()), R"("cell:3:-1")");
  EXPECT_EQ(P::fromJson("cell:1:0").toJson(), "right");
  for (json::Json bad : {json::Json("cell:0:0"), json::Json("cell:33:0"), json::Json(""), json::Json("Right"),
                         json::Json(3), json::Json::object(), json::Json(nullptr)}) {
    try {
      P::fromJson(bad);
      ADD_FAILURE() << bad.dump();
    } catch (const json::DecodeError& e) {
      EXPECT_STREQ(e.what(), "Invalid workspace placement") << bad.dump();
    }
  }
}

TEST(DevicePlacement, LabelsSymbolsEdgesOppositesAndNearestNamedCell) {
  EXPECT_EQ(P::topLeft.label(), "Above left");
  EXPECT_EQ(P::bottomFarRight.label(), "Below far right");
  EXPECT_EQ(cell(3, -1).labelKey(), "Position %d, %d");
  EXPECT_EQ(cell(3, -1).label(), "Position 3, -1");
  auto german = [](std::string_view key) {
    return key == "Position %d, %d" ? std::string("Zeile %2$d, Spalte %1$d (100%%)") : std::string("Oben links");
  };
  EXPECT_EQ(cell(3, -1).label(german), "Zeile -1, Spalte 3 (100%)");
  EXPECT_EQ(P::topLeft.label(german), "Oben links");
  auto hostile = [](std::string_view) { return std::string("%d %d %d %s %n"); };
  EXPECT_EQ(cell(4, 5).label(hostile), "4 5 %d %s %n");

  EXPECT_EQ(P::topLeft.systemImage(), "arrow.up.left");
  EXPECT_EQ(P::right.systemImage(), "arrow.right");
  EXPECT_EQ(P::bottom.systemImage(), "arrow.down");
  EXPECT_EQ(P::farRight.systemImage(), P::right.systemImage());
  EXPECT_EQ(P::bottomFarLeft.systemImage(), P::bottomLeft.systemImage());

  EXPECT_EQ(cell(0, 2).fallbackEdge(), HandoffEdge::bottom);
  EXPECT_EQ(cell(0, -1).fallbackEdge(), HandoffEdge::top);
  EXPECT_EQ(cell(-3, 5).fallbackEdge(), HandoffEdge::left);
  EXPECT_EQ(cell(1, -9).fallbackEdge(), HandoffEdge::right);

  EXPECT_EQ(P::topFarLeft.opposite(), P::bottomFarRight);
  EXPECT_EQ(cell(32, -32).opposite(), cell(-32, 32));

  EXPECT_EQ(cell(5, -3).legacyPlacement(), P::topFarRight);
  EXPECT_EQ(cell(0, 4).legacyPlacement(), P::bottom);
  EXPECT_EQ(cell(-32, 0).legacyPlacement(), P::farLeft);
  for (std::int64_t c = -32; c <= 32; ++c)
    for (std::int64_t r = -32; r <= 32; ++r)
      if (auto p = P::make(c, r)) {
        auto legacy = p->legacyPlacement();
        EXPECT_NE(std::find(P::allCases.begin(), P::allCases.end(), legacy), P::allCases.end());
        EXPECT_EQ(P::fromRawValue(p->rawValue()), p);
      }
}

TEST(DevicePlacement, HashesAlikeWhenEqual) {
  std::unordered_set<P> set{cell(3, -1), P::right};
  EXPECT_TRUE(set.contains(*P::fromRawValue("cell:+3:-1")));
  EXPECT_TRUE(set.contains(*P::fromRawValue("cell:1:0")));
  EXPECT_FALSE(set.contains(P::left));
}

TEST(RemoteScreenScaling, TextsAndLabels) {
  EXPECT_EQ(json::decode<RemoteScreenScaling>("fit"), RemoteScreenScaling::fit);
  EXPECT_EQ(json::decode<RemoteScreenScaling>("original"), RemoteScreenScaling::original);
  EXPECT_THROW(json::decode<RemoteScreenScaling>("Fit"), json::DecodeError);
  EXPECT_THROW(json::decode<RemoteScreenScaling>("Original"), json::DecodeError);
  EXPECT_EQ(json::encode(RemoteScreenScaling::original), "original");
  const auto all = json::allCases<RemoteScreenScaling>();
  EXPECT_EQ(all[0], RemoteScreenScaling::fit);
  EXPECT_EQ(label(RemoteScreenScaling::fit), "Fit screen");
  EXPECT_EQ(label(RemoteScreenScaling::original), "Original size, centered");
}

TEST(WorkspaceDockBehavior, TextsAndDockIcon) {
  const auto all = json::allCases<WorkspaceDockBehavior>();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(json::enumToString(all[1]), "whileWindowOpen");
  EXPECT_EQ(json::decode<WorkspaceDockBehavior>("hidden"), WorkspaceDockBehavior::hidden);
  EXPECT_THROW(json::decode<WorkspaceDockBehavior>("Always"), json::DecodeError);
  EXPECT_TRUE(showsDockIcon(WorkspaceDockBehavior::always, false));
  EXPECT_FALSE(showsDockIcon(WorkspaceDockBehavior::whileWindowOpen, false));
  EXPECT_TRUE(showsDockIcon(WorkspaceDockBehavior::whileWindowOpen, true));
  EXPECT_FALSE(showsDockIcon(WorkspaceDockBehavior::hidden, true));
}

}  // namespace
}  // namespace quandrel
