#include "engine/presence/bluetooth_proximity.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/fake/fake_bluetooth_radio.h"

namespace quandrel {
namespace {

using platform::BluetoothRadioState;
using AdvertisingStatus = ProximityAdvertisement::Status;

class BluetoothProximityTest : public ::testing::Test {
protected:
  BluetoothProximityTest() {
    engine_->changed = [this](const Uuid& peer, ProximityState state, std::optional<double> rssi) {
      states_[peer].push_back(state);
      rssis_[peer] = rssi;
    };
    engine_->advertisementChanged = [this](const ProximityAdvertisement& a) { advertisements_.push_back(a); };
    engine_->readinessChanged = [this](BluetoothReadiness r) { readiness_.push_back(r); };
    engine_->signalChanged = [this](const Uuid& peer, const std::optional<ProximitySignal>& s) { signals_[peer] = s; };
    engine_->calibrationFinished = [this](const Uuid& peer, std::optional<double> b) {
      calibrations_.push_back({peer, b});
    };
  }

  // Targets `a_` (token `tokenA_`) and `b_` (token `tokenB_`) with the
  // scanner powered on; the first window is open.
  void targetBoth(std::unordered_map<Uuid, double> baselines = {}) {
    engine_->setTargets({{a_, tokenA_}, {b_, tokenB_}}, std::move(baselines));
    radio_.setScannerState(BluetoothRadioState::poweredOn);
    clock_.runDue();
  }

  // Hears `peer`'s token `count` times at `rssi`, then lets the window end.
  void hearAndEnd(const Uuid& token, std::int64_t rssi, int count = 3) {
    for (int i = 0; i < count; ++i) radio_.hear(rssi, {token});
    clock_.advance(BluetoothProximity::kWindow);
  }

  const platform::FakeBluetoothRadio::ScannerRecord& scanner() const { return *radio_.scanners().back(); }

