// The sharing side's frames: one in flight per viewer, the route each takes
// and what its outcome does.

#include <gtest/gtest.h>

#include <functional>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_test_fixture.h"
#include "engine/video/video_datagram.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;

CapturedRemoteFrame captured(std::size_t bytes, RemoteViewCodec codec = RemoteViewCodec::jpeg, bool keyFrame = true,
                             std::int64_t width = 64) {
  CapturedRemoteFrame frame;
  frame.data = Bytes(bytes, 9);
  frame.width = width;
  frame.height = 48;
  frame.codec = codec;
  frame.keyFrame = keyFrame;
  return frame;
}

class SendingTest : public RemoteViewTest {
public:
  void begin(std::optional<std::int64_t> videoVersion, const std::function<void(WireMessage&)>& change = {}) {
    open();
    session = share(videoVersion, change);
    ASSERT_EQ(sources_.size(), 1u);
    source = sources_[0];
    ASSERT_TRUE(source->onFrame);
    accepted = sent();
  }
  // The source captures `frame` if its gate lets it.
  bool capture(CapturedRemoteFrame frame) {
    if (!source->shouldCapture()) return false;
    source->onFrame(std::move(frame));
    pump();
    return true;
  }

  // Opens the video lane from the viewer's side; the coordinator's end of it.
  std::shared_ptr<net::FakeConnection> videoLane() {
    openDatagrams();
    return datagram_->peer();
  }

  Uuid session;
  std::shared_ptr<testing::FakeCaptureSource> source;
  std::vector<WireMessage> accepted;
};

// A partial frame: the part of the picture at (16, 8) of 16 x 12 pixels.
CapturedRemoteFrame partialFrame() {
  CapturedRemoteFrame frame = captured(300, RemoteViewCodec::jpeg, false);
  frame.contentRect = RemoteFrameContentRect{0.25, 1.0 / 6, 0.25, 0.25};
  return frame;
}

// Only a binary viewer that asks for partial frames and decodes JPEG gets
// them: its acceptance says so, its source is told, and its frames carry the
// part they change; every other viewer's frames carry no rectangle, as
// before.
TEST_F(SendingTest, PartialFramesGoOnlyToAViewerThatTakesThem) {
  const struct {
    const char* name;
    std::optional<std::int64_t> videoVersion;
    std::optional<bool> partialFrames;
    std::optional<std::vector<RemoteViewCodec>> codecs;
    bool takes;
  } cases[] = {
      {"asked for", 2, true, std::nullopt, true},
      {"not asked for", 2, std::nullopt, std::nullopt, false},
      {"declined", 2, false, std::nullopt, false},
      {"a chunked viewer", std::nullopt, true, std::nullopt, false},
      {"no JPEG", 2, true, std::vector<RemoteViewCodec>{RemoteViewCodec::h264}, false},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sourceRequests_.clear();
    records_.clear();
    session = share(c.videoVersion, [&](WireMessage& request) {
      request.videoPartialFrames = c.partialFrames;
      if (c.codecs) request.videoCodecs = *c.codecs;
    });
    ASSERT_FALSE(sources_.empty());
    source = sources_.back();
    accepted = sent();
    ASSERT_EQ(sourceRequests_.size(), 1u);
    EXPECT_EQ(sourceRequests_[0].partialFrames, c.takes);
    ASSERT_FALSE(accepted.empty());
    EXPECT_EQ(accepted[0].kind, "viewAccepted");
    EXPECT_EQ(accepted[0].videoPartialFrames, c.takes ? std::optional(true) : std::nullopt);
    if (c.videoVersion) {
      EXPECT_TRUE(capture(partialFrame()));
      sent();
      ASSERT_EQ(records_.size(), 1u);
      EXPECT_EQ(records_[0].frame.contentRect,
                c.takes ? std::optional(RemoteFrameContentRect{0.25, 1.0 / 6, 0.25, 0.25}) : std::nullopt);
      EXPECT_FALSE(records_[0].frame.isKeyFrame());
    }
    write(viewMessage(WireCommand::viewEnd, session));
    pump();
    sent();
  }
}

TEST_F(SendingTest, BinaryViewersGetOneRecordPerFrameAndOneFrameIsInFlightAtATime) {
  begin(2);
  stream_->peer()->holdSends(true);
  EXPECT_TRUE(capture(captured(500)));
  EXPECT_FALSE(source->shouldCapture()) << "the gate stays closed while the frame is in flight";
  stream_->peer()->completeHeldSends();
  stream_->peer()->holdSends(false);
  pump();
  EXPECT_TRUE(capture(captured(700)));
  sent();
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].frame.sequence, 1u);
  EXPECT_EQ(records_[1].frame.sequence, 2u);
  EXPECT_EQ(records_[1].frame.session, session);
  EXPECT_EQ(records_[1].data.size(), 700u);
  EXPECT_TRUE(source->shouldCapture());
}

