#include <gtest/gtest.h>

#include "engine/remoteapps/remote_application_test_fixture.h"
#include "engine/wire/binary_video.h"

namespace quandrel {
namespace {

using testing_apps::kEditor;

// A window source the test drives: it keeps the callbacks and records what
// the stream asked of it.
class FakeWindowSource final : public WindowFrameSource {
public:
  void start(RemoteViewQuality quality, Gate gate, FrameHandler frames, StopHandler stopped) override {
    this->quality = quality;
    this->gate = std::move(gate);
    this->frames = std::move(frames);
    this->stopped = std::move(stopped);
  }
  void stop() override { ++stops; }
  void requestKeyFrame() override { ++keyFrameRequests; }
  void disableHEVC() override { ++hevcDisabled; }
  void fallBackToJPEG() override { ++jpegFallbacks; }
  void resizeWindow(const DisplayPacket& bounds) override { resizes.push_back(bounds); }
  void leaveOutChildWindows(std::set<std::uint32_t> windows) override { leftOut = std::move(windows); }

  // Offers one encoded frame as the capture would: only through the gate.
  bool capture(RemoteViewCodec codec, bool keyFrame) {
    if (!gate || !gate()) return false;
    CapturedRemoteFrame frame;
    frame.data = Bytes(100, 7);
    frame.width = 800;
    frame.height = 600;
    frame.codec = codec;
    frame.keyFrame = keyFrame;
    frame.contentRect = RemoteFrameContentRect{0, 0, 1, 0.5};
    frames(frame);
    return true;
  }

  std::optional<RemoteViewQuality> quality;
  Gate gate;
  FrameHandler frames;
  StopHandler stopped;
  int stops = 0;
  int keyFrameRequests = 0;
  int hevcDisabled = 0;
  int jpegFallbacks = 0;
  std::vector<DisplayPacket> resizes;
  std::set<std::uint32_t> leftOut;
};

class RemoteApplicationStreamsTest : public testing_apps::RemoteApplicationTest {
protected:
  RemoteApplicationStreamsTest() {
    windows_->setWindows({testing_apps::window(11, kEditor), testing_apps::window(12, kEditor)});
    windowSources_ = [this](const WindowStreamRequest& request) {
      requests_.push_back(request);
      auto source = std::make_shared<FakeWindowSource>();
      sources_.push_back(source);
      return source;
    };
  }

  static WireMessage startRequest(const Uuid& session, std::uint32_t window = 11, std::string bundle = kEditor) {
    WireMessage start(WireCommand::appStart);
    start.lease = session;
    start.appBundleID = std::move(bundle);
    start.appWindowID = window;
    start.videoContentRect = true;
    return start;
  }

  // The frames sent so far, decoded.
  std::vector<RemoteViewFrame> framesSent() const {
    std::vector<RemoteViewFrame> frames;
    for (const auto& [peer, record] : lane_.frames) frames.push_back(BinaryVideo::decode(record).frame);
    return frames;
  }
  void completeFrame(std::size_t index, bool sent = true) {
    lane_.frameCompletions.at(index)(sent);
    settle();
  }
  WireMessage ack(const Uuid& session, std::uint64_t sequence) {
    WireMessage message = reply(WireCommand::appFrameACK, session);
    message.sequence = sequence;
    message.appVisible = true;
    return message;
  }
  static WireMessage reply(WireCommand kind, const Uuid& session) {
    WireMessage message(kind);
    message.lease = session;
    return message;
  }

  std::vector<WindowStreamRequest> requests_;
  std::vector<std::shared_ptr<FakeWindowSource>> sources_;
  const Uuid session_ = Uuid::random();
};

TEST_F(RemoteApplicationStreamsTest, AdmissionRefusesWhatMayNotStream) {
  for (int i = 0; i < 8; ++i) arrive(i % 2 ? a_ : b_, startRequest(Uuid::random(), 11 + i % 2));
  EXPECT_EQ(coordinator_->host().inspect().streams.size(), 8u);
  const Uuid ninth = Uuid::random();
  arrive(a_, startRequest(ninth));
  ASSERT_EQ(sent(a_, WireCommand::appDenied).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appDenied)[0].lease, ninth);
  // After one ends, the same request is admitted.
  arrive(a_, reply(WireCommand::appEnd, coordinator_->host().inspect().streams.begin()->first));
  arrive(b_, reply(WireCommand::appEnd, coordinator_->host().inspect().streams.begin()->first));
  arrive(a_, startRequest(ninth));
  EXPECT_TRUE(coordinator_->host().inspect().streams.contains(ninth));

