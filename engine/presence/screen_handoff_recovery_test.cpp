#include "engine/presence/screen_handoff_lifecycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

class ScreenHandoffRecoveryTest : public ::testing::Test {
protected:
  ScreenHandoffRecoveryTest() {
    recovery_->retry = [this](const Uuid& peer) {
      retried_.push_back(clock_.now());
      EXPECT_EQ(peer, peer_);
    };
    recovery_->setTarget(peer_);
  }

  ManualScheduler clock_{100};
  std::shared_ptr<ScreenHandoffRecovery> recovery_ = ScreenHandoffRecovery::make(clock_);
  std::vector<double> retried_;
  const Uuid peer_ = Uuid::random();
  const Uuid other_ = Uuid::random();
};

TEST_F(ScreenHandoffRecoveryTest, RetriesBackOffFourTimesThenGiveUpUntilAReset) {
  EXPECT_TRUE(recovery_->shouldPreview(peer_));
  for (int failure = 0; failure < 5; ++failure) {
    recovery_->failed(peer_);
    clock_.advance(5);
  }
  EXPECT_EQ(retried_, (std::vector<double>{100.25, 105.5, 111, 117}));
  EXPECT_TRUE(recovery_->exhausted());
  EXPECT_FALSE(recovery_->canRequest(peer_));
  EXPECT_FALSE(recovery_->shouldPreview(peer_));
  recovery_->reset();
  EXPECT_TRUE(recovery_->canRequest(peer_));
  EXPECT_TRUE(recovery_->shouldPreview(peer_));
}

TEST_F(ScreenHandoffRecoveryTest, OnlyTheTargetsFirstFailureSchedulesAndAPendingRetryBlocksRequests) {
  recovery_->failed(other_);
  EXPECT_EQ(clock_.pendingCount(), 0u);
  recovery_->failed(peer_);
  recovery_->failed(peer_);
  EXPECT_EQ(clock_.pendingCount(), 1u);
  EXPECT_FALSE(recovery_->canRequest(peer_));
  EXPECT_FALSE(recovery_->canRequest(other_));
  clock_.advance(0.25);
  EXPECT_TRUE(recovery_->canRequest(peer_));
  EXPECT_FALSE(recovery_->shouldPreview(peer_)) << "a repeated request shows no preview";
}

TEST_F(ScreenHandoffRecoveryTest, PresentationsCountOnlyInASeriesCancelAPendingRetryAndTwoSecondsReset) {
  recovery_->presented(peer_);  // attempt 0: nothing recorded
  clock_.advance(3);
  recovery_->failed(peer_);
  EXPECT_EQ(recovery_->attempt(), 1) << "no success was recorded outside a series";
  recovery_->presented(peer_);  // cancels the pending retry
  clock_.advance(1);
  EXPECT_TRUE(retried_.empty());
  EXPECT_FALSE(recovery_->pending());
  clock_.advance(0.9);
  recovery_->presented(peer_);
  EXPECT_EQ(recovery_->attempt(), 1) << "1.9 s of presentation leaves the series running";
  clock_.advance(0.1);
  recovery_->presented(peer_);
  EXPECT_EQ(recovery_->attempt(), 0) << "2 s reset it";
}

TEST_F(ScreenHandoffRecoveryTest, AFailureTwoSecondsAfterTheFirstPresentationStartsANewSeries) {
  recovery_->failed(peer_);
  clock_.advance(0.25);
  recovery_->failed(peer_);
  clock_.advance(0.5);
  ASSERT_EQ(recovery_->attempt(), 2);
  recovery_->presented(peer_);
  clock_.advance(2.5);
  recovery_->failed(peer_);
  EXPECT_EQ(recovery_->attempt(), 1);
  clock_.advance(0.25);
  EXPECT_EQ(retried_.back(), clock_.now());
}

TEST_F(ScreenHandoffRecoveryTest, TheSameTargetKeepsTheSeriesAndANewOneVoidsAPendingRetry) {
  recovery_->failed(peer_);
  recovery_->setTarget(peer_);
  EXPECT_TRUE(recovery_->pending());
  EXPECT_EQ(recovery_->attempt(), 1);
  recovery_->setTarget(other_);
  clock_.advance(1);
  EXPECT_TRUE(retried_.empty());
  EXPECT_EQ(recovery_->attempt(), 0);
}

