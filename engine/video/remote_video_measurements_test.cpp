#include "engine/video/remote_video_measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quandrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

class MeasurementsTest : public ::testing::Test {
protected:
  double now = 1000;
  std::vector<std::string> lines;
  RemoteVideoMeasurements measurements{[this] { return now; }, [this](const std::string& line) { lines.push_back(line); }};

  void addMany(const std::string& stage, int count, double value = 1) {
    for (int i = 0; i < count; ++i) measurements.add(stage, [value] { return value; });
  }
};

TEST(MeasurementSummaryTest, PercentilesFollowTheIndexRule) {
  struct Case {
    std::vector<double> sorted;
    StageSummary expected;
  };
  std::vector<double> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back(i);
  std::vector<double> hundredTwenty;
  for (int i = 1; i <= 120; ++i) hundredTwenty.push_back(i);
  const Case cases[] = {
      {{7.5}, {1, 7.5, 7.5, 7.5}},
      {{1, 2}, {2, 2, 2, 2}},                  // n/2 = 1 and floor(1.9) = 1: both the larger value
      {twenty, {20, 11, 20, 20}},              // floor(19.0) = 19: p95 is the maximum
      {hundredTwenty, {120, 61, 115, 120}},    // the 61st, 115th and 120th values
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summarizeSorted(c.sorted), c.expected) << c.sorted.size() << " values";
  }
}

TEST(MeasurementSummaryTest, LineHasTheLogFormat) {
  EXPECT_EQ(measurementSummaryLine("decode", {120, 1.5, 2.25, 3}),
            "stage=decode count=120 p50Ms=1.500000 p95Ms=2.250000 maxMs=3.000000");
}

TEST(DiagnosticDurationTest, ClampsToZeroOrSixHundredSeconds) {
  const std::pair<double, double> cases[] = {
      {0, 0}, {-5, 0}, {kNaN, 0}, {kInfinity, 0}, {-kInfinity, 0}, {0.25, 0.25}, {600, 600}, {10000, 600}};
  for (auto [given, expected] : cases) EXPECT_EQ(clampDiagnosticDuration(given), expected) << given;
}

TEST_F(MeasurementsTest, OffByDefaultAndNeverEvaluatesTheSample) {
  bool evaluated = false;
  measurements.add("decode", [&] {
    evaluated = true;
    return 1.0;
  });
  measurements.flush();
  EXPECT_FALSE(evaluated);
  EXPECT_FALSE(measurements.isSwitchedOn());
  EXPECT_TRUE(lines.empty());
}

TEST_F(MeasurementsTest, EnablingForNoUsableTimeTurnsOffAndDiscards) {
  for (double seconds : {0.0, -1.0, kInfinity, kNaN}) {
    measurements.enable(60);
    addMany("decode", 3);
    measurements.enable(seconds);
    EXPECT_FALSE(measurements.isSwitchedOn()) << seconds;
    measurements.flush();
    EXPECT_TRUE(lines.empty()) << seconds;
  }
}

TEST_F(MeasurementsTest, LongRequestRecordsForSixHundredSeconds) {
  measurements.enable(10000);
  now += 599.9;
  addMany("decode", 1, 4);
  now += 0.1;  // exactly at the deadline: recording ends
  bool evaluated = false;
  measurements.add("decode", [&] {
    evaluated = true;
    return 9.0;
  });
  EXPECT_FALSE(measurements.isSwitchedOn());
  measurements.flush();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "stage=decode count=1 p50Ms=4.000000 p95Ms=4.000000 maxMs=4.000000");
}

TEST_F(MeasurementsTest, BadSamplesAreIgnoredAndZeroCounts) {
  measurements.enable(60);
  for (double value : {-1.0, kNaN, kInfinity, 0.0}) measurements.add("decode", [value] { return value; });
  measurements.flush();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "stage=decode count=1 p50Ms=0.000000 p95Ms=0.000000 maxMs=0.000000");
}

TEST_F(MeasurementsTest, HundredTwentiethSampleLogsAndRestartsOnlyThatStage) {
  measurements.enable(60);
  addMany("arrival_to_gpu", 5, 2);
  for (int i = 120; i >= 1; --i) measurements.add("decode", [i] { return double(i); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "stage=decode count=120 p50Ms=61.000000 p95Ms=115.000000 maxMs=120.000000");
  lines.clear();
  measurements.flush();  // the emptied stage is not logged again
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "stage=arrival_to_gpu count=5 p50Ms=2.000000 p95Ms=2.000000 maxMs=2.000000");
}

TEST_F(MeasurementsTest, SeventeenthStageIsIgnoredEvenAfterAnotherStageEmptied) {
  measurements.enable(60);
  for (int stage = 0; stage < 16; ++stage) addMany(std::string(1, 's').append(std::to_string(stage)), 1);
  addMany("s0", 119);  // s0 reaches 120 and empties, but keeps its name
  lines.clear();
  addMany("extra", 1);
  addMany("s1", 1);
  measurements.flush();
  EXPECT_EQ(lines.size(), 15u);  // s1..s15; s0 is empty and "extra" was refused
  for (const std::string& line : lines) EXPECT_EQ(line.find("stage=extra"), std::string::npos);
  // After flush the names are free again.
  lines.clear();
  addMany("extra", 1);
  measurements.flush();
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(MeasurementsTest, FlushAfterTheDeadlineStillWritesEarlierSamples) {
  measurements.enable(1);
  addMany("frame_send", 2, 3);
  now += 2;
  addMany("frame_send", 1, 100);
  measurements.flush();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "stage=frame_send count=2 p50Ms=3.000000 p95Ms=3.000000 maxMs=3.000000");
  lines.clear();
  measurements.flush();
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace quandrel