TEST_F(SendingTest, DeltaFramesGoAsDatagramsWhileTheVideoLaneIsReadyAndKeyFramesOnTheStream) {
  begin(2);
  auto datagram = dialRaw(*raw_, net::Endpoint{testing::address(1), kPort + 1}, net::Transport::datagram);
  datagram->send(WireMessage("hello", Uuid::random()).encodeJson(), [](std::optional<NetworkError>) {});
  pump();
  const auto laneEnd = datagram->peer();
  ASSERT_TRUE(laneEnd);
  const auto before = laneEnd->sent().size();
  EXPECT_TRUE(capture(captured(3000, RemoteViewCodec::h264, false)));
  std::vector<Bytes> pieces(laneEnd->sent().begin() + static_cast<std::ptrdiff_t>(before), laneEnd->sent().end());
  ASSERT_EQ(pieces.size(), 3u) << "54 + 3000 record bytes in pieces of 1084";
  for (const auto& piece : pieces) {
    EXPECT_TRUE(std::equal(VideoDatagram::magic.begin(), VideoDatagram::magic.end(), piece.begin()));
  }
  sent();
  EXPECT_TRUE(records_.empty());
  // After a use-the-stream request every frame goes on the view lane.
  write(viewMessage(WireCommand::viewUseTCP, session));
  EXPECT_TRUE(capture(captured(3000, RemoteViewCodec::h264, false)));
  EXPECT_EQ(laneEnd->sent().size(), before + 3);
  sent();
  EXPECT_EQ(records_.size(), 1u);
}

// Only delta and partial frames go as datagrams: a JPEG frame and a key
// frame take the view lane while the video lane is up.
TEST_F(SendingTest, JpegAndKeyFramesGoOnTheStreamWhileTheVideoLaneIsUp) {
  begin(2);
  const auto laneEnd = videoLane();
  ASSERT_TRUE(laneEnd);
  const auto before = laneEnd->sent().size();
  EXPECT_TRUE(capture(captured(3000, RemoteViewCodec::jpeg, false)));
  EXPECT_TRUE(capture(captured(3000, RemoteViewCodec::h264, true)));
  EXPECT_EQ(laneEnd->sent().size(), before) << "no datagram";
  sent();
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(records_[0].frame.resolvedCodec(), RemoteViewCodec::jpeg);
  EXPECT_TRUE(records_[1].frame.isKeyFrame());
}

// A partial frame goes as datagrams, as the delta frames around it do, so
// they keep their order; on the stream once the session is moved there.
TEST_F(SendingTest, PartialFramesGoAsDatagramsWhileTheVideoLaneIsUp) {
  begin(2, [](WireMessage& request) { request.videoPartialFrames = true; });
  const auto laneEnd = videoLane();
  ASSERT_TRUE(laneEnd);
  const auto before = laneEnd->sent().size();
  EXPECT_TRUE(capture(partialFrame()));
  EXPECT_EQ(laneEnd->sent().size(), before + 1);
  sent();
  EXPECT_TRUE(records_.empty());
  write(viewMessage(WireCommand::viewUseTCP, session));
  EXPECT_TRUE(capture(partialFrame()));
  EXPECT_EQ(laneEnd->sent().size(), before + 1);
  sent();
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_TRUE(records_[0].frame.contentRect.has_value());
}

// A frame whose datagrams could not be sent moves the session to the view
// lane: a key frame is asked for and later frames go on the stream.
TEST_F(SendingTest, AFailedDatagramDeliveryMovesTheSessionToTheStream) {
  begin(2);
  const auto laneEnd = videoLane();
  ASSERT_TRUE(laneEnd);
  laneEnd->holdSends(true);
  EXPECT_TRUE(capture(captured(3000, RemoteViewCodec::h264, false)));
  advance(0.05);  // the batch's time-out
  EXPECT_EQ(source->keyFrames, 1);
  const auto before = laneEnd->sent().size();
  EXPECT_TRUE(capture(captured(3000, RemoteViewCodec::h264, false)));
  EXPECT_EQ(laneEnd->sent().size(), before);
  sent();
  EXPECT_EQ(records_.size(), 1u);
}

// Each frame of a binary session is one "frame_send" sample: from the start
// of its transfer until its delivery ended.
TEST_F(SendingTest, EachFrameOfABinarySessionIsOneFrameSendSample) {
  begin(2);
  stream_->peer()->holdSends(true);
  EXPECT_TRUE(capture(captured(500)));
  advance(0.03);
  stream_->peer()->completeHeldSends();
  stream_->peer()->holdSends(false);
  pump();
  std::vector<double> samples;
  for (const auto& [stage, milliseconds] : measured_)
    if (stage == "frame_send") samples.push_back(milliseconds);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_NEAR(samples[0], 30, 1e-6);
}

