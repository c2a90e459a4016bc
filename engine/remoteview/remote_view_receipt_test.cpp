// The viewing side's frames: datagram reassembly, the decode-order gate,
// the key-frame handshake, the move to the stream and the recovery after
// the renderer's failures.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/remoteview/remote_view_coordinator.h"
#include "engine/remoteview/remote_view_test_fixture.h"
#include "engine/transport/net/datagram_port.h"
#include "engine/video/video_datagram.h"

namespace quandrel {
namespace {

using testing::RemoteViewTest;
using Kinds = std::vector<std::string>;

constexpr auto h264 = RemoteViewCodec::h264;
constexpr auto hevc = RemoteViewCodec::hevc;
constexpr auto jpeg = RemoteViewCodec::jpeg;

class ReceiptTest : public RemoteViewTest {
public:
  // A views the peer's screen; the peer's video lane channel is open.
  void begin() {
    open();
    openDatagrams();
    session = view();
    sent();
    takeEvents();
  }
  // The session viewed ends and A views the peer under a new one.
  void renew() {
    view_->stopViewing(peer());
    pump();
    session = view();
    sent();
    takeEvents();
  }
  void overStream(const RemoteViewFrame& frame) { writeRecord(BinaryVideo::encode(frame, frameData(frame))); }
  static std::vector<Bytes> pieces(const RemoteViewFrame& frame) {
    return VideoDatagram::fragments(frame, frameData(frame));
  }
  void overDatagrams(const RemoteViewFrame& frame) {
    for (auto& piece : pieces(frame)) writeDatagram(std::move(piece));
  }
  RemoteViewFrame frame(std::uint64_t sequence, RemoteViewCodec codec = h264, bool keyFrame = true,
                        std::int64_t bytes = 100) const {
    return videoFrame(session, sequence, bytes, codec, keyFrame);
  }
  RemoteViewFrame delta(std::uint64_t sequence, std::int64_t bytes = 100) const {
    return frame(sequence, h264, false, bytes);
  }
  // The peer's stream key frame 1, acknowledged; messages and events cleared.
  void keyFrameOne() {
    overStream(frame(1));
    sent();
    takeEvents();
  }
  std::vector<std::string> frames() {
    std::vector<std::string> seen;
    for (const auto& event : takeEvents()) {
      if (event.starts_with("frame:")) seen.push_back(event);
    }
    return seen;
  }

