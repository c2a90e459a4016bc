#include "engine/diagnostics/input_timing_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace {

TEST(InputEventTimingProbe, RecordsAtMostOneInputPerIntervalAndSplitsTheTime) {
  InputEventTimingProbe probe;
  EXPECT_TRUE(probe.record(1, 9.99, 10, 0.1));
  EXPECT_FALSE(probe.record(2, 10.05, 10.05, 0.1));
  EXPECT_EQ(probe.pendingCount(), 1u);
  probe.acknowledge(1, 10.02, 3, 4);
  ASSERT_EQ(probe.samples().size(), 1u);
  const auto& sample = probe.samples().front();
  EXPECT_NEAR(sample.roundTripMS, 30, 1e-9);
  EXPECT_NEAR(sample.senderQueueMS, 10, 1e-9);
  EXPECT_EQ(sample.receiverQueueMS, 3);
  EXPECT_EQ(sample.receiverApplyMS, 4);
  // The same sequence again produces nothing more.
  probe.acknowledge(1, 10.03, 3, 4);
  EXPECT_EQ(probe.acknowledgedCount(), 1);
}

TEST(InputEventTimingProbe, RefusesTimesThatAreNotFiniteOrRunBackwards) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {{nan, 1}, {1, nan}, {0, inf}, {2, 1}};
  for (const auto& [captured, now] : cases) {
    InputEventTimingProbe probe;
    EXPECT_FALSE(probe.record(1, captured, now, 0.1)) << captured << " " << now;
    EXPECT_EQ(probe.pendingCount(), 0u);
  }
}

TEST(InputEventTimingProbe, AFullPendingMapCountsTheDueInputAndLeavesTheNextDue) {
  InputEventTimingProbe probe;
  for (std::uint64_t i = 0; i < InputEventTimingProbe::kMaximumPending; ++i)
    ASSERT_TRUE(probe.record(i, 1, 1 + 0.001 * static_cast<double>(i), 0));
  const double next = probe.nextSample();
  EXPECT_FALSE(probe.record(500, 1.5, 1.5, 0.1));
  EXPECT_EQ(probe.capacityDropped(), 1);
  EXPECT_EQ(probe.nextSample(), next);
  EXPECT_FALSE(probe.record(501, 1.5, 1.5, 0.1));
  EXPECT_EQ(probe.capacityDropped(), 2);
}

TEST(InputEventTimingProbe, AcknowledgementsAfterTwoSecondsOrWithBadReceiverTimesAreIgnored) {
  struct Case {
    const char* name;
    double after;
    double queueMS;
    double applyMS;
    bool sampled;
  };
  const Case cases[] = {
      {"just in time", 1.999, 0, 0, true},
      {"two seconds", 2.0, 0, 0, false},
      {"queue 2000 ms", 0.5, 2000, 0, true},
      {"queue above 2000 ms", 0.5, 2000.1, 0, false},
      {"negative apply", 0.5, 0, -0.1, false},
      {"apply not a number", 0.5, 0, std::nan(""), false},
  };
  for (const auto& c : cases) {
    InputEventTimingProbe probe;
    ASSERT_TRUE(probe.record(7, 100, 100, 0.1));
    probe.acknowledge(7, 100 + c.after, c.queueMS, c.applyMS);
    EXPECT_EQ(probe.samples().size(), c.sampled ? 1u : 0u) << c.name;
    probe.expire(103);
    EXPECT_EQ(probe.timedOut(), c.sampled ? 0 : 1) << c.name;
  }
}

TEST(InputEventTimingProbe, KeepsTheLatestSamplesWhileCountingAll) {
  InputEventTimingProbe probe;
  for (std::uint64_t i = 1; i <= 513; ++i) {
    const double t = static_cast<double>(i);
    ASSERT_TRUE(probe.record(i, t, t, 0.1));
    probe.acknowledge(i, t + static_cast<double>(i) / 10000, 0, 0);
  }
  EXPECT_EQ(probe.samples().size(), 512u);
  EXPECT_EQ(probe.acknowledgedCount(), 513);
  EXPECT_NEAR(probe.samples().front().roundTripMS, 0.2, 1e-6);
}

TEST(InputEventTimingProbe, NearestRankPercentiles) {
  EXPECT_EQ(InputEventTimingProbe::percentile({}, 0.5), 0);
  EXPECT_EQ(InputEventTimingProbe::percentile({5, 1, 3}, 0.5), 3);
  EXPECT_EQ(InputEventTimingProbe::percentile({5, 1, 3}, 0.95), 5);
  EXPECT_EQ(InputEventTimingProbe::percentile({2, 1}, 0.5), 1);
  EXPECT_EQ(InputEventTimingProbe::percentile({2, 1}, 0.95), 2);
  std::vector<double> twenty;
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  EXPECT_EQ(InputEventTimingProbe::percentile(twenty, 0.95), 19);
}

TEST(InputRoundTripProbe, MeasuresOnlyTheLatestHeartbeat) {
  InputRoundTripProbe probe;
  probe.start(1, 10);
  probe.start(2, 10.1);
  probe.acknowledge(1, 10.2);
  EXPECT_TRUE(probe.samples().empty());
  EXPECT_TRUE(probe.awaiting());
  probe.acknowledge(2, 10.15);
  ASSERT_EQ(probe.samples().size(), 1u);
  EXPECT_NEAR(probe.samples().front(), 50, 1e-6);
  for (std::uint64_t i = 3; i < 3 + 64; ++i) {
    probe.start(i, 20);
    probe.acknowledge(i, 20.001);
  }
  EXPECT_EQ(probe.samples().size(), 64u);
  EXPECT_NEAR(probe.samples().front(), 1, 1e-6);
}

}  // namespace
}  // namespace quandrel
