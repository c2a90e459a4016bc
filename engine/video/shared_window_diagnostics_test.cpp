#include "engine/video/shared_window_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

SharedWindowGeometry captured(std::int64_t width = 800) {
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
    SharedWindowGeometry geometry = captured();
    c.change(geometry);
    EXPECT_EQ(geometry.valid(), c.valid) << c.name;
  }
}

TEST(SharedWindowGeometryTest, JsonKeepsPresentFieldsOnlyAndRefusesUnknownStages) {
  SharedWindowGeometry geometry = captured();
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
  const SharedWindowDiagnosticSample good{Uuid::random(), captured(), 10, 11, 5, 3, 1, 0, 100};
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

class SharedWindowDiagnosticsTest : public ::testing::Test {
protected:
  void SetUp() override { recorder_.configure({{peer_, 50}}, generation_, 10); }
  void frame(std::uint64_t sequence, const SharedWindowGeometry& geometry, std::int64_t bytes = 10,
             double wallTime = 1000, const Uuid& session = Uuid()) {
    recorder_.record(peer_, generation_, session, sequence, geometry, bytes, 10, wallTime);
  }

  SharedWindowDiagnostics recorder_;
  const Uuid peer_ = Uuid::random();
  const Uuid generation_ = Uuid::random();
};

TEST_F(SharedWindowDiagnosticsTest, EqualFramesExtendARunAndAChangeOrAClockGoingBackStartsOne) {
  frame(1, captured(), 10, 1000);
  frame(2, captured(), 30, 1001);
  frame(3, captured(), 20, 1002);
  frame(4, captured(801), 20, 1003);  // new geometry
  frame(5, captured(801), 20, 999);   // the clock went back
  auto presented = captured();
  presented.stage = SharedWindowGeometry::Stage::presented;
  frame(6, presented, 20, 1004);
  frame(7, captured(801), 20, 1005);  // extends the newest capture run
  const auto snapshot = recorder_.take(peer_, 10);
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->samples.size(), 4u);
  const auto& first = snapshot->samples[0];
  EXPECT_EQ(first.frames, 3);
  EXPECT_EQ(first.minimumBytes, 10);
  EXPECT_EQ(first.maximumBytes, 30);
  EXPECT_EQ(first.lastSequence, 3u);
  EXPECT_EQ(snapshot->samples[2].frames, 2);
  EXPECT_EQ(snapshot->samples[2].lastSequence, 7u);
  EXPECT_FALSE(snapshot->inputTimings.has_value());
  // Taken means gone.
  EXPECT_FALSE(recorder_.take(peer_, 10).has_value());
}

TEST_F(SharedWindowDiagnosticsTest, OnlyLiveCurrentValidRecordsCountAndAtMostEightRunsStay) {
  recorder_.record(peer_, Uuid::random(), Uuid(), 1, captured(), 10, 10, 1000);        // other generation
  recorder_.record(Uuid::random(), generation_, Uuid(), 1, captured(), 10, 10, 1000);  // unarmed peer
  recorder_.record(peer_, generation_, Uuid(), 1, captured(), 10, 50, 1000);           // deadline reached
  frame(1, captured(0));
  frame(1, captured(), 8'000'001);
  frame(1, captured(), 10, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(recorder_.take(peer_, 10).has_value());

  for (std::int64_t i = 1; i <= 10; ++i) frame(static_cast<std::uint64_t>(i), captured(100 + i));
  const auto snapshot = recorder_.take(peer_, 10);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->samples.size(), 8u);
  EXPECT_EQ(snapshot->discardedTransitions, 2);
  EXPECT_EQ(snapshot->samples.front().geometry.width, 103);
  EXPECT_TRUE(snapshot->valid());
}

TEST_F(SharedWindowDiagnosticsTest, TimingsKeepTheNewest128AndSumUpByRank) {
  for (int i = 1; i <= 4; ++i) {
    recorder_.recordInputTiming(peer_, generation_, SharedInputTimingStage::targetCheck, i, 10);
  }
  recorder_.recordInputTiming(peer_, generation_, SharedInputTimingStage::nativeApply, -1, 10);
  recorder_.recordInputTiming(peer_, generation_, SharedInputTimingStage::nativeApply, 86'400'001, 10);
  auto snapshot = recorder_.take(peer_, 10);
  ASSERT_TRUE(snapshot && snapshot->inputTimings);
  ASSERT_EQ(snapshot->inputTimings->size(), 1u);
  EXPECT_EQ(snapshot->inputTimings->at("targetCheck"), (SharedInputTimingDistribution{4, {2, 4, 4}}));

  for (int i = 1; i <= 130; ++i) {
    recorder_.recordInputTiming(peer_, generation_, SharedInputTimingStage::deliveryQueue, i, 10);
  }
  snapshot = recorder_.take(peer_, 10);
  // 3...130 stay: the 64th is 66, the 122nd 124.
  EXPECT_EQ(snapshot->inputTimings->at("deliveryQueue"), (SharedInputTimingDistribution{128, {66, 124, 130}}));
}

TEST_F(SharedWindowDiagnosticsTest, ANewGenerationOrLeavingTheArmedSetEndsARecording) {
  frame(1, captured());
  recorder_.configure({{peer_, 60}}, generation_, 10);
  EXPECT_TRUE(recorder_.take(peer_, 10).has_value()) << "the same generation keeps it";
  frame(1, captured());
  recorder_.configure({{peer_, 60}}, Uuid::random(), 10);
  EXPECT_FALSE(recorder_.take(peer_, 10).has_value());
  recorder_.configure({{peer_, 60}}, generation_, 10);
  frame(1, captured());
  recorder_.configure({}, generation_, 10);
  recorder_.configure({{peer_, 60}}, generation_, 10);
  EXPECT_FALSE(recorder_.take(peer_, 10).has_value());
  // A deadline that is not finite or already past arms nothing.
  recorder_.configure({{peer_, std::numeric_limits<double>::infinity()}}, generation_, 10);
  EXPECT_FALSE(recorder_.isLive(peer_, generation_, 10));
}

}  // namespace
}  // namespace quandrel