  Uuid session;
};

TEST_F(ReceiptTest, DatagramPiecesInAnyOrderMakeOneFrameAndRepeatsCountOnce) {
  begin();
  keyFrameOne();
  auto cut = pieces(delta(2, 3000));
  ASSERT_EQ(cut.size(), 3u);
  for (const auto index : {2, 0, 0, 2}) writeDatagram(cut[static_cast<std::size_t>(index)]);
  EXPECT_TRUE(frames().empty());
  writeDatagram(cut[1]);
  writeDatagram(cut[1]);
  EXPECT_EQ(frames(), Kinds{"frame:2"});
  EXPECT_TRUE(sent().empty()) << "no loss, nothing to ask for";
  advance(RemoteViewCoordinator::kDatagramCheckDelay);
  EXPECT_TRUE(sent().empty()) << "a datagram frame followed the key frame";
}

TEST_F(ReceiptTest, DatagramsAndFramesOfNoViewedSessionAreDroppedWithoutAnswer) {
  open();
  openDatagrams();
  const Uuid requested = request();
  overDatagrams(videoFrame(requested, 1));  // before "viewAccepted"
  EXPECT_TRUE(view_->inspect().receiveState.empty());
  write(viewMessage(WireCommand::viewAccepted, requested));
  session = requested;
  sent();
  takeEvents();
  overDatagrams(videoFrame(Uuid::random(), 1));
  overStream(videoFrame(Uuid::random(), 2));
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(sent().empty()) << "another session's frames ask for nothing";
  overDatagrams(frame(3));
  EXPECT_EQ(frames(), Kinds{"frame:3"});
}

TEST_F(ReceiptTest, TheVideoLaneAnswersOnlyAddressesItsViewLaneHasAChannelWith) {
  make();
  view_->updateTrust({testing::trusted(*raw_->identity)});
  view_->start();
  pump();
  const net::Endpoint video{testing::address(1), kPort + 1};
  // The peer's datagram handshake overtakes its view channel: held, then
  // answered once the channel is up.
  auto early = dialRaw(*raw_, video, net::Transport::datagram);
  EXPECT_NE(early->state().phase, ConnectionState::Phase::ready);
  connectPeer();
  advance(net::DatagramPort::kRecheckInterval);
  EXPECT_EQ(early->state().phase, ConnectionState::Phase::ready);
  // An address without a view channel is never answered.
  auto& stranger = addDevice(2, 3);
  auto forged = dialRaw(stranger, video, net::Transport::datagram);
  advance(net::DatagramPort::kHeldFor * 4);
  EXPECT_NE(forged->state().phase, ConnectionState::Phase::ready);
}

TEST_F(ReceiptTest, BrokenDatagramsAreDroppedAndCountNoLoss) {
  begin();
  keyFrameOne();
  auto whole = pieces(delta(2, 3000));
  Bytes oversized = whole[0];
  oversized.push_back(0);
  Bytes truncated(whole[0].begin(), whole[0].begin() + 36);
  Bytes shortPiece(whole[1].begin(), whole[1].end() - 1);
  // (A payload without a binary magic is read as a message by the lane.)
  for (auto broken : {oversized, truncated, shortPiece, Bytes{'Q', 'D', 'D', '1'}}) {
    writeDatagram(std::move(broken));
  }
  // A whole "QDV2" record on the video lane is no datagram either.
  writeDatagram(BinaryVideo::encode(delta(2), frameData(delta(2))));
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(sent().empty());
  for (auto& piece : whole) writeDatagram(std::move(piece));
  EXPECT_EQ(frames(), Kinds{"frame:2"});
}

TEST_F(ReceiptTest, TheFirstTwoLossReportsAskForAKeyFrameAndEveryLaterOneForTheStream) {
  begin();
  keyFrameOne();
  // Only the first piece of each frame arrives: from the third frame on each
  // one pushes out the oldest of the two pending.
  for (std::uint64_t sequence = 2; sequence <= 7; ++sequence) writeDatagram(pieces(delta(sequence, 3000))[0]);
  const auto asked = sent();
  EXPECT_EQ(kinds(asked), (Kinds{"viewKeyFrame", "viewKeyFrame", "viewUseTCP", "viewUseTCP"}));
  for (const auto& message : asked) EXPECT_EQ(message.lease, session);
  EXPECT_TRUE(frames().empty());
}

TEST_F(ReceiptTest, AFrameLeftIncompleteExpiresAsOneLossReport) {
  begin();
  keyFrameOne();
  writeDatagram(pieces(delta(2, 3000))[0]);
  advance(0.051);
  writeDatagram(pieces(delta(3, 3000))[0]);
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"});
}

// The last frame before the screen rests, partly lost: no later datagram
// comes to expire it, and the picture before it would stay on as live.
TEST_F(ReceiptTest, AFrameLeftIncompleteWithoutLaterDatagramsExpiresAsOneLossReport) {
  begin();
  keyFrameOne();
  writeDatagram(pieces(delta(2, 3000))[0]);
  advance(RemoteViewCoordinator::kIncompleteFrameCheckDelay);
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"});
  advance(RemoteViewCoordinator::kIncompleteFrameCheckDelay);
  for (const auto& message : sent()) EXPECT_NE(message.kind, "viewKeyFrame") << "one report per frame";
  EXPECT_TRUE(frames().empty());
}

// Stream frames in turn: whether each passes the gate and what A answers.
TEST_F(ReceiptTest, TheDecodeOrderGateAdmitsHoldsAndDropsInTurn) {
  struct Step {
    std::uint64_t sequence;
    RemoteViewCodec codec;
    bool keyFrame;
    bool admitted;
    Kinds answer;
  };
  const std::vector<Step> steps{
      {1, h264, false, false, {"viewKeyFrame"}},        // a delta before any key frame
      {7, h264, true, true, {"viewKeyFrameAccepted"}},  // the session's key frame
      {8, h264, false, true, {}},                       // the next delta
      {10, h264, false, false, {"viewKeyFrame"}},       // a gap
      {11, h264, false, false, {"viewKeyFrame"}},       // still waiting for a key frame
      {11, hevc, true, true, {"viewKeyFrameAccepted"}},
      {12, jpeg, true, true, {}},  // JPEG passes and is never acknowledged
      {12, jpeg, true, false, {"viewKeyFrame"}},  // stale
      {13, h264, false, true, {}},
  };
  begin();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sequence);
    overStream(frame(step.sequence, step.codec, step.keyFrame));
    const auto answer = sent();
    EXPECT_EQ(kinds(answer), step.answer);
    if (!answer.empty() && answer[0].kind == "viewKeyFrameAccepted") {
      EXPECT_EQ(answer[0].sequence, step.sequence);
    }
    EXPECT_EQ(frames(), step.admitted ? Kinds{"frame:" + std::to_string(step.sequence)} : Kinds{});
  }
  const auto recorded = codes();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), DiagnosticCode::viewFirstFrame), 1);
}