  WireMessage noLease = startRequest(session_);
  noLease.lease.reset();
  const std::vector<WireMessage> refused{
      startRequest(ninth),                                                 // session already streamed
      noLease,                                                             // no session
      startRequest(session_, 11, "COM.BRIGHTWERKS.QUANDREL.REMOTEAPP.X"),  // a generated viewer
  };
  for (const auto& request : refused) arrive(a_, request);
  const auto denials = sent(a_, WireCommand::appDenied);
  ASSERT_EQ(denials.size(), 4u);
  EXPECT_EQ(denials[2].lease, std::nullopt);
}

TEST_F(RemoteApplicationStreamsTest, OnlyAShareableDocumentWindowOfTheApplicationIsStreamed) {
  struct Case {
    const char* name;
    platform::AccessWindow window;
    bool streamed;
  };
  auto narrow = testing_apps::window(20, kEditor);
  narrow.frame.width = 159;
  auto low = testing_apps::window(20, kEditor);
  low.frame.height = 99;
  auto raised = testing_apps::window(20, kEditor);
  raised.layer = 1;
  auto utility = testing_apps::window(20, kEditor);
  utility.kind = platform::WindowKind::utility;
  auto smallest = testing_apps::window(20, kEditor);
  smallest.frame.width = 160;
  smallest.frame.height = 100;
  const Case cases[] = {
      {"159 wide", narrow, false},
      {"99 high", low, false},
      {"layer 1", raised, false},
      {"auxiliary", utility, false},
      {"another application", testing_apps::window(20, "org.example.Other"), false},
      {"160 by 100", smallest, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    windows_->setWindows({c.window});
    const Uuid session = Uuid::random();
    const std::size_t unavailable = sent(a_, WireCommand::appUnavailable).size();
    arrive(a_, startRequest(session, 20));
    EXPECT_EQ(coordinator_->host().inspect().streams.contains(session), c.streamed);
    EXPECT_EQ(sent(a_, WireCommand::appUnavailable).size(), unavailable + (c.streamed ? 0 : 1));
  }
  // A reconnection between admission and the window read: unavailable.
  const Uuid late = Uuid::random();
  WireMessage start = startRequest(late, 20);
  start.epoch = epochA_;
  lane_.hooks_.message(a_, start);
  main_.drain();
  coordinator_->connected(a_, Uuid::random());
  settle();
  EXPECT_FALSE(coordinator_->host().inspect().streams.contains(late));
}

TEST_F(RemoteApplicationStreamsTest, FramesArePacedOneAtATimeAndKeyFramesWaitForTheirAcknowledgement) {
  arrive(a_, startRequest(session_));
  ASSERT_EQ(sources_.size(), 1u);
  auto& source = *sources_[0];
  EXPECT_EQ(source.quality, RemoteViewQuality::best);
  EXPECT_EQ(requests_[0].window, 11u);

  ASSERT_TRUE(source.capture(RemoteViewCodec::jpeg, true));
  EXPECT_FALSE(source.capture(RemoteViewCodec::jpeg, true)) << "one frame in flight";
  settle();
  completeFrame(0);
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, true));
  settle();
  completeFrame(1);
  EXPECT_FALSE(source.capture(RemoteViewCodec::h264, false)) << "the key frame waits for its acknowledgement";

  const auto frames = framesSent();
  ASSERT_EQ(frames.size(), 2u);
  const std::uint64_t bit = RemoteApplicationCoordinator::kApplicationFrameBit;
  EXPECT_EQ(frames[0].sequence, bit + 1);
  EXPECT_EQ(frames[1].sequence, bit + 2);
  EXPECT_EQ(frames[0].session, session_);
  EXPECT_TRUE(frames[0].contentRect);