TEST_F(SendingTest, OtherViewersGetEachFrameAsJsonPiecesOf40000Bytes) {
  begin(std::nullopt);
  EXPECT_TRUE(capture(captured(80001)));
  const auto messages = sent();
  ASSERT_EQ(kinds(messages),
            (std::vector<std::string>{"viewFrameStart", "viewFrameChunk", "viewFrameChunk", "viewFrameChunk",
                                      "viewFrameCommit"}));
  const auto id = messages[0].viewFrame->id;
  EXPECT_EQ(messages[0].transfer, id);
  EXPECT_EQ(messages[0].viewFrame->byteCount, 80001);
  EXPECT_EQ(messages[3].offset, 80000u);
  EXPECT_EQ(messages[3].data->size(), 1u);
  EXPECT_EQ(messages[4].transfer, id);
  EXPECT_TRUE(records_.empty());
  EXPECT_TRUE(source->shouldCapture());
}

TEST_F(SendingTest, AnOrderedKeyFrameWaitsForItsAcknowledgementOrMovesTheSessionToTheStream) {
  begin(2);
  EXPECT_TRUE(capture(captured(300, RemoteViewCodec::h264, true)));
  EXPECT_FALSE(source->shouldCapture()) << "waiting for the viewer's acknowledgement";
  auto wrong = viewMessage(WireCommand::viewKeyFrameAccepted, session);
  wrong.sequence = 7;
  write(wrong);
  EXPECT_FALSE(source->shouldCapture());
  auto acknowledged = viewMessage(WireCommand::viewKeyFrameAccepted, session);
  acknowledged.sequence = 1;
  write(acknowledged);
  EXPECT_TRUE(source->shouldCapture());
  advance(0.5);
  EXPECT_EQ(source->keyFrames, 0) << "acknowledged in time: nothing to recover";

  EXPECT_TRUE(capture(captured(300, RemoteViewCodec::h264, true)));
  advance(0.5);
  EXPECT_EQ(source->keyFrames, 1) << "unacknowledged: a new key frame is asked for";
  EXPECT_TRUE(source->shouldCapture());
}

// With latency tracing on, the viewer's "viewPresented" for a frame sent is
// one capture-to-shown sample, and one display-to-shown sample when the
// frame's display time is known. A report for another sequence, a repeated
// one or one without a sequence adds nothing.
TEST_F(SendingTest, APresentedReportIsOneLatencySampleOfTheFrameItNames) {
  latencyTracing_ = true;
  begin(2);
  auto first = captured(300);
  first.captureUptime = clock_.now() - 0.030;
  first.displayUptime = clock_.now() - 0.020;
  EXPECT_TRUE(capture(std::move(first)));
  auto second = captured(300);
  second.captureUptime = clock_.now() - 0.010;
  EXPECT_TRUE(capture(std::move(second)));
  auto report = [&](std::optional<std::uint64_t> sequence) {
    auto presented = viewMessage(WireCommand::viewPresented, session);
    presented.sequence = sequence;
    presented.videoVersion = 2;
    write(presented);
  };
  measured_.clear();  // the frames' own send samples
  report(std::nullopt);
  report(9);
  EXPECT_TRUE(measured_.empty());
  report(1);
  report(1);
  report(2);
  ASSERT_EQ(measured_.size(), 3u);
  EXPECT_EQ(measured_[0].first, "capture_to_gpu_ack_bound");
  EXPECT_NEAR(measured_[0].second, 30, 1e-6);
  EXPECT_EQ(measured_[1].first, "display_to_gpu_ack_bound");
  EXPECT_NEAR(measured_[1].second, 20, 1e-6);
  EXPECT_EQ(measured_[2].first, "capture_to_gpu_ack_bound");
  EXPECT_NEAR(measured_[2].second, 10, 1e-6);
}

// A viewer that takes frames as JSON pieces never acknowledges key frames,
// even when its request says it would: its session is not held at key
// frames.
TEST_F(SendingTest, AChunkedSessionIsNotHeldForKeyFrameAcknowledgements) {
  begin(std::nullopt);
  EXPECT_TRUE(capture(captured(300, RemoteViewCodec::h264, true)));
  EXPECT_TRUE(source->shouldCapture()) << "no acknowledgement is awaited";
  advance(0.5);
  EXPECT_EQ(source->keyFrames, 0) << "nothing to recover";
}

TEST_F(SendingTest, AFrameThatBreaksTheLimitsIsDroppedAndTheGateReopens) {
  begin(2);
  EXPECT_TRUE(capture(captured(100, RemoteViewCodec::jpeg, true, 5000)));
  EXPECT_TRUE(capture(captured(100)));
  sent();
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].frame.sequence, 2u) << "the dropped frame used its number";
}

TEST_F(SendingTest, APieceThatCannotBeSentEndsTheSession) {
  begin(std::nullopt);
  stream_->peer()->holdSends(true);
  EXPECT_TRUE(capture(captured(10)));
  advance(2.0);  // the piece's time-out
  EXPECT_FALSE(view_->isOutgoing(peer(), session));
  EXPECT_EQ(source->stops, 1);
}

}  // namespace
}  // namespace quandrel
