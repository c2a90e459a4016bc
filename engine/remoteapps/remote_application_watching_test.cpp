#include <gtest/gtest.h>

#include "engine/remoteapps/remote_application_test_fixture.h"

namespace quandrel {
namespace {

using testing_apps::kEditor;

class RemoteApplicationWatchingTest : public testing_apps::RemoteApplicationTest {
protected:
  RemoteApplicationWatchingTest() {
    coordinator_->client().onFrame = [this](const Uuid& peer, const RemoteApplicationWindow& window,
                                            const RemoteViewFrame&, const Bytes& data) {
      frames_.push_back({peer, window.id, data});
    };
    coordinator_->client().onWindowEnded = [this](const Uuid& peer, std::uint32_t window) {
      ended_.emplace_back(peer, window);
    };
    coordinator_->client().onResized = [this](const Uuid&, std::uint32_t window, std::uint64_t sequence,
                                              const std::optional<RemoteApplicationWindow>& actual, bool succeeded) {
      resized_.push_back({window, sequence, actual, succeeded});
    };
    coordinator_->client().excludeChildWindows = [this](const Uuid& peer) { return peer == b_; };
    coordinator_->client().open(kEditor, a_, true);
    coordinator_->client().open(kEditor, b_, true);
  }

  static RemoteApplicationWindow remoteWindow(std::uint32_t id, std::string bundle = kEditor) {
    return RemoteApplicationWindow{id, std::move(bundle), "Document", {0, 0, 800, 600}, std::nullopt, std::nullopt};
  }
  Uuid watch(const Uuid& peer, std::uint32_t id) {
    coordinator_->client().viewWindow(remoteWindow(id), peer, RemoteViewQuality::best);
    return *sent(peer, WireCommand::appStart).back().lease;
  }
  static RemoteViewFrame frameOf(const Uuid& session, RemoteViewCodec codec = RemoteViewCodec::h264) {
    return RemoteViewFrame{.id = Uuid::random(),
                           .session = session,
                           .sequence = RemoteApplicationCoordinator::kApplicationFrameBit + 1,
                           .width = 800,
                           .height = 600,
                           .byteCount = 3,
                           .codec = codec,
                           .keyFrame = true};
  }
  bool frameArrives(const Uuid& peer, const RemoteViewFrame& frame) {
    bool taken = lane_.hooks_.frame(peer, frame, Bytes{1, 2, 3});
    settle();
    return taken;
  }