TEST_F(ReceiptTest, GapsInTheFramesReassembledAskForAKeyFrame) {
  begin();
  keyFrameOne();
  overDatagrams(delta(2));
  overDatagrams(delta(4));  // 3 never came: a loss, and a delta after a gap
  EXPECT_EQ(frames(), Kinds{"frame:2"});
  EXPECT_EQ(kinds(sent()), (Kinds{"viewKeyFrame", "viewKeyFrame"}));
  overDatagrams(frame(5, h264, true));
  EXPECT_EQ(frames(), Kinds{"frame:5"});
}

// Partial frames are shown in their place in the sequence; one after a gap
// is shown too, but the gap may have held a delta frame, so the viewer asks
// for a key frame, once.
TEST_F(ReceiptTest, APartialFrameAfterAGapAsksForAKeyFrameOnce) {
  begin();
  keyFrameOne();
  const auto part = [this](std::uint64_t sequence) {
    RemoteViewFrame f = frame(sequence, jpeg, false);
    f.contentRect = RemoteFrameContentRect{0.25, 0.25, 0.5, 0.5};
    return f;
  };
  overStream(part(2));
  overDatagrams(delta(3));
  EXPECT_EQ(frames(), (Kinds{"frame:2", "frame:3"})) << "a delta right after a partial frame follows its own";
  EXPECT_EQ(kinds(sent()), Kinds{});
  overStream(part(5));
  overStream(part(6));
  EXPECT_EQ(frames(), (Kinds{"frame:5", "frame:6"}));
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"});
  overDatagrams(delta(7));
  EXPECT_EQ(frames(), Kinds{});
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"});
}

// After an acknowledged key frame a datagram frame must follow within
// 0.15 s, or the session asks for the stream, once.
TEST_F(ReceiptTest, AnAcknowledgedKeyFrameWithoutDatagramsAfterItMovesTheSessionToTheStream) {
  struct Case {
    std::string name;
    bool keyOverDatagrams;
    bool datagramFollows;
    bool asksForStream;
  };
  const std::vector<Case> cases{
      {"stream key frame, datagrams keep coming", false, true, false},
      {"stream key frame, no datagrams", false, false, true},
      {"datagram key frame, nothing after it", true, false, true},
      {"datagram key frame, datagrams keep coming", true, true, false},
  };
  begin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    if (c.keyOverDatagrams) {
      overDatagrams(frame(1));
    } else {
      overStream(frame(1));
    }
    EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrameAccepted"});
    advance(0.1);
    if (c.datagramFollows) overDatagrams(delta(2));
    advance(0.0499);
    EXPECT_TRUE(sent().empty());
    advance(0.0001);
    EXPECT_EQ(kinds(sent()), c.asksForStream ? Kinds{"viewUseTCP"} : Kinds{});
  }
}

TEST_F(ReceiptTest, TheSessionAsksForTheStreamAfterAKeyFrameOnlyOnce) {
  begin();
  overStream(frame(1));
  advance(0.15);
  overStream(frame(2));
  advance(0.15);
  EXPECT_EQ(kinds(sent()), (Kinds{"viewKeyFrameAccepted", "viewUseTCP", "viewKeyFrameAccepted"}));
}

TEST_F(ReceiptTest, AKeyFrameOverTheStreamEndsTheCollectionOfItsDatagrams) {
  begin();
  keyFrameOne();
  auto cut = pieces(frame(2, jpeg, true, 3000));
  writeDatagram(cut[0]);
  overStream(frame(2, jpeg, true, 3000));
  EXPECT_EQ(frames(), Kinds{"frame:2"});
  EXPECT_TRUE(sent().empty()) << "JPEG is never acknowledged";
  writeDatagram(cut[1]);
  writeDatagram(cut[2]);
  EXPECT_TRUE(frames().empty()) << "the datagrams of a frame taken from the stream are refused";
  overDatagrams(delta(3));
  EXPECT_EQ(frames(), Kinds{"frame:3"});
  EXPECT_TRUE(sent().empty()) << "skipping past frame 2 counted no loss";
  advance(1);
  EXPECT_TRUE(sent().empty()) << "no datagram check after a JPEG frame";
}