class ScreenHandoffLifecycleTest : public ::testing::Test {
protected:
  ScreenHandoffLifecycleTest() {
    lifecycle_.onControlEntry = [this](const Uuid& peer) { entered_.push_back(peer); };
  }

  ManualScheduler clock_{0};
  std::shared_ptr<ScreenHandoffRecovery> recovery_ = ScreenHandoffRecovery::make(clock_);
  ScreenHandoffLifecycle lifecycle_{recovery_};
  std::vector<Uuid> entered_;
  const Uuid a_ = Uuid::random();
  const Uuid b_ = Uuid::random();
};

TEST_F(ScreenHandoffLifecycleTest, EnteringAPeerAgainNeitherAnnouncesNorResetsTheRecovery) {
  lifecycle_.setControlling(a_);
  recovery_->failed(a_);
  lifecycle_.setControlling(a_);
  EXPECT_EQ(entered_, std::vector<Uuid>{a_});
  EXPECT_EQ(recovery_->attempt(), 1);
  lifecycle_.setControlling(std::nullopt);
  EXPECT_EQ(entered_.size(), 1u);
  EXPECT_FALSE(recovery_->target().has_value());
}

TEST_F(ScreenHandoffLifecycleTest, BeginAsksTheRecoveryBeforeShowing) {
  using Action = RemoteViewHandoffAction;
  lifecycle_.setControlling(a_);
  lifecycle_.setViewing(a_);
  EXPECT_TRUE(lifecycle_.begin(a_, true).empty());
  EXPECT_EQ(lifecycle_.begin(a_, false), (std::vector<Action>{Action::stop(a_), Action::hide()}));
  EXPECT_TRUE(lifecycle_.begin(b_, true).empty()) << "only the recovery's target may be requested";
  lifecycle_.setViewing(b_);
  recovery_->failed(a_);
  EXPECT_TRUE(lifecycle_.begin(a_, true).empty()) << "a retry is pending";
  EXPECT_EQ(lifecycle_.begin(a_, false), (std::vector<Action>{Action::stop(b_), Action::hide()}));
}

TEST_F(ScreenHandoffLifecycleTest, TheAutomaticRuleActsOnlyForTheControlledPeer) {
  lifecycle_.setControlling(a_);
  lifecycle_.setViewing(a_);
  const auto rule = [&](const Uuid& peer, bool override, bool available) {
    return lifecycle_.automaticAction(peer, ScreenHandoffMode::on, std::nullopt, ProximityState::unknown, override,
                                      available);
  };
  EXPECT_EQ(rule(b_, false, true), AutomaticScreenAction::unchanged);
  EXPECT_EQ(rule(a_, true, false), AutomaticScreenAction::unchanged);
  EXPECT_EQ(rule(a_, false, false), AutomaticScreenAction::hide);
  lifecycle_.setViewing(std::nullopt);
  EXPECT_EQ(rule(a_, false, false), AutomaticScreenAction::unchanged);
  EXPECT_EQ(rule(a_, false, true), AutomaticScreenAction::show);
}

TEST_F(ScreenHandoffLifecycleTest, ReturningNamesTheShownPeerAndAnEndedViewCountsOnlyWhenShown) {
  lifecycle_.setControlling(a_);
  EXPECT_EQ(lifecycle_.returnToLocal(a_), a_);
  EXPECT_FALSE(lifecycle_.controlling().has_value());
  lifecycle_.setControlling(a_);
  lifecycle_.setViewing(b_);
  EXPECT_EQ(lifecycle_.returnToLocal(a_), b_);
  EXPECT_EQ(lifecycle_.viewing(), b_) << "the owner ends that view";

  lifecycle_.setControlling(a_);
  lifecycle_.setViewing(a_);
  EXPECT_FALSE(lifecycle_.viewEnded(b_));
  EXPECT_EQ(recovery_->attempt(), 0);
  EXPECT_TRUE(lifecycle_.viewEnded(a_));
  EXPECT_FALSE(lifecycle_.viewing().has_value());
  EXPECT_TRUE(recovery_->pending());
}

}  // namespace
}  // namespace quandrel