  platform::FakeBluetoothRadio radio_;
  ManualScheduler clock_{1000};
  Date wall_ = Date::fromUnixSeconds(1'800'000'000);
  std::shared_ptr<BluetoothProximity> engine_ = BluetoothProximity::make(radio_, clock_, [this] { return wall_; });
  const Uuid a_ = Uuid::random(), b_ = Uuid::random();
  const Uuid tokenA_ = Uuid::random(), tokenB_ = Uuid::random();
  std::map<Uuid, std::vector<ProximityState>> states_;
  std::map<Uuid, std::optional<double>> rssis_;
  std::vector<ProximityAdvertisement> advertisements_;
  std::vector<BluetoothReadiness> readiness_;
  std::map<Uuid, std::optional<ProximitySignal>> signals_;
  std::vector<std::pair<Uuid, std::optional<double>>> calibrations_;
};

// --- scanning ---

TEST_F(BluetoothProximityTest, WindowsOfTwoSecondsComeEveryFiveSecondsAfterAChangeThenEveryThirty) {
  targetBoth();
  EXPECT_TRUE(scanner().scanning);
  EXPECT_EQ(scanner().services.size(), 2u);
  hearAndEnd(tokenA_, -60);
  EXPECT_FALSE(scanner().scanning);
  EXPECT_EQ(states_[a_].back(), ProximityState::nearby);
  EXPECT_EQ(rssis_[a_], -60);
  EXPECT_EQ(states_[b_].back(), ProximityState::unknown);
  // Window starts over the next four minutes, read every 0.5 s.
  std::vector<double> starts{1000};
  int scans = scanner().scans;
  for (int step = 0; step < 480; ++step) {
    clock_.advance(0.5);
    if (scanner().scans > scans) starts.push_back(clock_.now());
    scans = scanner().scans;
  }
  std::vector<double> gaps;
  for (std::size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
  ASSERT_GE(gaps.size(), 26u);
  EXPECT_EQ(gaps.front(), 5) << "5 s from window start to window start";
  EXPECT_EQ(gaps[22], 5);
  EXPECT_EQ(gaps.back(), 30) << "30 s apart once the schedule is quiet";
}

TEST_F(BluetoothProximityTest, SamplesAreCappedPerPeerAndWindowAndOverflowTokensCount) {
  targetBoth();
  for (int i = 0; i < 64; ++i) radio_.hear(-90, {tokenA_});
  for (int i = 0; i < 100; ++i) radio_.hear(-40, {tokenA_});  // dropped: over 64
  radio_.hear(-50, {}, {tokenB_});
  radio_.hear(0, {tokenB_});     // implausible
  radio_.hear(-111, {tokenB_});  // implausible
  clock_.advance(BluetoothProximity::kWindow);
  EXPECT_EQ(rssis_[a_], -90);
  EXPECT_EQ(states_[a_].back(), ProximityState::away);
  EXPECT_EQ(rssis_[b_], -50);
  radio_.hear(-30, {tokenA_});  // outside a window
  clock_.advance(3);
  EXPECT_EQ(scanner().scanning, true);
}

TEST_F(BluetoothProximityTest, APeerUnheardForThirtySecondsTurnsUnknownButKeepsItsLastMeasurement) {
  targetBoth();
  const Date heardAt = wall_;
  hearAndEnd(tokenA_, -60);
  for (int window = 0; window < 6; ++window) {
    wall_ = wall_.addingSeconds(5);
    clock_.advance(3);  // the next window opens
    ASSERT_TRUE(scanner().scanning);
    clock_.advance(BluetoothProximity::kWindow);
    if (window < 5) {
      EXPECT_EQ(states_[a_].back(), ProximityState::nearby) << window;
    }
  }
  EXPECT_EQ(states_[a_].back(), ProximityState::unknown) << "the window ending 30 s after the last hearing";
  const auto& signal = *signals_[a_];
  EXPECT_FALSE(signal.received);
  EXPECT_EQ(signal.rssi, -60);
  EXPECT_EQ(signal.measuredAt, heardAt);
  EXPECT_EQ(signal.checkedAt, wall_);
}

TEST_F(BluetoothProximityTest, NewBaselinesAloneChangeNothingButTheNextDecision) {
  targetBoth();
  hearAndEnd(tokenA_, -70);  // inside the default band: stays unknown
  ASSERT_EQ(states_[a_].back(), ProximityState::unknown);
  const auto calls = states_[a_].size();
  const int scans = scanner().scans;
  engine_->setTargets({{a_, tokenA_}, {b_, tokenB_}}, {{a_, -60}});
  EXPECT_EQ(states_[a_].size(), calls) << "no callback";
  EXPECT_EQ(scanner().scans, scans) << "scanning not restarted";
  clock_.advance(3);
  hearAndEnd(tokenA_, -70);
  EXPECT_EQ(states_[a_].back(), ProximityState::nearby) << "-70 is at the nearby threshold of baseline -60";
}

TEST_F(BluetoothProximityTest, ANewTokenForgetsThatPeerAtOnceAndEndsEveryCalibration) {
  targetBoth();
  hearAndEnd(tokenA_, -60);
  hearAndEnd(tokenB_, -60);
  engine_->calibrateNearby(a_);
  engine_->calibrateNearby(b_);
  const Uuid newToken = Uuid::random();
  engine_->setTargets({{a_, newToken}, {b_, tokenB_}}, {});
  EXPECT_EQ(states_[a_].back(), ProximityState::unknown);
  EXPECT_EQ(signals_[a_], std::nullopt);
  EXPECT_NE(signals_[b_], std::nullopt) << "b keeps its measurement";
  EXPECT_EQ(calibrations_.size(), 2u) << "a's for its new token, b's because scanning restarted";
  for (const auto& [peer, baseline] : calibrations_) EXPECT_FALSE(baseline.has_value());
}

TEST_F(BluetoothProximityTest, CalibrationTakesTheFirstHeardMedianOrGivesUpAfterTwentySeconds) {
  targetBoth();
  clock_.advance(BluetoothProximity::kWindow);
  engine_->calibrateNearby(a_);
  clock_.runDue();
  EXPECT_TRUE(scanner().scanning) << "a calibration scans at once";
  hearAndEnd(tokenA_, -48);
  ASSERT_EQ(calibrations_.size(), 1u);
  EXPECT_EQ(calibrations_[0], std::make_pair(a_, std::optional<double>(-48)));
  EXPECT_EQ(states_[a_].back(), ProximityState::nearby);

  engine_->calibrateNearby(b_);
  clock_.advance(19);
  EXPECT_EQ(calibrations_.size(), 1u);
  clock_.advance(5);
  ASSERT_EQ(calibrations_.size(), 2u);
  EXPECT_EQ(calibrations_[1], std::make_pair(b_, std::optional<double>()));

  const Uuid stranger = Uuid::random();
  engine_->calibrateNearby(stranger);
  EXPECT_EQ(calibrations_.back(), std::make_pair(stranger, std::optional<double>())) << "no target";
  radio_.setScannerState(BluetoothRadioState::poweredOff);
  engine_->calibrateNearby(a_);
  EXPECT_EQ(calibrations_.back(), std::make_pair(a_, std::optional<double>())) << "radio off";
}

TEST_F(BluetoothProximityTest, ScanOnceWaitsForAnOpenWindowAndThenOpensOneAtOnce) {
  targetBoth();
  const int scans = scanner().scans;
  engine_->scanOnce();
  EXPECT_EQ(scanner().scans, scans);
  clock_.advance(BluetoothProximity::kWindow);
  engine_->scanOnce();
  clock_.runDue();
  EXPECT_EQ(scanner().scans, scans + 1);
  clock_.advance(5);
  EXPECT_EQ(scanner().scans, scans + 2) << "the cycle continues from that window";
}

TEST_F(BluetoothProximityTest, ARadioChangeRestartsEveryEstimateAndNoTargetsDropTheScanner) {
  targetBoth();
  hearAndEnd(tokenA_, -60);
  radio_.setScannerState(BluetoothRadioState::poweredOff);
  EXPECT_EQ(states_[a_].back(), ProximityState::unknown);
  EXPECT_EQ(readiness_.back(), BluetoothReadiness::poweredOff);
  radio_.setScannerState(BluetoothRadioState::poweredOn);
  clock_.runDue();
  EXPECT_TRUE(scanner().scanning);
  engine_->setTargets({}, {});
  EXPECT_EQ(radio_.liveScanners(), 0u);
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

// --- advertising ---

TEST_F(BluetoothProximityTest, AdvertisingStartsWithAFreshTokenAndIsReadyOnceConfirmed) {
  engine_->setAdvertising(true);
  EXPECT_EQ(engine_->advertisement().status, AdvertisingStatus::starting);
  radio_.setAdvertiserState(BluetoothRadioState::poweredOn);
  const auto& advertiser = *radio_.advertisers().back();
  ASSERT_TRUE(advertiser.service.has_value());
  radio_.finishStart(false);
  const ProximityAdvertisement ready = engine_->advertisement();
  EXPECT_EQ(ready.status, AdvertisingStatus::ready);
  EXPECT_EQ(ready.token, advertiser.service);
  EXPECT_EQ(ready.readiness, BluetoothReadiness::ready);

  engine_->setAdvertising(false);
  EXPECT_EQ(engine_->advertisement(), ProximityAdvertisement(AdvertisingStatus::unavailable, std::nullopt,
                                                             BluetoothReadiness::allowed));
  engine_->setAdvertising(true);
  radio_.setAdvertiserState(BluetoothRadioState::poweredOn);
  EXPECT_NE(radio_.advertisers().back()->service, ready.token) << "off and on gives a new token";
}

TEST_F(BluetoothProximityTest, AFailedStartIsUnavailableUntilTheRetryAndARadioOffLosesReady) {
  engine_->setAdvertising(true);
  radio_.setAdvertiserState(BluetoothRadioState::poweredOn);
  radio_.finishStart(true);
  EXPECT_EQ(engine_->advertisement().status, AdvertisingStatus::unavailable);
  const auto token = radio_.advertisers().back()->service;
  engine_->retryIfNeeded();
  EXPECT_EQ(radio_.advertisers().back()->starts, 2);
  EXPECT_EQ(radio_.advertisers().back()->service, token) << "a retry keeps the token";
  radio_.finishStart(false);
  EXPECT_EQ(engine_->advertisement().status, AdvertisingStatus::ready);
  radio_.setAdvertiserState(BluetoothRadioState::poweredOff);
  EXPECT_EQ(engine_->advertisement(), ProximityAdvertisement(AdvertisingStatus::unavailable, std::nullopt,
                                                             BluetoothReadiness::poweredOff));
}

// --- readiness and diagnostics ---

TEST_F(BluetoothProximityTest, ReadinessFollowsTheScannerFirstAndRemembersTheLastDefinitiveState) {
  EXPECT_EQ(engine_->readiness(), BluetoothReadiness::allowed);
  engine_->checkPermission();
  EXPECT_EQ(radio_.liveScanners(), 1u) << "the permission probe";
  radio_.setScannerState(BluetoothRadioState::poweredOn);
  EXPECT_EQ(radio_.liveScanners(), 0u) << "a settled probe is dropped";
  EXPECT_EQ(engine_->readiness(), BluetoothReadiness::ready);

  engine_->setAdvertising(true);
  radio_.setAdvertiserState(BluetoothRadioState::poweredOff);
  targetBoth();
  EXPECT_EQ(engine_->readiness(), BluetoothReadiness::ready) << "the scanner's state wins";
  EXPECT_EQ(engine_->advertisement().readiness, BluetoothReadiness::poweredOff) << "the advertiser's own state";

  radio_.authorization_ = BluetoothAuthorization::denied;
  EXPECT_EQ(engine_->readiness(), BluetoothReadiness::denied);
  EXPECT_EQ(engine_->permission(), BluetoothReadiness::denied);
}

TEST_F(BluetoothProximityTest, AStuckUnauthorisedScannerIsReplacedOnceBluetoothIsAllowed) {
  radio_.authorization_ = BluetoothAuthorization::notDetermined;
  engine_->setTargets({{a_, tokenA_}}, {});
  radio_.setScannerState(BluetoothRadioState::unauthorized);
  engine_->recheckPermission();
  EXPECT_EQ(radio_.scanners().size(), 1u) << "re-checking never asks the person";
  radio_.authorization_ = BluetoothAuthorization::allowedAlways;
  engine_->recheckPermission();
  EXPECT_EQ(radio_.scanners().size(), 2u);
  EXPECT_EQ(radio_.liveScanners(), 1u);
}

TEST_F(BluetoothProximityTest, SnapshotAgesAreHeldWithinADay) {
  targetBoth();
  hearAndEnd(tokenA_, -60);
  auto snapshot = engine_->diagnosticSnapshot(a_, -55, wall_.addingSeconds(25 * 3600));
  EXPECT_EQ(snapshot.measuredAgeMS, 86'400'000);
  EXPECT_EQ(snapshot.checkedAgeMS, 86'400'000);
  EXPECT_EQ(snapshot.state, ProximityState::nearby);
  EXPECT_TRUE(snapshot.hasTarget);
  EXPECT_EQ(snapshot.nearbyThreshold, -65);
  EXPECT_EQ(snapshot.awayThreshold, -75);
  EXPECT_TRUE(snapshot.valid());
  snapshot = engine_->diagnosticSnapshot(a_, -55, wall_.addingSeconds(-10));
  EXPECT_EQ(snapshot.measuredAgeMS, 0) << "a measurement dated in the future";
  snapshot = engine_->diagnosticSnapshot(Uuid::random(), -55, wall_);
  EXPECT_FALSE(snapshot.rssi.has_value());
  EXPECT_FALSE(snapshot.checkedAgeMS.has_value());
}

TEST_F(BluetoothProximityTest, StopEndsEverythingAndLateWorkDoesNothing) {
  targetBoth();
  engine_->setAdvertising(true);
  engine_->stop();
  EXPECT_EQ(radio_.liveScanners(), 0u);
  EXPECT_EQ(radio_.liveAdvertisers(), 0u);
  EXPECT_EQ(states_[a_].back(), ProximityState::unknown);
  clock_.advance(60);
  engine_.reset();
  clock_.advance(60);
}

}  // namespace
}  // namespace quandrel
