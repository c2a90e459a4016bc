// Liveness of control channels on the fake network and virtual time: two
// control lanes end to end, with no input at all unless a test sends some.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_test_fixture.h"
#include "engine/wire/wire_command.h"

namespace quandrel::testing {
namespace {

using Phase = ConnectionState::Phase;

// The JSON messages one end sent on a control stream ("QDI1" packets left out).
std::vector<std::string> sentKinds(const net::FakeConnection& end) {
  std::vector<std::string> kinds;
  FrameDecoder decoder(PeerTransport::kVideoFrameLimit);
  for (const auto& bytes : end.sent()) {
    for (const auto& payload : decoder.append(bytes)) {
      if (!payload.empty() && payload.front() == '{') kinds.push_back(WireMessage::decodeJson(payload).kind);
    }
  }
  return kinds;
}

long count(const std::vector<std::string>& kinds, std::string_view kind) {
  return std::count(kinds.begin(), kinds.end(), kind);
}

class ControlLivenessTest : public LaneTest {
protected:
  void TearDown() override {
    laneA_.reset();
    laneB_.reset();
  }

  // B dials A; both control channels (and input lanes) are up.
  void connectLanes() {
    auto pair = connectControlLanes();
    a_ = pair.a;
    b_ = pair.b;
    laneA_ = pair.laneA;
    laneB_ = pair.laneB;
    ASSERT_EQ(b_->events.ready.size(), 1u);
    stream_ = b_->network.outgoing().back();
    ASSERT_EQ(stream_->transport(), net::Transport::stream);
  }

  // Every connection between the two loses what it sends from now on, as a
  // pulled cable does; nothing reports an error.
  void cutLink() {
    for (auto* device : {a_, b_}) {
      for (const auto& connection : device->network.connections()) connection->dropSends(true);
    }
  }

  bool messagesOfKind(const Events& events, std::string_view kind) const {
    return std::any_of(events.messages.begin(), events.messages.end(),
                       [&](const auto& entry) { return entry.second.kind == kind; });
  }

  Device* a_ = nullptr;
  Device* b_ = nullptr;
  std::shared_ptr<PeerTransport> laneA_;
  std::shared_ptr<PeerTransport> laneB_;
  std::shared_ptr<net::FakeConnection> stream_;
};

// Nobody uses input: no heartbeat proves either side alive. After the cut
// each side's next ping goes unanswered, and each closes the channel 9 s
// after it last heard the other, within 10 s of the cut.
TEST_F(ControlLivenessTest, ADeadLinkIsNoticedWithinTenSecondsWithoutAnyInput) {
  connectLanes();
  advance(20, 0.1);
  ASSERT_TRUE(a_->events.closed.empty()) << "a peer that answers keeps its channel";
  cutLink();
  advance(10, 0.1);
  EXPECT_EQ(a_->events.closed, std::vector<Uuid>{b_->identity->id()});
  EXPECT_EQ(b_->events.closed, std::vector<Uuid>{a_->identity->id()});
  auto codes = a_->codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::transportClosed), codes.end());
}

// A quiet peer that answers costs one "ping" and one "pong" per 5 s of
// silence, answered by the lanes themselves: the owners see neither. Input
// datagrams prove the peer alive just as well, so while heartbeats flow no
// keepalive is sent at all.
TEST_F(ControlLivenessTest, KeepalivesFillOnlySilenceAndStayBetweenTheLanes) {
  connectLanes();
  const auto before = sentKinds(*stream_);
  advance(60, 0.1);
  const auto quiet = sentKinds(*stream_);
  const auto answered = sentKinds(*stream_->peer());
  const long pings = count(quiet, "ping") - count(before, "ping") + count(answered, "ping");
  EXPECT_GE(pings, 10);
  EXPECT_LE(pings, 13);
  EXPECT_EQ(count(quiet, "pong") + count(answered, "pong"), pings) << "every ping answered once";
  EXPECT_FALSE(messagesOfKind(a_->events, "ping") || messagesOfKind(a_->events, "pong"));
  EXPECT_FALSE(messagesOfKind(b_->events, "ping") || messagesOfKind(b_->events, "pong"));

  const Uuid lease = Uuid::random();
  const long pingsSoFar = count(sentKinds(*stream_), "ping") + count(sentKinds(*stream_->peer()), "ping");
  for (std::uint64_t sequence = 1; sequence <= 20; ++sequence) {
    laneA_->send(WireMessage(WireCommand::controlHeartbeat, std::nullopt, sequence, std::nullopt, lease),
                 b_->identity->id());
    advance(3, 0.1);
  }
  EXPECT_EQ(count(sentKinds(*stream_), "ping") + count(sentKinds(*stream_->peer()), "ping"), pingsSoFar)
      << "heartbeats and their acknowledgements prove both sides alive";
  EXPECT_TRUE(a_->events.closed.empty());
  EXPECT_TRUE(b_->events.closed.empty());
}

// The owner's own "ping" is answered by the peer's lane, and its "pong"
// reaches the owner, as no keepalive of the lane waits for it.
TEST_F(ControlLivenessTest, TheOwnersPingIsAnsweredAndItsPongDelivered) {
  connectLanes();
  laneB_->send(WireMessage(WireCommand::ping), a_->identity->id());
  pump();
  EXPECT_FALSE(messagesOfKind(a_->events, "ping")) << "answered by A's lane";
  EXPECT_TRUE(messagesOfKind(b_->events, "pong"));
}

}  // namespace
}  // namespace quandrel::testing
