#include "engine/diagnostics/shared_window_diagnostic_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quandrel {
namespace {

SharedWindowGeometry capturedGeometry(std::int64_t width = 800) {
  return SharedWindowGeometry{.stage = SharedWindowGeometry::Stage::capture, .width = width, .height = 600};
}

TEST(SharedWindowGeometryTest, ValidityFollowsItsLimits) {
  struct Case {
    const char* name;
    std::function<void(SharedWindowGeometry&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"4096 square", [](auto& g) { g.width = g.height = 4096; }, true},
      {"width 0", [](auto& g) { g.width = 0; }, false},
      {"width 4097", [](auto& g) { g.width = 4097; }, false},
      {"decoded height 4097", [](auto& g) { g.decodedHeight = 4097; }, false},
      {"content under a pixel",
       [](auto& g) {
         g.width = 999;
         g.content = RemoteFrameContentRect{0, 0, 0.001, 1};
       },
       false},
      {"content of a pixel",
       [](auto& g) {
         g.width = 1000;
         g.content = RemoteFrameContentRect{0, 0, 0.001, 1};
       },
       true},
      {"capture resolution -1", [](auto& g) { g.captureResolution = -1; }, false},
      {"capture resolution 3", [](auto& g) { g.captureResolution = 3; }, false},
      {"33 children", [](auto& g) { g.childWindowCount = 33; }, false},
      {"no children", [](auto& g) { g.childWindowCount = 0; }, true},
      {"sampling 64", [](auto& g) { g.samplingScale = 64; }, true},
      {"sampling 0", [](auto& g) { g.samplingScale = 0; }, false},
      {"sampling 64.5", [](auto& g) { g.samplingScale = 64.5; }, false},
      {"backing NaN", [](auto& g) { g.backingScale = std::nan(""); }, false},
      {"view size of three",
       [](auto& g) {
         g.viewSize = std::vector<double>{1, 2, 3};
       },
       false},
      {"layer at -65536",
       [](auto& g) {
         g.layerRect = std::vector<double>{-65536, 0, 1, 1};
       },
       true},
      {"layer at -65536.5",
       [](auto& g) {
         g.layerRect = std::vector<double>{-65536.5, 0, 1, 1};
       },
       false},
  };
  for (const auto& c : cases) {
    SharedWindowGeometry geometry = capturedGeometry();
    c.change(geometry);
    EXPECT_EQ(geometry.valid(), c.valid) << c.name;
  }
}

TEST(SharedWindowGeometryTest, JsonKeepsPresentFieldsOnlyAndRefusesUnknownStages) {
  SharedWindowGeometry geometry = capturedGeometry();
  geometry.rawContentRect = std::array<double, 4>{0, 0, 800, 600};
  geometry.codec = RemoteViewCodec::h264;
  const json::Json encoded = geometry.toJson();
  EXPECT_FALSE(encoded.contains("samplingScale"));
  EXPECT_EQ(SharedWindowGeometry::fromJson(encoded), geometry);
  json::Json presented = encoded;
  presented["stage"] = "presented";
  presented["samplingScale"] = nullptr;
  EXPECT_EQ(SharedWindowGeometry::fromJson(presented).stage, SharedWindowGeometry::Stage::presented);
  EXPECT_FALSE(SharedWindowGeometry::fromJson(presented).samplingScale.has_value());
  for (const char* stage : {"drawn", "Capture", ""}) {
    json::Json other = encoded;
    other["stage"] = stage;
    EXPECT_THROW(SharedWindowGeometry::fromJson(other), json::DecodeError) << stage;
  }
}

TEST(SharedWindowDiagnosticSnapshotTest, ValidityFollowsItsLimits) {
  const SharedWindowDiagnosticSample good{Uuid::random(), capturedGeometry(), 10, 11, 5, 3, 1, 0, 100};
  const SharedInputTimingDistribution timing{128, {1, 2, 3}};
  struct Case {
    const char* name;
    std::function<void(SharedWindowDiagnosticSnapshot&)> change;
    bool valid;
  };
  const Case cases[] = {
      {"eight samples", [&](auto& s) { s.samples.assign(8, good); }, true},
      {"nine samples", [&](auto& s) { s.samples.assign(9, good); }, false},
      {"no frames", [&](auto& s) { s.samples.front().frames = 0; }, false},
      {"a million frames", [&](auto& s) { s.samples.front().frames = 1'000'000; }, true},
      {"a million and one", [&](auto& s) { s.samples.front().frames = 1'000'001; }, false},
      {"8 MB", [&](auto& s) { s.samples.front().maximumBytes = 8'000'000; }, true},
      {"8 MB and a byte", [&](auto& s) { s.samples.front().maximumBytes = 8'000'001; }, false},
      {"minimum above maximum", [&](auto& s) { s.samples.front().minimumBytes = 101; }, false},
      {"last before first", [&](auto& s) { s.samples.front().lastAt = 9; }, false},
      {"negative first", [&](auto& s) { s.samples.front().firstAt = -1; }, false},
      {"dropped runs negative", [&](auto& s) { s.discardedTransitions = -1; }, false},
      {"unknown stage",
       [&](auto& s) {
         s.inputTimings = {{{"queue", timing}}};
       },
       false},
      {"count 0",
       [&](auto& s) {
         s.inputTimings = {{{"targetCheck", {0, {1, 2, 3}}}}};
       },
       false},
      {"count 129",
       [&](auto& s) {
         s.inputTimings = {{{"targetCheck", {129, {1, 2, 3}}}}};
       },
       false},
      {"count 128",
       [&](auto& s) {
         s.inputTimings = {{{"targetCheck", timing}}};
       },
       true},
      {"disordered percentiles",
       [&](auto& s) {
         s.inputTimings = {{{"nativeApply", {1, {3, 2, 3}}}}};
       },
       false},
      {"empty timings", [&](auto& s) { s.inputTimings.emplace(); }, true},
  };
  for (const auto& c : cases) {
    SharedWindowDiagnosticSnapshot snapshot{{good}, 0, std::nullopt};
    c.change(snapshot);
    EXPECT_EQ(snapshot.valid(), c.valid) << c.name;
  }
  SharedWindowDiagnosticSnapshot full{{good}, 2, {{{"targetCheck", timing}}}};
  EXPECT_EQ(SharedWindowDiagnosticSnapshot::fromJson(full.toJson()), full);
}

}  // namespace
}  // namespace quandrel
