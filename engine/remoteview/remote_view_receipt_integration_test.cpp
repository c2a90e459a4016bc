// Two coordinators over the real TLS 1.3 view lane and DTLS 1.2 video lane on
// this machine: one shares frames from a scripted capture source, the other
// views them. Delta frames travel as datagrams; when datagrams get lost the
// viewer asks for the stream and the frames keep coming on the view lane.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/net/tls_network.h"
#include "engine/video/video_datagram.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

using testing::makeScratchIdentity;

// A capture source the test thread feeds, safe to use from any thread.
class ScriptedSource final : public RemoteFrameSource {
public:
  void start(RemoteViewQuality, Gate gate, FrameHandler frames, StopHandler) override {
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
    frames_ = std::move(frames);
  }
  void stop() override {}
  void requestKeyFrame() override { ++keyFrames; }

  bool started() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(frames_);
  }
  // Hands `frame` over when the gate is open; false while it is closed.
  bool capture(const CapturedRemoteFrame& frame) {
    FrameHandler deliver;
    {
      std::lock_guard lock(mutex_);
      if (!frames_ || !gate_()) return false;
      deliver = frames_;
    }
    deliver(frame);
    return true;
  }

  std::atomic<int> keyFrames{0};

private:
  std::mutex mutex_;
  Gate gate_;
  FrameHandler frames_;
};

CapturedRemoteFrame captured(RemoteViewCodec codec, bool keyFrame, std::size_t bytes = 3000) {
  CapturedRemoteFrame frame;
  frame.data = Bytes(bytes, 5);
  frame.width = 64;
  frame.height = 48;
  frame.codec = codec;
  frame.keyFrame = keyFrame;
  return frame;
}

struct Side {
  std::shared_ptr<const DeviceIdentity> identity = makeScratchIdentity();
  std::shared_ptr<RemoteViewCoordinator> view;
  std::atomic<std::uint16_t> viewPort{0};
  std::atomic<std::uint16_t> videoPort{0};
  bool connected = false;  // the view lane is up (main queue)
};

class RemoteViewReceiptIntegrationTest : public ::testing::Test {
protected:
  void make(Side& side) {
    RemoteViewCoordinator::Options options;
    options.loopbackOnly = true;
    options.listenPort = 0;
    options.firstFrameTimeout = 20;
    options.sourceFactory = [this](const RemoteViewSourceRequest&) -> RemoteViewSource { return source_; };
    RemoteViewCoordinator::Services services{PeerTransport::Services{
        .network = network_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
        .pathObserver = *paths_,
    }};
    side.view = RemoteViewCoordinator::make(side.identity, options, services);
    side.view->onConnected = [&side](const Uuid&) { side.connected = true; };
    side.view->transport().onListening = [&side](std::uint16_t port) { side.viewPort = port; };
    side.view->datagramTransport().onListening = [&side](std::uint16_t port) { side.videoPort = port; };
  }

  void TearDown() override {
    for (auto* side : {&viewer_, &sharer_}) {
      if (side->view) side->view->stop();
    }
    main_.drain();
    viewer_.view.reset();
    sharer_.view.reset();
    main_.drain();
  }

  template <typename Predicate>
  bool waitFor(Predicate done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main_.waitAndDrain(0.01);
    }
    return true;
  }
  // The sharer captures `frame` as soon as its gate opens.
  bool capture(const CapturedRemoteFrame& frame) {
    return waitFor([&] { return source_->capture(frame); });
  }
  std::size_t framesSeen() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  // Whether an H.264 key frame reached onFrame from `from` on, and a frame
  // after it.
  bool keyFrameAndOneMoreSince(std::size_t from) {
    std::lock_guard lock(mutex_);
    for (auto i = from; i + 1 < frames_.size(); ++i) {
      if (frames_[i].codec == RemoteViewCodec::h264 && frames_[i].isKeyFrame()) return true;
    }
    return false;
  }

  // Lives past both coordinators.
  testing::QuietPathObserver paths_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  std::shared_ptr<ScriptedSource> source_ = std::make_shared<ScriptedSource>();
  Side viewer_;
  Side sharer_;
  std::mutex mutex_;
  std::vector<RemoteViewFrame> frames_;  // what the viewer's onFrame got
  std::atomic<int> datagrams_{0};      // "QDD1" datagrams at the viewer's video lane
  std::atomic<int> records_{0};        // "QDV2" records at the viewer's view lane
  std::atomic<bool> dropping_{false};  // the viewer's video lane loses every second datagram
};

