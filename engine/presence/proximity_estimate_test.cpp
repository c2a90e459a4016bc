#include "engine/presence/proximity_estimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/presence/bluetooth_readiness_resolution.h"
#include "engine/presence/proximity_service_index.h"

namespace quandrel {
namespace {

using Samples = std::vector<std::int64_t>;

TEST(ProximityThresholds, BaselinesAreClampedAndNonFiniteOnesTakeTheDefault) {
  const struct {
    double baseline;
    double nearby;
    double away;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), -65, -75},
      {std::numeric_limits<double>::infinity(), -65, -75},
      {-std::numeric_limits<double>::infinity(), -65, -75},
      {-100, -105, -115},
      {-10, -30, -40},
      {-60, -70, -80},
  };
  for (const auto& c : cases) {
    const ProximityThresholds thresholds(c.baseline);
    EXPECT_EQ(thresholds.nearby, c.nearby) << c.baseline;
    EXPECT_EQ(thresholds.away, c.away) << c.baseline;
  }
}

TEST(ProximityEstimate, OnlySamplesFromMinus110ToMinus1CountAndTheUpperMedianIsTaken) {
  const struct {
    Samples samples;
    std::optional<double> median;
  } cases[] = {
      {{0, 5, -111, -200}, std::nullopt},
      {{-110}, -110},
      {{-1}, -1},
      {{-50, -60}, -50},
      {{-80, -70, -60, -50}, -60},
      {{-70, 0, -90, 3, -80}, -80},
  };
  for (const auto& c : cases) EXPECT_EQ(ProximityEstimate::usableMedian(c.samples), c.median);
}

TEST(ProximityEstimate, TheMedianDecidesNearOrAwayAndTheBandKeepsTheLastState) {
  const struct {
    std::int64_t first;
    std::int64_t second;
    ProximityState afterFirst;
    ProximityState afterSecond;
  } cases[] = {
      {-65, -70, ProximityState::nearby, ProximityState::nearby},  // exactly nearby, then inside the band
      {-75, -70, ProximityState::away, ProximityState::away},      // exactly away, then inside the band
      {-70, -70, ProximityState::unknown, ProximityState::unknown},
      {-75, -65, ProximityState::away, ProximityState::nearby},
  };
  for (const auto& c : cases) {
    ProximityEstimate estimate;
    estimate.window(Samples{c.first}, 10, ProximityThresholds::kDefaultBaseline);
    EXPECT_EQ(estimate.state(), c.afterFirst) << c.first;
    estimate.window(Samples{c.second}, 15, ProximityThresholds::kDefaultBaseline);
    EXPECT_EQ(estimate.state(), c.afterSecond) << c.first << " then " << c.second;
    EXPECT_EQ(estimate.rssi(), static_cast<double>(c.second));
  }
}

TEST(ProximityEstimate, APeerUnheardForThirtySecondsBecomesUnknown) {
  ProximityEstimate estimate;
  estimate.window(Samples{-60}, 100, -55);
  ASSERT_EQ(estimate.state(), ProximityState::nearby);
  estimate.window(Samples{0, 7}, 129.9, -55);  // nothing usable: as if not heard
  EXPECT_EQ(estimate.state(), ProximityState::nearby);
  EXPECT_EQ(estimate.rssi(), -60);
  estimate.window({}, 130, -55);
  EXPECT_EQ(estimate.state(), ProximityState::unknown);
  EXPECT_FALSE(estimate.rssi().has_value());

  ProximityEstimate neverHeard;
  neverHeard.window({}, 1e9, -55);
  EXPECT_EQ(neverHeard.state(), ProximityState::unknown);
}

TEST(ProximityEstimate, CalibrationMakesThePeerNearAndReturnsAClampedBaseline) {
  const struct {
    Samples samples;
    std::optional<double> baseline;
  } cases[] = {{{-10}, -20}, {{-100}, -95}, {{-58, -62, -60}, -60}};
  for (const auto& c : cases) {
    ProximityEstimate estimate;
    EXPECT_EQ(estimate.calibrate(c.samples, 5), c.baseline);
    EXPECT_EQ(estimate.state(), ProximityState::nearby);
  }
  ProximityEstimate estimate;
  estimate.window(Samples{-90}, 1, -55);
  EXPECT_FALSE(estimate.calibrate(Samples{0, 5, -111}, 2).has_value());
  EXPECT_EQ(estimate.state(), ProximityState::away) << "nothing usable changes nothing";
  EXPECT_EQ(estimate.rssi(), -90);
}

TEST(ProximityScanSchedule, MovementShortensTheIntervalForTwoMinutes) {
  ProximityScanSchedule schedule;
  EXPECT_EQ(schedule.interval(0), 30);
  schedule.movement(1000);
  EXPECT_EQ(schedule.interval(1119.9), 5);
  EXPECT_EQ(schedule.interval(1120), 30);
}

TEST(ProximityServiceIndex, ATokenIsFoundInEitherListAndEachPeerOnce) {
  const Uuid token = Uuid::random(), other = Uuid::random(), unknown = Uuid::random();
  const Uuid first = Uuid::random(), second = Uuid::random(), third = Uuid::random();
  const ProximityServiceIndex index({{first, token}, {second, token}, {third, other}});
  const std::vector<Uuid> services{unknown, token};
  const std::vector<Uuid> overflow{token, other};
  EXPECT_EQ(index.peers(services, {}), (std::unordered_set<Uuid>{first, second}));
  EXPECT_EQ(index.peers({}, overflow), (std::unordered_set<Uuid>{first, second, third}));
  EXPECT_EQ(index.peers(services, overflow).size(), 3u);
  EXPECT_TRUE(index.peers(std::vector<Uuid>{unknown}, {}).empty());
}

TEST(BluetoothReadinessResolution, RefusalsWinAndAnUnsettledRadioIsStarting) {
  using A = BluetoothAuthorization;
  using S = BluetoothRadioState;
  using R = BluetoothReadiness;
  const struct {
    A authorization;
    std::optional<S> state;
    R readiness;
  } cases[] = {
      {A::notDetermined, S::poweredOn, R::notDetermined}, {A::restricted, std::nullopt, R::restricted},
      {A::denied, S::poweredOn, R::denied},               {A::allowedAlways, std::nullopt, R::allowed},
      {A::allowedAlways, S::poweredOn, R::ready},         {A::allowedAlways, S::poweredOff, R::poweredOff},
      {A::allowedAlways, S::unsupported, R::unsupported}, {A::allowedAlways, S::unauthorized, R::starting},
      {A::allowedAlways, S::resetting, R::starting},      {A::allowedAlways, S::unknown, R::starting},
      {static_cast<A>(17), S::poweredOn, R::starting},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveBluetoothReadiness(c.authorization, c.state), c.readiness);
}

}  // namespace
}  // namespace quandrel