  arrive(a_, ack(session_, bit + 1));
  EXPECT_FALSE(source.capture(RemoteViewCodec::h264, false)) << "an earlier frame's acknowledgement frees nothing";
  arrive(a_, ack(session_, bit + 3));
  EXPECT_FALSE(source.capture(RemoteViewCodec::h264, false)) << "a sequence not sent yet is ignored";
  arrive(b_, ack(session_, bit + 2));
  EXPECT_FALSE(source.capture(RemoteViewCodec::h264, false)) << "another peer's acknowledgement is ignored";
  arrive(a_, ack(session_, bit + 2));
  EXPECT_TRUE(source.capture(RemoteViewCodec::h264, false));
  settle();
  completeFrame(2, false);
  EXPECT_EQ(source.keyFrameRequests, 1) << "a failed send asks for a key frame and frees the slot";
  EXPECT_TRUE(source.capture(RemoteViewCodec::jpeg, true));
}

TEST_F(RemoteApplicationStreamsTest, AcknowledgementsStepTheCodecDown) {
  struct Case {
    std::optional<std::int64_t> version;
    std::optional<RemoteViewQuality> quality;
    std::optional<bool> visible;
    int jpeg;
    int hevc;
    int keyFrames;
  };
  const Case cases[] = {
      {1, RemoteViewQuality::dataSaver, false, 1, 0, 0},
      {1, std::nullopt, false, 0, 1, 0},
      {std::nullopt, std::nullopt, false, 0, 0, 1},
      {std::nullopt, std::nullopt, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const Uuid session = Uuid::random();
    arrive(a_, startRequest(session));
    auto& source = *sources_.back();
    ASSERT_TRUE(source.capture(RemoteViewCodec::hevc, true));
    settle();
    completeFrame(lane_.frameCompletions.size() - 1);
    WireMessage message = ack(session, RemoteApplicationCoordinator::kApplicationFrameBit + 1);
    message.appVersion = c.version;
    message.viewQuality = c.quality;
    message.appVisible = c.visible;
    arrive(a_, message);
    EXPECT_EQ(source.jpegFallbacks, c.jpeg);
    EXPECT_EQ(source.hevcDisabled, c.hevc);
    EXPECT_EQ(source.keyFrameRequests, c.keyFrames);
    EXPECT_TRUE(source.capture(RemoteViewCodec::hevc, false)) << "the awaited key frame's answer frees the slot";
    settle();
  }
}

TEST_F(RemoteApplicationStreamsTest, AnUnacknowledgedKeyFrameEndsTheStreamAfterFiveSeconds) {
  arrive(a_, startRequest(session_));
  auto& source = *sources_[0];
  clock_.advance(60);
  settle();
  EXPECT_TRUE(coordinator_->host().inspect().streams.contains(session_)) << "no frame sent yet: never ended";
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, true));
  settle();
  completeFrame(0);
  clock_.advance(4.9);
  settle();
  EXPECT_TRUE(coordinator_->host().inspect().streams.contains(session_));
  clock_.advance(0.2);
  settle();
  EXPECT_FALSE(coordinator_->host().inspect().streams.contains(session_));
  EXPECT_EQ(source.stops, 1);
  ASSERT_EQ(sent(a_, WireCommand::appEnd).size(), 1u);
  // The source's own stop report afterwards sends no second end.
  source.stopped(std::nullopt);
  settle();
  EXPECT_EQ(sent(a_, WireCommand::appEnd).size(), 1u);
}

TEST_F(RemoteApplicationStreamsTest, ContentRectanglesTravelOnlyWhenAsked) {
  WireMessage start = startRequest(session_);
  start.videoContentRect.reset();
  arrive(a_, start);
  ASSERT_TRUE(sources_[0]->capture(RemoteViewCodec::jpeg, true));
  settle();
  ASSERT_EQ(framesSent().size(), 1u);
  EXPECT_FALSE(framesSent()[0].contentRect);
}