TEST_F(ReceiptTest, DecoderFailuresAskForKeyFramesAndRepeatedHevcFailuresForAnotherCodec) {
  struct Case {
    std::string name;
    RemoteViewCodec codec;
    bool codecFailure;
    Kinds answers;
  };
  const std::vector<Case> cases{
      {"HEVC decoder", hevc, true, {"viewKeyFrame", "viewKeyFrame", "viewCodecFallback", "viewCodecFallback"}},
      {"H.264 decoder", h264, true, {"viewKeyFrame", "viewKeyFrame", "viewKeyFrame", "viewKeyFrame"}},
      {"HEVC renderer", hevc, false, {"viewKeyFrame", "viewKeyFrame", "viewKeyFrame", "viewKeyFrame"}},
  };
  begin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew();
    const auto failed = frame(1, c.codec);
    for (int i = 0; i < 4; ++i) view_->decoderFailed(peer(), failed, c.codecFailure);
    pump();
    const auto answers = sent();
    EXPECT_EQ(kinds(answers), c.answers);
    for (const auto& message : answers) EXPECT_EQ(message.lease, session);
  }
}

TEST_F(ReceiptTest, AFailedFrameMakesTheGateWaitForAKeyFrame) {
  begin();
  keyFrameOne();
  view_->decoderFailed(peer(), frame(1), false);
  pump();
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"});
  overStream(delta(2));
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"});
}

TEST_F(ReceiptTest, APresentedFrameClearsTheFailureCountOnlyForTheSessionViewed) {
  begin();
  const auto shown = frame(1, hevc);
  view_->decoderFailed(peer(), shown, true);
  view_->decoderFailed(peer(), shown, true);
  view_->presented(peer(), videoFrame(Uuid::random(), 1, 100, hevc));  // another session: nothing
  view_->decoderFailed(peer(), shown, true);
  pump();
  EXPECT_EQ(kinds(sent()), (Kinds{"viewKeyFrame", "viewKeyFrame", "viewCodecFallback"}));
  view_->presented(peer(), shown);
  view_->decoderFailed(peer(), shown, true);
  view_->decoderFailed(peer(), videoFrame(Uuid::random(), 1, 100, hevc), true);  // another session
  pump();
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"}) << "the count starts again after a presented frame";
}

TEST_F(ReceiptTest, PresentedFramesAreReportedWhileLatencyTracingIsOn) {
  begin();
  view_->presented(peer(), frame(4));
  pump();
  EXPECT_TRUE(sent().empty()) << "tracing off";
  latencyTracing_ = true;
  view_->presented(peer(), frame(5));
  view_->presented(peer(), videoFrame(Uuid::random(), 6));
  pump();
  const auto reports = sent();
  ASSERT_EQ(kinds(reports), Kinds{"viewPresented"});
  EXPECT_EQ(reports[0].lease, session);
  EXPECT_EQ(reports[0].sequence, 5u);
  EXPECT_EQ(reports[0].videoVersion, 2);
  view_->stopViewing(peer());
  pump();
  sent();
  view_->presented(peer(), frame(7));
  pump();
  EXPECT_TRUE(sent().empty()) << "no longer viewed";
}

TEST_F(ReceiptTest, ANewSessionStartsWithAFreshAssemblerAndGate) {
  begin();
  overDatagrams(frame(1));
  overDatagrams(delta(2));
  EXPECT_EQ(frames(), (Kinds{"frame:1", "frame:2"}));
  view_->stopViewing(peer());
  pump();
  EXPECT_TRUE(view_->inspect().receiveState.empty());
  session = view();
  sent();
  takeEvents();
  overDatagrams(delta(1));
  EXPECT_EQ(kinds(sent()), Kinds{"viewKeyFrame"}) << "the new gate waits for a key frame";
  overDatagrams(frame(2));
  EXPECT_EQ(frames(), Kinds{"frame:2"}) << "the new assembler takes low sequences again";
}

}  // namespace
}  // namespace quandrel
