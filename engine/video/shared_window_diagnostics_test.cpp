#include "engine/video/shared_window_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

SharedWindowGeometry captured(std::int64_t width = 800) {
  return SharedWindowGeometry{.stage = SharedWindowGeometry::Stage::capture, .width = width, .height = 600};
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
