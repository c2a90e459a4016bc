#include "engine/diagnostics/input_diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/diagnostics/diagnostics_test_support.h"

namespace quandrel {
namespace {

InputDiagnostics measuring(double deadline = 1000) {
  InputDiagnostics diagnostics;
  diagnostics.configure({{kPeer, deadline}}, 0);
  return diagnostics;
}

TEST(InputDiagnostics, ConfigureTakesAtMost32PeersWithFutureFiniteDeadlines) {
  std::map<Uuid, double> deadlines;
  for (int i = 0; i < 40; ++i) deadlines[Uuid::random()] = 100;
  InputDiagnostics diagnostics;
  diagnostics.configure(deadlines, 10);
  EXPECT_EQ(diagnostics.measuredCount(), 32u);

  diagnostics.configure({{Uuid::random(), 10},
                         {Uuid::random(), std::numeric_limits<double>::infinity()},
                         {Uuid::random(), std::nan("")}},
                        10);
  EXPECT_EQ(diagnostics.measuredCount(), 0u);
  EXPECT_FALSE(diagnostics.sent(kPeer, 1, 10, 10));
}

TEST(InputDiagnostics, ARefreshedDeadlineKeepsMeasurementsAndALapsedOneStartsAfresh) {
  auto diagnostics = measuring(5);
  ASSERT_TRUE(diagnostics.sent(kPeer, 1, 1, 1));
  diagnostics.acknowledge(kPeer, 1, 1.01, 1, 1);
  diagnostics.reset(InputDiagnosticReset::stopped, kPeer, 1.02);
  diagnostics.configure({{kPeer, 10}}, 2);
  EXPECT_EQ(diagnostics.snapshots(3).at(kPeer).sampleCount, 1);

  diagnostics.configure({{kPeer, 20}}, 11);
  const auto fresh = diagnostics.snapshots(12).at(kPeer);
  EXPECT_EQ(fresh.sampleCount, 0);
  EXPECT_TRUE(fresh.resets.empty());
}

TEST(InputDiagnostics, ADuplicateAcknowledgementKeepsTheFirstSampleTime) {
  auto diagnostics = measuring();
  ASSERT_TRUE(diagnostics.sent(kPeer, 1, 1, 1));
  diagnostics.acknowledge(kPeer, 1, 1.01, 1, 1);
  diagnostics.acknowledge(kPeer, 1, 1.5, 1, 1);
  const auto s = diagnostics.snapshots(2).at(kPeer);
  EXPECT_EQ(s.sampleCount, 1);
  EXPECT_NEAR(*s.sampleAgeMS, 990, 1e-6);
}

TEST(InputDiagnostics, AResetCountsOldPendingInputsAsTimedOutAndDropsTheRest) {
  auto diagnostics = measuring();
  ASSERT_TRUE(diagnostics.sent(kPeer, 1, 0, 0));
  ASSERT_TRUE(diagnostics.sent(kPeer, 2, 2.0, 2.0));
  ASSERT_TRUE(diagnostics.sent(kPeer, 3, 2.2, 2.2));
  diagnostics.heartbeatAcknowledged(kPeer, 2.3, std::nullopt);
  diagnostics.reset(InputDiagnosticReset::routeChanged, kPeer, 2.5);
  const auto s = diagnostics.snapshots(2.6).at(kPeer);
  EXPECT_EQ(s.timedOutACKs, 1);
  EXPECT_EQ(s.pendingACKs, 0);
  EXPECT_EQ(s.resets, (std::map<InputDiagnosticReset, std::int64_t>{{InputDiagnosticReset::routeChanged, 1}}));
  EXPECT_FALSE(s.heartbeatAgeMS);
  EXPECT_TRUE(diagnostics.sent(kPeer, 4, 2.6, 2.6));  // due at once after a reset
}

TEST(InputDiagnostics, HeartbeatGapsAndTimeOuts) {
  auto diagnostics = measuring();
  diagnostics.heartbeatAcknowledged(kPeer, 0, std::nullopt);
  EXPECT_FALSE(diagnostics.snapshots(0.1).at(kPeer).heartbeatMaxGapMS);
  diagnostics.heartbeatAcknowledged(kPeer, 0.2, 0);
  diagnostics.heartbeatAcknowledged(kPeer, 1.0, 0.2);
  auto s = diagnostics.snapshots(1.1).at(kPeer);
  EXPECT_NEAR(*s.heartbeatMaxGapMS, 800, 1e-6);
  EXPECT_NEAR(*s.heartbeatAgeMS, 100, 1e-6);

  diagnostics.heartbeatTimedOut(kPeer, 2, 0.9);
  s = diagnostics.snapshots(2).at(kPeer);
  EXPECT_EQ(s.resets.at(InputDiagnosticReset::heartbeatTimeout), 1);
  EXPECT_NEAR(*s.heartbeatTimeoutAgeMS, 900, 1e-6);
  EXPECT_NEAR(*s.heartbeatMaxGapMS, 800, 1e-6);
  EXPECT_FALSE(s.heartbeatAgeMS);
}

TEST(InputDiagnostics, AMeasuredPeerWithoutAcknowledgementsGivesAValidEmptySnapshot) {
  auto diagnostics = measuring();
  ASSERT_TRUE(diagnostics.sent(kPeer, 1, 1, 1));
  const auto s = diagnostics.snapshots(1.5).at(kPeer);
  EXPECT_EQ(s.sampleCount, 0);
  EXPECT_EQ(s.pendingACKs, 1);
  EXPECT_EQ(s.captureToACK, InputDiagnosticDistribution{});
  EXPECT_FALSE(s.sampleAgeMS);
  EXPECT_TRUE(s.valid());
}

// A measurement kept for more than a day (a gap between two heartbeat
// acknowledgements, the age of the last sample) is reported as one day
// rather than making the whole report invalid.
TEST(InputDiagnostics, DurationsLongerThanADayAreCappedSoTheReportStaysValid) {
  const double day = 86'400;
  auto diagnostics = measuring(10 * day);
  ASSERT_TRUE(diagnostics.sent(kPeer, 1, 1, 1));
  diagnostics.acknowledge(kPeer, 1, 1.01, 1, 1);
  diagnostics.heartbeatAcknowledged(kPeer, 2, std::nullopt);
  diagnostics.heartbeatAcknowledged(kPeer, 2 * day, 2);
  diagnostics.heartbeatTimedOut(kPeer, 3 * day, 1.5 * day);
  const auto s = diagnostics.snapshots(5 * day).at(kPeer);
  EXPECT_EQ(*s.sampleAgeMS, InputDiagnosticDistribution::kMaximumMS);
  EXPECT_EQ(*s.heartbeatMaxGapMS, InputDiagnosticDistribution::kMaximumMS);
  EXPECT_EQ(*s.heartbeatTimeoutAgeMS, InputDiagnosticDistribution::kMaximumMS);
  EXPECT_TRUE(s.valid());
}

TEST(InputDiagnostics, SnapshotsDropLapsedPeers) {
  auto diagnostics = measuring(5);
  EXPECT_TRUE(diagnostics.snapshots(5).empty());
  EXPECT_EQ(diagnostics.measuredCount(), 0u);
}

}  // namespace
}  // namespace quandrel