TEST_F(RemoteApplicationStreamsTest, ResizesRunOneAtATimeAndOnlyTheNewestWaitingOneFollows) {
  arrive(a_, startRequest(session_));
  auto resize = [&](std::optional<std::uint64_t> sequence, double width) {
    WireMessage message = reply(WireCommand::appResize, session_);
    message.sequence = sequence;
    message.display = DisplayPacket{500, 300, width, 600};
    lane_.hooks_.message(a_, [&] {
      message.epoch = epochA_;
      return message;
    }());
    main_.drain();
  };
  resize(1, 700);
  resize(2, 720);
  resize(3, 740);
  for (int i = 0; i < 4; ++i) {
    settle();
    clock_.advance(0.02);
    settle();
  }
  const auto results = sent(a_, WireCommand::appResizeResult);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].sequence, 1u);
  EXPECT_EQ(results[1].sequence, 3u);
  EXPECT_EQ(results[1].appVisible, true);
  const auto requested = windows_->resizeRequests();
  ASSERT_EQ(requested.size(), 2u);
  EXPECT_EQ(requested[1].width, 740);
  ASSERT_EQ(results[1].remoteWindows->size(), 1u);
  EXPECT_EQ(results[1].remoteWindows->at(0).bounds.x, 100) << "the origin is never applied";
  EXPECT_EQ(sources_[0]->resizes.back().width, 740);

  resize(std::nullopt, 760);
  settle();
  clock_.advance(0.02);
  settle();
  EXPECT_EQ(windows_->resizeRequests().size(), 3u);
  EXPECT_EQ(sent(a_, WireCommand::appResizeResult).size(), 2u) << "no sequence: no answer";
}

TEST_F(RemoteApplicationStreamsTest, AStreamEndsWithItsViewerItsWindowOrItsPeer) {
  arrive(a_, startRequest(session_, 11));
  const Uuid other = Uuid::random();
  arrive(a_, startRequest(other, 12));
  arrive(b_, reply(WireCommand::appEnd, session_));
  EXPECT_TRUE(coordinator_->host().inspect().streams.contains(session_)) << "only its own viewer ends it";
  arrive(a_, reply(WireCommand::appEnd, session_));
  EXPECT_FALSE(coordinator_->host().inspect().streams.contains(session_));

  // The watched application's inventory no longer lists window 12.
  arrive(a_, windowsRequest(kEditor));
  windows_->removeWindow(12);
  settle();
  clock_.advance(RemoteApplicationCoordinator::kRescanInterval);
  settle();
  EXPECT_FALSE(coordinator_->host().inspect().streams.contains(other));
  EXPECT_EQ(sent(a_, WireCommand::appEnd).size(), 2u);
  EXPECT_EQ(sources_[1]->stops, 1);
}

// The watchdog ends only a stream whose frame stays with the viewer: a still
// window, whose last frame went out long ago, keeps streaming.
TEST_F(RemoteApplicationStreamsTest, AStillWindowsStreamOutlivesTheStallTimeout) {
  arrive(a_, startRequest(session_));
  auto& source = *sources_[0];
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, true));
  settle();
  completeFrame(0);
  arrive(a_, ack(session_, RemoteApplicationCoordinator::kApplicationFrameBit + 1));
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, false));
  settle();
  completeFrame(1);
  clock_.advance(RemoteApplicationHost::kStallTimeout * 4);
  settle();
  EXPECT_TRUE(coordinator_->host().inspect().streams.contains(session_));
  EXPECT_TRUE(sent(a_, WireCommand::appEnd).empty());
}

// A key frame's acknowledgement may come back before the transport has
// taken the frame: the next frame still waits for the transport.
TEST_F(RemoteApplicationStreamsTest, AFrameWaitsWhileTheLastIsStillWithTheTransport) {
  arrive(a_, startRequest(session_));
  auto& source = *sources_[0];
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, true));
  settle();
  arrive(a_, ack(session_, RemoteApplicationCoordinator::kApplicationFrameBit + 1));
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, false)) << "the acknowledgement freed the slot";
  settle();
  EXPECT_EQ(framesSent().size(), 1u) << "nothing more while the key frame is with the transport";
  completeFrame(0);
  ASSERT_TRUE(source.capture(RemoteViewCodec::h264, false));
  settle();
  EXPECT_EQ(framesSent().size(), 2u);
}

