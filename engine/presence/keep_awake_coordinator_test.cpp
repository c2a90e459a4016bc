#include "engine/presence/keep_awake_coordinator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quandrel {
namespace {

using Lid = ScreenEnvironment::Lid;

class KeepAwakeCoordinatorTest : public ::testing::Test {
protected:
  KeepAwakeCoordinatorTest() {
    coordinator_ = KeepAwakeCoordinator::make({.acquire =
                                                   [this] {
                                                     ++acquisitions_;
                                                     held_ = acquireSucceeds_;
                                                     return held_;
                                                   },
                                               .release = [this] { held_ = false; },
                                               .pulse =
                                                   [this] {
                                                     pulses_.push_back(clock_.now());
                                                     return true;
                                                   },
                                               .held = [this] { return held_; }},
                                              clock_);
    coordinator_->onChange = [this] { ++changes_; };
    coordinator_->onAutomaticLidProtectionChange = [this](bool on) { protection_.push_back(on); };
  }

  static KeepAwakeState persisted(bool enabled) { return KeepAwakeState(enabled, Uuid::random(), true); }

  ManualScheduler clock_{1000};
  std::shared_ptr<KeepAwakeCoordinator> coordinator_;
  bool acquireSucceeds_ = true;
  bool held_ = false;
  int acquisitions_ = 0;
  int changes_ = 0;
  std::vector<double> pulses_;
  std::vector<bool> protection_;
  const Uuid peer_ = Uuid::random();
};

TEST_F(KeepAwakeCoordinatorTest, NothingWantedHoldsNothingAndRunsNoTimer) {
  coordinator_->reconcile(clock_.now());
  EXPECT_FALSE(coordinator_->active());
  EXPECT_EQ(clock_.pendingCount(), 0u);
  EXPECT_FALSE(coordinator_->activityPulseAge(clock_.now()).has_value());
}

TEST_F(KeepAwakeCoordinatorTest, ATimedRequestKeepsAwakeUntilItsLifetimeEnds) {
  coordinator_->setAuthorization({peer_});
  EXPECT_TRUE(coordinator_->request(peer_, true, 1000));
  EXPECT_TRUE(held_);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(pulses_, std::vector<double>{1000}) << "one pulse at once on acquiring";
  EXPECT_EQ(clock_.pendingCount(), 1u) << "a 1 s timer without a persisted setting";
  clock_.advance(44.5);
  EXPECT_TRUE(coordinator_->active());
  EXPECT_EQ(pulses_, (std::vector<double>{1000, 1015, 1030})) << "ticks every 1 s, pulses past 14.9 s";
  clock_.advance(0.5);  // 1045 exactly: the request is gone
  EXPECT_FALSE(coordinator_->active());
  EXPECT_FALSE(held_);
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

TEST_F(KeepAwakeCoordinatorTest, RequestsOfUnauthorisedPeersOrUnderADisabledSettingDoNotCount) {
  EXPECT_FALSE(coordinator_->request(peer_, true, 1000)) << "not authorised";
  EXPECT_FALSE(held_);
  coordinator_->setAuthorization({peer_});
  coordinator_->restore(persisted(false));
  EXPECT_FALSE(coordinator_->request(peer_, true, 1000));
  EXPECT_FALSE(coordinator_->active());
  coordinator_->restore(persisted(true));
  EXPECT_TRUE(coordinator_->active());
  coordinator_->setAuthorization({});
  EXPECT_FALSE(coordinator_->request(peer_, false, 1000));
}

TEST_F(KeepAwakeCoordinatorTest, AClosedLidPulsesAtOnceAndThenOnEveryTickPastNineTenths) {
  coordinator_->restore(persisted(true));
  ASSERT_TRUE(coordinator_->active());
  clock_.advance(30);
  EXPECT_EQ(pulses_, (std::vector<double>{1000, 1015, 1030})) << "the 15 s timer, pulses at most every 14.9 s";
  coordinator_->setLidState(Lid::closed, clock_.now());
  EXPECT_EQ(pulses_.back(), 1030) << "closing pulses at once (same instant here)";
  EXPECT_EQ(coordinator_->activityPulseInterval(), 1);
  const auto before = pulses_.size();
  clock_.advance(3);
  EXPECT_EQ(pulses_.size(), before + 3) << "a 1 s timer pulses on every tick";
}

TEST_F(KeepAwakeCoordinatorTest, UnknownLidChangesNothingAndNoLidCountsAsOpen) {
  const Uuid viewer = Uuid::random();
  coordinator_->setAuthorization({viewer});
  coordinator_->setClosedLidCandidates({viewer});
  coordinator_->setLidState(Lid::unknown, 1000);
  coordinator_->setLidState(Lid::notPresent, 1000);
  EXPECT_FALSE(coordinator_->active());
  coordinator_->setLidState(Lid::closed, 1000);
  EXPECT_TRUE(coordinator_->active()) << "a closed lid with a connected viewer is protected";
  EXPECT_EQ(protection_, std::vector<bool>{true});
  coordinator_->setLidState(Lid::unknown, 1000);
  EXPECT_TRUE(coordinator_->active());
}

TEST_F(KeepAwakeCoordinatorTest, AViewingPeerIsProtectedAndAnEqualSetReconcilesOnce) {
  coordinator_->setAuthorization({peer_});
  coordinator_->setScreenSharingPeers({peer_});
  EXPECT_TRUE(coordinator_->active());
  const int acquisitions = acquisitions_;
  coordinator_->stop();
  coordinator_->resume();
  coordinator_->setAuthorization({peer_});
  coordinator_->setScreenSharingPeers({peer_});
  coordinator_->setScreenSharingPeers({peer_});
  EXPECT_EQ(acquisitions_, acquisitions + 1);
}

TEST_F(KeepAwakeCoordinatorTest, StopKeepsTheSettingAndClaimsInTheStateButHoldsNothing) {
  coordinator_->restore(persisted(true));
  coordinator_->setAutomaticLidPeers({peer_});
  ASSERT_EQ(protection_, std::vector<bool>{true});
  coordinator_->stop();
  EXPECT_FALSE(coordinator_->active());
  EXPECT_FALSE(held_);
  EXPECT_EQ(protection_, (std::vector<bool>{true, false}));
  const KeepAwakeState state = coordinator_->state();
  EXPECT_TRUE(state.enabled());
  EXPECT_TRUE(state.configured());
  EXPECT_EQ(state.automaticLid, true);
  EXPECT_EQ(state.manualEnabled, true);
  EXPECT_EQ(clock_.pendingCount(), 0u);
}

TEST_F(KeepAwakeCoordinatorTest, ThePublishedStateFollowsSettingClaimsAndActivity) {
  const Uuid initial = coordinator_->state().revision();
  EXPECT_EQ(coordinator_->state(), KeepAwakeState(false, initial, false));
  coordinator_->setAutomaticLidPeers({peer_});
  EXPECT_EQ(coordinator_->state(), KeepAwakeState(true, initial, true, true, false));
  coordinator_->setAutomaticLidPeers({});
  const KeepAwakeState setting = persisted(false);
  coordinator_->restore(setting);
  EXPECT_EQ(coordinator_->state(), KeepAwakeState(false, setting.revision(), true));
  KeepAwakeState unconfigured(true, Uuid::random(), false);
  coordinator_->restore(unconfigured);
  EXPECT_EQ(coordinator_->state().revision(), setting.revision()) << "an unconfigured setting is ignored";
}

TEST_F(KeepAwakeCoordinatorTest, ChangesNeedTheRevisionTheRequesterSawAndAFailingSaveChangesNothing) {
  std::vector<KeepAwakeState> saved;
  const auto save = [&](const KeepAwakeState& s) { saved.push_back(s); };
  coordinator_->setAuthorization({peer_});
  const Uuid published = coordinator_->state().revision();
  EXPECT_FALSE(coordinator_->change(true, peer_, std::nullopt, save));
  EXPECT_FALSE(coordinator_->change(true, peer_, Uuid::random(), save));
  EXPECT_FALSE(coordinator_->change(true, Uuid::random(), published, save)) << "unauthorised";
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(coordinator_->change(true, peer_, published, save));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(coordinator_->active());
  const Uuid revision = coordinator_->state().revision();
  EXPECT_TRUE(coordinator_->change(true, std::nullopt, std::nullopt, save)) << "already enabled";
  EXPECT_EQ(saved.size(), 1u);
  EXPECT_EQ(coordinator_->state().revision(), revision);
  EXPECT_THROW(coordinator_->change(false, std::nullopt, revision,
                                    [](const KeepAwakeState&) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
  EXPECT_TRUE(coordinator_->active());
  EXPECT_EQ(coordinator_->state().revision(), revision);
}

TEST_F(KeepAwakeCoordinatorTest, FailedAcquisitionsRetryOnEveryTickWithoutAnnouncingChanges) {
  acquireSucceeds_ = false;
  coordinator_->restore(persisted(true));
  EXPECT_FALSE(coordinator_->active());
  clock_.advance(45);
  EXPECT_EQ(acquisitions_, 4) << "at once, then at 15, 30 and 45 s";
  EXPECT_EQ(changes_, 0);
  acquireSucceeds_ = true;
  clock_.advance(15);
  EXPECT_TRUE(coordinator_->active());
  EXPECT_EQ(changes_, 1);
}

// The system may let go of what was held (a service that restarted): the
// next tick notices, reports the coordinator inactive while taking it again
// fails, and active again once it is held.
TEST_F(KeepAwakeCoordinatorTest, AssertionsTheSystemLetGoOfAreReportedAndTakenAgain) {
  coordinator_->restore(persisted(true));
  ASSERT_TRUE(coordinator_->active());
  held_ = false;
  clock_.advance(15);
  EXPECT_TRUE(coordinator_->active()) << "taken again at once: nothing to announce";
  EXPECT_TRUE(held_);
  EXPECT_EQ(acquisitions_, 2);
  EXPECT_EQ(changes_, 1);

  held_ = false;
  acquireSucceeds_ = false;
  clock_.advance(15);
  EXPECT_FALSE(coordinator_->active());
  EXPECT_EQ(changes_, 2);
  acquireSucceeds_ = true;
  clock_.advance(15);
  EXPECT_TRUE(coordinator_->active());
  EXPECT_EQ(changes_, 3);
  EXPECT_EQ(acquisitions_, 4);
}

TEST_F(KeepAwakeCoordinatorTest, DestroyingAnActiveCoordinatorReleasesAndItsTimerDoesNothing) {
  coordinator_->restore(persisted(true));
  ASSERT_TRUE(held_);
  coordinator_.reset();
  EXPECT_FALSE(held_);
  clock_.advance(60);
  EXPECT_EQ(pulses_.size(), 1u);
}

}  // namespace
}  // namespace quandrel
