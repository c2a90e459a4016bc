#include "engine/video/remote_video_draw_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quandrel {
namespace {

RemoteViewFrame frameOf(std::int64_t width, std::int64_t height, std::optional<RemoteFrameContentRect> rect = {}) {
  RemoteViewFrame frame;
  frame.session = Uuid::random();
  frame.sequence = 1;
  frame.width = width;
  frame.height = height;
  frame.byteCount = 1;
  frame.contentRect = rect;
  return frame;
}

void expectRect(const GeometryRect& actual, const GeometryRect& expected, double tolerance = 0.01) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.width, expected.width, tolerance);
  EXPECT_NEAR(actual.height, expected.height, tolerance);
}

TEST(RemoteVideoDrawPlanTest, FitsCentresAndSnaps) {
  struct Case {
    const char* name;
    std::int64_t frameWidth, frameHeight, targetWidth, targetHeight;
    bool integral;
    double scale;
    GeometryRect viewport;
    bool nearest;
  };
  const Case cases[] = {
      {"letterbox", 1920, 1080, 2880, 1800, false, 1.5, {0, 90, 2880, 1620}, false},
      {"pillarbox", 1000, 700, 1366, 768, false, 768.0 / 700, {134.43, 0, 1097.14, 768}, false},
      {"pillarbox snapped", 1000, 700, 1366, 768, true, 768.0 / 700, {134, 0, 1098, 768}, false},
      {"double, integral", 1440, 900, 2880, 1800, true, 2, {0, 0, 2880, 1800}, true},
      {"double, smooth", 1440, 900, 2880, 1800, false, 2, {0, 0, 2880, 1800}, false},
      {"near whole", 2000, 1000, 3999, 2000, true, 1.9995, {0, 0, 3999, 2000}, true},
      {"half", 1440, 900, 720, 450, true, 0.5, {0, 0, 720, 450}, false},
      {"target larger than frame, no scale-up limit", 100, 100, 300, 200, false, 2, {50, 0, 200, 200}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RemoteVideoDrawPlan plan =
        planRemoteVideoDraw(frameOf(c.frameWidth, c.frameHeight), c.targetWidth, c.targetHeight, c.integral);
    EXPECT_NEAR(plan.samplingScale, c.scale, 1e-4);
    expectRect(plan.viewport, c.viewport, 1);
    EXPECT_EQ(plan.nearestFilter, c.nearest);
    EXPECT_EQ(plan.region, (RemoteFrameContentRect{0, 0, 1, 1}));
  }
}

TEST(RemoteVideoDrawPlanTest, ExactViewportsOfTheStatedCases) {
  expectRect(planRemoteVideoDraw(frameOf(1000, 700), 1366, 768, false).viewport, {134.4286, 0, 1097.1429, 768}, 1e-3);
  EXPECT_EQ(planRemoteVideoDraw(frameOf(1000, 700), 1366, 768, true).viewport, (GeometryRect{134, 0, 1098, 768}));
  EXPECT_EQ(planRemoteVideoDraw(frameOf(1920, 1080), 2880, 1800, false).viewport, (GeometryRect{0, 90, 2880, 1620}));
}

TEST(RemoteVideoDrawPlanTest, ContentRectangleIsSampledOnlyWhenUsable) {
  const RemoteFrameContentRect quarter{0.25, 0.25, 0.5, 0.5};
  RemoteVideoDrawPlan plan = planRemoteVideoDraw(frameOf(1920, 1080, quarter), 960, 540, false);
  EXPECT_EQ(plan.region, quarter);
  EXPECT_DOUBLE_EQ(plan.contentWidth, 960);
  EXPECT_DOUBLE_EQ(plan.contentHeight, 540);
  EXPECT_DOUBLE_EQ(plan.samplingScale, 1);
  EXPECT_EQ(plan.viewport, (GeometryRect{0, 0, 960, 540}));

  const RemoteFrameContentRect unusable[] = {
      {0, 0, 0.0001, 0.5},  // less than one source pixel wide
      {0.6, 0, 0.5, 1},     // outside the unit square
      {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1},
  };
  for (const RemoteFrameContentRect& rect : unusable) {
    const RemoteViewFrame frame = frameOf(1920, 1080, rect);
    plan = planRemoteVideoDraw(frame, 1920, 1080, false);
    EXPECT_EQ(plan.region, (RemoteFrameContentRect{0, 0, 1, 1}));
    const SharedWindowGeometry geometry = presentedGeometry(frame, plan, 1920, 1080, 1920, 1080);
    ASSERT_TRUE(geometry.content.has_value());  // reported as received
    EXPECT_EQ(std::isnan(geometry.content->x), std::isnan(rect.x));
    EXPECT_EQ(geometry.content->width, rect.width);
  }
}

TEST(RemoteVideoDrawPlanTest, EmptyTargetDrawsNothing) {
  for (auto [width, height] : {std::pair{0, 0}, std::pair{0, 100}, std::pair{-5, 100}}) {
    for (bool integral : {false, true}) {
      const RemoteVideoDrawPlan plan = planRemoteVideoDraw(frameOf(640, 480), width, height, integral);
      EXPECT_EQ(plan.viewport.width, 0) << width << "x" << height;
      EXPECT_FALSE(plan.nearestFilter);
    }
  }
}

TEST(RemoteVideoDrawPlanTest, PresentedGeometryCarriesTheDrawAndKeepsViewFacts) {
  RemoteViewFrame frame = frameOf(1440, 900);
  frame.keyFrame = false;
  const RemoteVideoDrawPlan plan = planRemoteVideoDraw(frame, 2880, 1800, true);
  const SharedWindowGeometry geometry = presentedGeometry(frame, plan, 1440, 900, 2880, 1800);
  EXPECT_EQ(geometry.stage, SharedWindowGeometry::Stage::presented);
  EXPECT_EQ(geometry.codec, RemoteViewCodec::jpeg);  // absent codec counts as JPEG
  EXPECT_EQ(geometry.keyFrame, false);
  EXPECT_EQ(geometry.content, std::nullopt);
  EXPECT_EQ(geometry.viewport, (std::vector<double>{0, 0, 2880, 1800}));
  EXPECT_EQ(geometry.nearestFilter, true);
  EXPECT_EQ(geometry.samplingScale, 2);
  EXPECT_EQ(geometry.drawableWidth, 2880);
  EXPECT_EQ(geometry.decodedHeight, 900);
  EXPECT_EQ(geometry.captureScale, std::nullopt);

  SharedWindowGeometry previous;
  previous.viewSize = std::vector<double>{800, 600};
  previous.layerRect = std::vector<double>{0, 0, 800, 600};
  previous.backingScale = 2;
  previous.captureScale = 3;
  const SharedWindowGeometry merged = mergePresentedGeometry(previous, geometry);
  EXPECT_EQ(merged.viewSize, previous.viewSize);
  EXPECT_EQ(merged.layerRect, previous.layerRect);
  EXPECT_EQ(merged.backingScale, 2);
  EXPECT_EQ(merged.captureScale, std::nullopt);
  EXPECT_EQ(merged.viewport, geometry.viewport);
}

TEST(RemoteWindowGeometryTest, PixelFittedRectSnapsEdgesAtTheBackingScale) {
  // 1000 x 700 into 1366 x 768 at scale 2: left 134.43 -> 134.5, right 1231.57 -> 1231.5.
  EXPECT_EQ(RemoteWindowGeometry::pixelFittedRect(1000, 700, {0, 0, 1366, 768}, 2),
            (GeometryRect{134.5, 0, 1097, 768}));
  // Offset bounds centre within themselves.
  EXPECT_EQ(RemoteWindowGeometry::pixelFittedRect(100, 100, {10, 20, 200, 100}, 1), (GeometryRect{60, 20, 100, 100}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::tuple<double, double, GeometryRect, double> refused[] = {
      {0, 10, {0, 0, 10, 10}, 1},  {10, nan, {0, 0, 10, 10}, 1}, {10, 10, {0, 0, 0, 10}, 1},
      {10, 10, {0, 0, 10, 10}, 0}, {10, 10, {0, 0, 10, 10}, -1}, {10, 10, {0, 0, 10, 10}, nan},
  };
  for (const auto& [w, h, bounds, scale] : refused) {
    EXPECT_EQ(RemoteWindowGeometry::pixelFittedRect(w, h, bounds, scale), GeometryRect{});
  }
}

}  // namespace
}  // namespace quandrel
