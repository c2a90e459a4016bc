#include "engine/remoteview/client_cursor_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using enum RemoteScreenScaling;

struct FittedCase {
  const char* name;
  Size remote;
  GeometryRect source;
  RemoteScreenScaling scaling;
  GeometryRect expected;
};

TEST(ClientCursorGeometryTest, FittedRectScalesAndCentres) {
  const FittedCase cases[] = {
      {"shrunk to fit", {2560, 1440}, {0, 0, 1280, 800}, fit, {0, 40, 1280, 720}},
      {"shrunk although original", {2560, 1440}, {0, 0, 1280, 800}, original, {0, 40, 1280, 720}},
      {"original keeps its size", {2560, 1440}, {0, 0, 3000, 2000}, original, {220, 280, 2560, 1440}},
      {"fit enlarges", {2560, 1440}, {0, 0, 3000, 2000}, fit, {0, 156.25, 3000, 1687.5}},
      {"centred on an offset source", {100, 100}, {50, 10, 200, 100}, fit, {100, 10, 100, 100}},
      {"zero remote width", {0, 1440}, {0, 0, 1280, 800}, fit, {}},
      {"negative source height", {2560, 1440}, {0, 0, 1280, -800}, fit, {}},
      {"NaN remote height", {2560, kNaN}, {0, 0, 1280, 800}, fit, {}},
      {"infinite source width", {2560, 1440}, {0, 0, kInf, 800}, fit, {}},
      {"NaN source origin", {2560, 1440}, {kNaN, 0, 1280, 800}, fit, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientCursorGeometry::fittedRect(c.remote, c.source, c.scaling), c.expected) << c.name;
  }
}

struct SystemPointCase {
  const char* name;
  Point remote;
  std::optional<Point> expected;
};

TEST(ClientCursorGeometryTest, SystemPointClampsIntoThePictureAndOffTheFarEdges) {
  // 2560 x 1440 in 1280 x 800 with fit: picture at (0, 40), scale 0.5.
  const SystemPointCase cases[] = {
      {"inside", {1280, 720}, Point{640, 400}},
      {"beyond the remote width: the source's right edge less one", {9999, 0}, Point{1279, 40}},
      {"negative: the picture's near corner", {-50, -50}, Point{0, 40}},
      {"bottom edge stays inside the picture", {0, 1440}, Point{0, 760}},
      {"NaN", {kNaN, 0}, std::nullopt},
      {"infinite", {0, kInf}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientCursorGeometry::systemPoint(c.remote, {2560, 1440}, {0, 0, 1280, 800}, fit), c.expected)
        << c.name;
  }
  EXPECT_EQ(ClientCursorGeometry::systemPoint({1, 1}, {0, 0}, {0, 0, 1280, 800}, fit), std::nullopt);
}

TEST(ClientCursorGeometryTest, RemotePointInvertsTheFitAndRefusesWhatHasNoAnswer) {
  const Size remote{2560, 1440};
  const GeometryRect source{0, 0, 1280, 800};
  EXPECT_EQ(ClientCursorGeometry::remotePoint({640, 400}, remote, source, fit), (Point{1280, 720}));
  // Outside the picture (the letterbox band) maps outside the remote display.
  EXPECT_EQ(ClientCursorGeometry::remotePoint({0, 0}, remote, source, fit), (Point{0, -80}));
  // A zero fitted rectangle or a non-finite point would give a non-finite answer.
  EXPECT_EQ(ClientCursorGeometry::remotePoint({1, 1}, {0, 1440}, source, fit), std::nullopt);
  EXPECT_EQ(ClientCursorGeometry::remotePoint({1, 1}, remote, {0, 0, 0, 0}, fit), std::nullopt);
  EXPECT_EQ(ClientCursorGeometry::remotePoint({kNaN, 1}, remote, source, fit), std::nullopt);
}

struct MotionCase {
  const char* name;
  Point local;
  Point movement;
  Point previous;
  std::optional<Point> expected;
};

TEST(ClientCursorGeometryTest, RemoteMotionFollowsThePointerAndPushesPastPinnedEdges) {
  // 200 x 100 remote in a 400 x 200 source: fitted rectangle = source, scale 2.
  const MotionCase cases[] = {
      {"absolute position inside", {100, 50}, {4, 2}, {0, 0}, Point{50, 25}},
      {"an axis without movement keeps its previous value", {100, 50}, {0, 2}, {70, 0}, Point{70, 25}},
      {"pinned at the right edge moving right goes past the width", {399, 50}, {10, 0}, {199, 25}, Point{204, 25}},
      {"the far edge has one point of slack", {399, 50}, {1, 0}, {150, 25}, Point{200, 25}},
      {"pinned at the right edge moving left is absolute", {399, 50}, {-10, 0}, {199, 25}, Point{199.5, 25}},
      {"pinned at the left edge moving left goes below zero", {0, 50}, {-6, 0}, {1, 25}, Point{-2, 25}},
      {"the near edge has no slack", {0.5, 50}, {-6, 0}, {1, 25}, Point{0.25, 25}},
      {"pinned at the bottom moving down", {200, 200}, {0, 8}, {100, 99}, Point{100, 103}},
      {"NaN movement", {100, 50}, {kNaN, 0}, {0, 0}, std::nullopt},
      {"infinite previous", {100, 50}, {1, 0}, {kInf, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClientCursorGeometry::remoteMotion(c.local, c.movement, c.previous, {200, 100}, {0, 0, 400, 200}, fit),
              c.expected)
        << c.name;
  }
  EXPECT_EQ(ClientCursorGeometry::remoteMotion({1, 1}, {1, 1}, {0, 0}, {200, 0}, {0, 0, 400, 200}, fit),
            std::nullopt);
}

TEST(ClientCursorGeometryTest, RemoteMotionAtAnEdgeTheFitDoesNotReachIsAbsolute) {
  // With original scaling a 100 x 100 remote sits in the middle of 400 x 400:
  // the local pointer at the source's edge is far outside the picture.
  EXPECT_EQ(ClientCursorGeometry::remoteMotion({399, 200}, {5, 0}, {50, 50}, {100, 100}, {0, 0, 400, 400}, original),
            (Point{249, 50}));
}

TEST(ClientCursorGeometryTest, FramePutsTheHotSpotOnTheNormalisedPosition) {
  RemoteCursorAppearance appearance{.image = {1}, .width = 16, .height = 24, .hotX = 4, .hotY = 6};
  const GeometryRect in{10, 20, 200, 100};
  EXPECT_EQ(ClientCursorGeometry::frame({0.5, 0.25}, in, appearance), (GeometryRect{106, 39, 16, 24}));
  EXPECT_EQ(ClientCursorGeometry::frame({-1, 7}, in, appearance), (GeometryRect{6, 114, 16, 24}));
  EXPECT_EQ(ClientCursorGeometry::frame({kNaN, 0}, in, appearance), std::nullopt);
  EXPECT_EQ(ClientCursorGeometry::frame({0, 0}, {0, 0, 0, 100}, appearance), std::nullopt);
  appearance.image.clear();
  EXPECT_EQ(ClientCursorGeometry::frame({0, 0}, in, appearance), std::nullopt);
}

}  // namespace
}  // namespace quandrel