TEST_F(RemoteApplicationStreamsTest, AResizeOutsideTheLimitsIsIgnoredUnanswered) {
  arrive(a_, startRequest(session_));
  const DisplayPacket refused[] = {{0, 0, 159, 600}, {0, 0, 800, 99}, {0, 0, 100000, 600}};
  for (const auto& size : refused) {
    WireMessage message = reply(WireCommand::appResize, session_);
    message.sequence = 1;
    message.display = size;
    arrive(a_, message);
    clock_.advance(0.1);
    settle();
  }
  EXPECT_TRUE(windows_->resizeRequests().empty());
  EXPECT_TRUE(sent(a_, WireCommand::appResizeResult).empty());
}

// "appUnwatch" ends the viewer's streams of that application only; its
// "appRefresh" asks the stream's capture for a key frame.
TEST_F(RemoteApplicationStreamsTest, UnwatchingEndsTheApplicationsStreamsAndARefreshAsksForAKeyFrame) {
  windows_->putWindow(testing_apps::window(30, "org.example.Other"));
  arrive(a_, windowsRequest(kEditor));
  arrive(a_, windowsRequest("org.example.Other"));
  arrive(a_, startRequest(session_, 11));
  const Uuid other = Uuid::random();
  arrive(a_, startRequest(other, 30, "org.example.Other"));
  const Uuid fromB = Uuid::random();
  arrive(b_, startRequest(fromB, 12));
  ASSERT_EQ(coordinator_->host().inspect().streams.size(), 3u);

  arrive(b_, reply(WireCommand::appRefresh, other));
  EXPECT_EQ(sources_[1]->keyFrameRequests, 0) << "another peer's stream";
  arrive(a_, reply(WireCommand::appRefresh, other));
  EXPECT_EQ(sources_[1]->keyFrameRequests, 1);
  arrive(a_, reply(WireCommand::appRefresh, Uuid::random()));
  EXPECT_EQ(sent(a_, WireCommand::appDenied).size(), 0u) << "an unknown session: no answer";

  WireMessage unwatch(WireCommand::appUnwatch);
  unwatch.appBundleID = kEditor;
  arrive(a_, unwatch);
  const auto streams = coordinator_->host().inspect().streams;
  EXPECT_FALSE(streams.contains(session_));
  EXPECT_TRUE(streams.contains(other)) << "another application's stream";
  EXPECT_TRUE(streams.contains(fromB)) << "another peer's stream of the same application";
  ASSERT_EQ(sent(a_, WireCommand::appEnd).size(), 1u);
  EXPECT_EQ(sent(a_, WireCommand::appEnd).front().lease, session_);
  EXPECT_EQ(sources_[0]->stops, 1);
}

// A dialog streamed on its own to a viewer is left out of the picture of
// its window for that viewer, so it shows once; another viewer's streams
// leave it in.
TEST_F(RemoteApplicationStreamsTest, AWindowStreamedOnItsOwnIsLeftOutOfTheOthersPictures) {
  arrive(a_, startRequest(session_, 11));
  arrive(b_, startRequest(Uuid::random(), 11));
  ASSERT_EQ(sources_.size(), 2u);
  EXPECT_TRUE(sources_[0]->leftOut.empty());
  const Uuid dialog = Uuid::random();
  arrive(a_, startRequest(dialog, 12));
  EXPECT_EQ(sources_[0]->leftOut, std::set<std::uint32_t>{12});
  EXPECT_EQ(sources_[2]->leftOut, std::set<std::uint32_t>{11});
  EXPECT_TRUE(sources_[1]->leftOut.empty()) << "b streams no dialog";
  arrive(a_, reply(WireCommand::appEnd, dialog));
  EXPECT_TRUE(sources_[0]->leftOut.empty()) << "drawn over its window again";
}

}  // namespace
}  // namespace quandrel