  struct Frame {
    Uuid peer;
    std::uint32_t window;
    Bytes data;
  };
  struct Resized {
    std::uint32_t window;
    std::uint64_t sequence;
    std::optional<RemoteApplicationWindow> actual;
    bool succeeded;
  };
  std::vector<Frame> frames_;
  std::vector<std::pair<Uuid, std::uint32_t>> ended_;
  std::vector<Resized> resized_;
};

TEST_F(RemoteApplicationWatchingTest, WatchingAWindowAsksForItsStreamOnceAndAtMostEightAreWatched) {
  const Uuid session = watch(b_, 7);
  const WireMessage start = sent(b_, WireCommand::appStart).back();
  EXPECT_EQ(start.appWindowID, 7u);
  EXPECT_EQ(start.appBundleID, std::string(kEditor));
  EXPECT_EQ(start.videoContentRect, true);
  EXPECT_EQ(start.appExcludeChildWindows, true);
  EXPECT_EQ(start.viewQuality, RemoteViewQuality::best);
  coordinator_->client().viewWindow(remoteWindow(7), b_, RemoteViewQuality::best);
  coordinator_->client().viewWindow(remoteWindow(8, "org.example.NotOpen"), b_, RemoteViewQuality::best);
  EXPECT_EQ(sent(b_, WireCommand::appStart).size(), 1u) << "one stream per window, only of open applications";
  for (std::uint32_t id = 1; id < 8; ++id) watch(a_, id);
  coordinator_->client().viewWindow(remoteWindow(9), a_, RemoteViewQuality::best);
  EXPECT_EQ(sent(a_, WireCommand::appStart).size(), 7u);
  EXPECT_EQ(statuses_.back(), (std::pair{a_, RemoteAppStatus::tooManyWindows}));
  EXPECT_TRUE(coordinator_->client().inspect().incoming.contains(session));
}

TEST_F(RemoteApplicationWatchingTest, OnlyFramesOfAWindowWatchedFromThatPeerArrive) {
  const Uuid session = watch(a_, 7);
  EXPECT_TRUE(frameArrives(a_, frameOf(session)));
  EXPECT_TRUE(frameArrives(b_, frameOf(session))) << "taken from the lane, then dropped";
  EXPECT_TRUE(frameArrives(a_, frameOf(Uuid::random())));
  RemoteViewFrame screen = frameOf(session);
  screen.sequence = 1;
  EXPECT_FALSE(frameArrives(a_, screen)) << "a screen frame stays with the screen view";
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_EQ(frames_[0].window, 7u);
  EXPECT_EQ(frames_[0].data, (Bytes{1, 2, 3}));
}

TEST_F(RemoteApplicationWatchingTest, AcknowledgementsNameTheFrameAndAnH264FailureAsksForDataSaver) {
  const Uuid session = watch(a_, 7);
  coordinator_->client().presented(frameOf(session), a_);
  coordinator_->client().decodingFailed(frameOf(session, RemoteViewCodec::h264), a_, true);
  coordinator_->client().decodingFailed(frameOf(session, RemoteViewCodec::hevc), a_, false);
  coordinator_->client().presented(frameOf(session), b_);
  const auto acks = sent(a_, WireCommand::appFrameACK);
  ASSERT_EQ(acks.size(), 3u);
  EXPECT_EQ(acks[0].appVisible, true);
  EXPECT_EQ(acks[0].sequence, RemoteApplicationCoordinator::kApplicationFrameBit + 1);
  EXPECT_EQ(acks[1].appVersion, 1);
  EXPECT_EQ(acks[1].viewQuality, RemoteViewQuality::dataSaver);
  EXPECT_EQ(acks[2].appVersion, 0);
  EXPECT_EQ(acks[2].viewQuality, std::nullopt);
  EXPECT_TRUE(sent(b_, WireCommand::appFrameACK).empty());
}

TEST_F(RemoteApplicationWatchingTest, TheSharingPeerEndsOrCannotShowAWatchedWindow) {
  const Uuid ended = watch(a_, 7);
  const Uuid unavailable = watch(a_, 8);
  WireMessage end(WireCommand::appEnd);
  end.lease = ended;
  arrive(b_, end);
  EXPECT_TRUE(ended_.empty()) << "only the sharing peer ends it";
  arrive(a_, end);
  WireMessage gone(WireCommand::appUnavailable);
  gone.lease = unavailable;
  arrive(a_, gone);
  EXPECT_EQ(ended_, (std::vector<std::pair<Uuid, std::uint32_t>>{{a_, 7}, {a_, 8}}));
  ASSERT_EQ(sent(a_, WireCommand::appEnd).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appEnd)[0].lease, unavailable);
  EXPECT_EQ(statuses_.back(), (std::pair{a_, RemoteAppStatus::windowUnavailable}));
  EXPECT_TRUE(coordinator_->client().inspect().incoming.empty());
}

TEST_F(RemoteApplicationWatchingTest, ResizeRequestsAndTheirResults) {
  const Uuid session = watch(a_, 7);
  coordinator_->client().resize(7, a_, {0, 0, 159, 600}, 1);
  coordinator_->client().resize(9, a_, {0, 0, 900, 600}, 1);
  EXPECT_TRUE(sent(a_, WireCommand::appResize).empty());
  coordinator_->client().resize(7, a_, {0, 0, 900, 600}, 4);
  ASSERT_EQ(sent(a_, WireCommand::appResize).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appResize)[0].sequence, 4u);

  WireMessage result(WireCommand::appResizeResult);
  result.lease = session;
  result.sequence = 4;
  RemoteApplicationWindow actual = remoteWindow(7);
  actual.bounds.width = 880;
  result.remoteWindows = std::vector{actual};
  result.appVisible = true;
  arrive(a_, result);
  result.remoteWindows = std::vector<RemoteApplicationWindow>{};
  result.appVisible = false;
  arrive(a_, result);
  ASSERT_EQ(resized_.size(), 2u);
  EXPECT_EQ(resized_[0].actual, actual);
  EXPECT_TRUE(resized_[0].succeeded);
  EXPECT_EQ(resized_[1].actual, std::nullopt);
}

TEST_F(RemoteApplicationWatchingTest, ClosingAnApplicationEndsEachWatchedWindowBeforeUnwatchingIt) {
  watch(a_, 7);
  watch(a_, 8);
  lane_.sent.clear();
  coordinator_->client().closeApplication(kEditor, a_);
  ASSERT_EQ(lane_.sent.size(), 3u);
  EXPECT_EQ(lane_.sent[0].second.command(), WireCommand::appEnd);
  EXPECT_EQ(lane_.sent[1].second.command(), WireCommand::appEnd);
  EXPECT_EQ(lane_.sent[2].second.command(), WireCommand::appUnwatch);
  EXPECT_TRUE(coordinator_->client().inspect().incoming.empty());
}

}  // namespace
}  // namespace quandrel