TEST_F(RemoteViewReceiptIntegrationTest, FramesArriveAsDatagramsAndAfterLossOnTheStream) {
  make(viewer_);
  make(sharer_);
  auto& viewer = *viewer_.view;
  viewer.onFrame = [this](const Uuid&, const RemoteViewFrame& frame, const Bytes&) {
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
  };
  auto& video = viewer.datagramTransport();
  video.onBinary = [this, inner = video.onBinary, parity = 0](const Uuid& peer, const Bytes& payload) mutable {
    ++datagrams_;
    if (dropping_ && ++parity % 2 == 0) return;
    inner(peer, payload);
  };
  auto& stream = viewer.transport();
  stream.onBinary = [this, inner = stream.onBinary](const Uuid& peer, const Bytes& payload) {
    ++records_;
    inner(peer, payload);
  };
  viewer.updateTrust({testing::trustedPeer(*sharer_.identity)});
  sharer_.view->updateTrust({testing::trustedPeer(*viewer_.identity)});
  viewer.start();
  sharer_.view->start();
  ASSERT_TRUE(waitFor([&] { return sharer_.viewPort != 0 && sharer_.videoPort != 0; }));
  const Uuid sharerID = sharer_.identity->id();
  const Uuid viewerID = viewer_.identity->id();
  viewer.transport().connect(testing::trustedPeer(*sharer_.identity), *net::Endpoint::parse("127.0.0.1", sharer_.viewPort));
  viewer.datagramTransport().connect(testing::trustedPeer(*sharer_.identity),
                                     *net::Endpoint::parse("127.0.0.1", sharer_.videoPort));
  ASSERT_TRUE(waitFor([&] {
    return viewer_.connected && sharer_.connected && sharer_.view->inspect().udpPeers.contains(viewerID);
  }));

  sharer_.view->allowSharing(viewerID, true);
  viewer.requestView(sharerID, RemoteViewQuality::balanced, true, 60);
  ASSERT_TRUE(waitFor([&] { return source_->started() && viewer.inspect().incoming.contains(sharerID); }));

  // A JPEG frame on the stream opens the decode order; delta frames follow
  // as datagrams. The two lanes keep no order between them, and a delta
  // that overtook the key frame would rightly be refused: the deltas are
  // captured once the key frame is shown.
  ASSERT_TRUE(capture(captured(RemoteViewCodec::jpeg, true, 500)));
  ASSERT_TRUE(waitFor([&] { return framesSeen() == 1; }));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(capture(captured(RemoteViewCodec::h264, false)));
  ASSERT_TRUE(waitFor([&] { return framesSeen() == 5; }));
  EXPECT_EQ(records_.load(), 1);
  EXPECT_EQ(datagrams_.load(), 12) << "four frames of 3054 record bytes, three datagrams each";

  // Half the datagrams get lost: the viewer asks for key frames, then for
  // the stream, and the sharer's frames come over the view lane.
  dropping_ = true;
  const int recordsBefore = records_;
  ASSERT_TRUE(waitFor([&] {
    source_->capture(captured(RemoteViewCodec::h264, false));
    return records_ > recordsBefore;
  }));
  EXPECT_GE(source_->keyFrames.load(), 2) << "two loss reports asked for key frames first";
  const int datagramsAfterMove = datagrams_;
  const auto seenBefore = framesSeen();
  ASSERT_TRUE(capture(captured(RemoteViewCodec::h264, true)));
  ASSERT_TRUE(capture(captured(RemoteViewCodec::h264, false)));
  ASSERT_TRUE(waitFor([&] { return keyFrameAndOneMoreSince(seenBefore); }));
  EXPECT_EQ(datagrams_.load(), datagramsAfterMove) << "the session stays on the stream";
}

}  // namespace
}  // namespace quandrel
