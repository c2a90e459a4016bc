// The control lane's input route on the fake network and virtual time: two
// control lanes end to end, and a lane facing a bare peer whose packets and
// acknowledgements the tests write by hand.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_test_fixture.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/records/native_input_codec.h"

namespace quandrel::testing {
namespace {

using Phase = ConnectionState::Phase;
const std::string kUDP(InputRoute::kRouteDatagram);
const std::string kTCP(InputRoute::kRouteStream);

// A pointer move numbered `sequence` under `lease`.
WireMessage motion(std::uint64_t sequence, const Uuid& lease) {
  InputPacket packet(NativeInputCodec::kMouseMoved);
  packet.x = 100 + static_cast<double>(sequence);
  packet.y = 200;
  return WireMessage(WireCommand::controlInput, std::nullopt, sequence, packet, lease);
}

WireMessage heartbeat(std::uint64_t sequence, const Uuid& lease) {
  return WireMessage(WireCommand::controlHeartbeat, std::nullopt, sequence, std::nullopt, lease);
}

std::vector<std::uint64_t> sequences(const std::vector<WireMessage>& messages) {
  std::vector<std::uint64_t> result;
  for (const auto& message : messages) result.push_back(message.sequence.value_or(0));
  return result;
}

// What a lane hands to its input-side callbacks (all run on the lane queue).
struct InputLog {
  std::vector<std::string> routes;
  std::vector<WireMessage> realtime;
  std::vector<std::vector<WireMessage>> batches;
  bool takeRealtime = true;
  bool takeBatches = true;

  void attach(PeerTransport& lane) {
    lane.onInputRoute = [this](const Uuid&, std::string_view route) { routes.emplace_back(route); };
    lane.onRealtimeMessage = [this](const Uuid&, const WireMessage& message) {
      realtime.push_back(message);
      return takeRealtime;
    };
    lane.onRealtimeMotionBatch = [this](const Uuid&, const std::vector<WireMessage>& batch) {
      batches.push_back(batch);
      return takeBatches;
    };
  }
};

// Reads what one end sent on a control stream: "QDI1" packets and JSON.
struct StreamReader {
  std::size_t consumed = 0;
  FrameDecoder decoder{PeerTransport::kVideoFrameLimit};
  std::vector<BinaryInput::Envelope> packets;
  std::vector<WireMessage> json;

  // Takes everything sent since the last call; returns the new packets.
  std::vector<BinaryInput::Envelope> read(const net::FakeConnection& end) {
    std::vector<BinaryInput::Envelope> fresh;
    for (; consumed < end.sent().size(); ++consumed) {
      for (const auto& payload : decoder.append(end.sent()[consumed])) {
        if (startsWith(payload, BinaryInput::magic)) {
          fresh.push_back(BinaryInput::decode(payload));
        } else {
          json.push_back(WireMessage::decodeJson(payload));
        }
      }
    }
    packets.insert(packets.end(), fresh.begin(), fresh.end());
    return fresh;
  }
};

std::vector<BinaryInput::Envelope> datagramPackets(const net::FakeConnection& end) {
  std::vector<BinaryInput::Envelope> packets;
  for (const auto& datagram : end.sent()) {
    if (startsWith(datagram, BinaryInput::magic)) packets.push_back(BinaryInput::decode(datagram));
  }
  return packets;
}

std::vector<std::uint64_t> deliveries(const std::vector<BinaryInput::Envelope>& packets) {
  std::vector<std::uint64_t> result;
  for (const auto& packet : packets) result.push_back(packet.delivery);
  return result;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> result;
  for (auto n = first; n <= last; ++n) result.push_back(n);
  return result;
}

// --- two control lanes ---

class InputRouteTest : public LaneTest {
protected:
  // Lanes go first: releasing one completes its queued input, which the
  // recorders below must still be there to hear.
  void TearDown() override {
    laneA_.reset();
    laneB_.reset();
  }

  void connectLanes() {
    bool first = true;
    auto pair = connectControlLanes([&](PeerTransport& lane) {
      (first ? logA_ : logB_).attach(lane);
      first = false;
    });
    a_ = pair.a;
    b_ = pair.b;
    laneA_ = pair.laneA;
    laneB_ = pair.laneB;
  }

  // A's end of the connection of the given transport (B dialled both).
  std::shared_ptr<net::FakeConnection> endOfA(net::Transport transport) {
    for (const auto& connection : a_->network.connections()) {
      if (connection->transport() == transport && connection->state().phase == Phase::ready) return connection;
    }
    return nullptr;
  }
  std::shared_ptr<net::FakeConnection> endOfB(net::Transport transport) {
    for (const auto& connection : b_->network.outgoing()) {
      if (connection->transport() == transport && connection->state().phase == Phase::ready) return connection;
    }
    return nullptr;
  }

  void sendFromA(WireMessage message) {
    laneA_->send(std::move(message), b_->identity->id(), [this](bool sent) { resultsA_.push_back(sent); });
    pump();
  }

  Device* a_ = nullptr;
  Device* b_ = nullptr;
  std::shared_ptr<PeerTransport> laneA_;
  std::shared_ptr<PeerTransport> laneB_;
  InputLog logA_;
  InputLog logB_;
  std::vector<bool> resultsA_;
  Uuid lease_ = Uuid::random();
};

// Once every packet is acknowledged the route waits for nothing: no retry
// timer stays armed to fire for nothing at the old deadline, which would
// wake an idle lane after each heartbeat.
TEST_F(InputRouteTest, AcknowledgedDeliveryLeavesNoRetryTimerArmed) {
  connectLanes();
  advance(1);
  const std::size_t atRest = clock_.pendingCount();
  sendFromA(heartbeat(1, lease_));
  ASSERT_EQ(logB_.realtime.size(), 1u);
  EXPECT_EQ(clock_.pendingCount(), atRest);
}

TEST_F(InputRouteTest, RouteIsReportedOncePerChangeAndDatagramsResumeOnlyAfterThePauseWithNothingPending) {
  connectLanes();
  auto datagramA = endOfA(net::Transport::datagram);
  auto streamB = endOfB(net::Transport::stream);
  ASSERT_TRUE(datagramA && streamB);

  sendFromA(heartbeat(1, lease_));
  sendFromA(heartbeat(2, lease_));
  EXPECT_EQ(logA_.routes, std::vector<std::string>{kUDP});
  EXPECT_EQ(deliveries(datagramPackets(*datagramA)), (std::vector<std::uint64_t>{1, 2}));

  // Datagrams stop arriving: resent after 0.02 s, then given up for the
  // stream once the oldest is 0.06 s old.
  datagramA->dropSends(true);
  sendFromA(heartbeat(3, lease_));
  const double fellBackBefore = clock_.now();
  advance(0.1);
  EXPECT_EQ(logA_.routes, (std::vector<std::string>{kUDP, kTCP}));
  EXPECT_GE(datagramPackets(*datagramA).size(), 4u);  // 1, 2, 3 and at least one resend of 3
  datagramA->dropSends(false);

  // Within the pause the stream stays in use.
  advance(4.4);
  sendFromA(heartbeat(4, lease_));
  EXPECT_EQ(logA_.routes.size(), 2u);

  // After the pause, but with a delivery still unacknowledged (its
  // acknowledgement is lost), the stream stays in use too.
  streamB->dropSends(true);
  sendFromA(heartbeat(5, lease_));
  advance(fellBackBefore + 0.1 + 5.0 - clock_.now());
  streamB->dropSends(false);
  sendFromA(heartbeat(6, lease_));  // its acknowledgement covers 5 as well
  EXPECT_EQ(logA_.routes.size(), 2u);

  sendFromA(heartbeat(7, lease_));
  EXPECT_EQ(logA_.routes, (std::vector<std::string>{kUDP, kTCP, kUDP}));
  EXPECT_EQ(datagramPackets(*datagramA).back().delivery, 7u);

  EXPECT_EQ(sequences(logB_.realtime), range(1, 7));
  EXPECT_TRUE(logB_.routes.empty());
  EXPECT_EQ(resultsA_, std::vector<bool>(7, true));
  EXPECT_TRUE(a_->events.closed.empty());
}

// Input sent while the lane is idle is numbered and handed to the datagram
// channel before `send` returns, on the caller's thread; while work of the
// lane waits (here an input send queued by way of a condition) it is queued
// behind that work instead. Either way one numbering, in the order sent.
TEST_F(InputRouteTest, InputGoesOutOnTheCallersThreadOnlyWhileTheLaneIsIdleAndKeepsItsOrder) {
  connectLanes();
  auto datagramA = endOfA(net::Transport::datagram);
  ASSERT_TRUE(datagramA);
  struct Step {
    std::string name;
    std::uint64_t sequence;  // 0: the lane's queue runs instead
    bool queued;             // sent by way of a condition, which always waits for the lane queue
    std::vector<std::uint64_t> sentAfter;
  };
  const std::vector<Step> steps{
      {"idle: out at once", 1, false, {1}},   {"queued", 2, true, {1}},
      {"behind queued work", 3, false, {1}},  {"the lane runs its queue", 0, false, {1, 2, 3}},
      {"idle again", 4, false, {1, 2, 3, 4}},
  };
  auto record = [this](bool sent) { resultsA_.push_back(sent); };
  // The message sequences A's datagrams carried, each under the delivery number of its own.
  auto sentSequences = [&] {
    std::vector<std::uint64_t> carried;
    for (const auto& packet : datagramPackets(*datagramA)) {
      if (!packet.message) continue;
      EXPECT_EQ(packet.message->sequence, packet.delivery);
      carried.push_back(packet.message->sequence.value_or(0));
    }
    return carried;
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.sequence == 0) {
      pump();
    } else if (step.queued) {
      laneA_->send(
          motion(step.sequence, lease_), b_->identity->id(), [] { return true; }, record);
    } else {
      laneA_->send(motion(step.sequence, lease_), b_->identity->id(), record);
    }
    EXPECT_EQ(sentSequences(), step.sentAfter);
  }
  pump();
  EXPECT_EQ(logA_.routes, std::vector<std::string>{kUDP});
  auto received = sequences(logB_.realtime);
  for (const auto& batch : logB_.batches) {
    for (auto sequence : sequences(batch)) received.push_back(sequence);
  }
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, range(1, 4));
  EXPECT_EQ(resultsA_, std::vector<bool>(4, true));
}

TEST_F(InputRouteTest, MotionBatchesAndUnhandledMessagesReachTheOwnerEndToEnd) {
  connectLanes();
  logB_.takeRealtime = false;
  auto datagramA = endOfA(net::Transport::datagram);
  // The first move is lost; the next two wait at B until its resend fills
  // the gap and all three are released at once.
  datagramA->dropSends(true);
  sendFromA(motion(1, lease_));
  datagramA->dropSends(false);
  sendFromA(motion(2, lease_));
  sendFromA(motion(3, lease_));
  EXPECT_TRUE(logB_.batches.empty());
  EXPECT_TRUE(logB_.realtime.empty());
  advance(0.03);
  ASSERT_EQ(logB_.batches.size(), 1u);
  EXPECT_EQ(sequences(logB_.batches[0]), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(logB_.realtime.empty());

  // A single message never goes to the batch callback; one the realtime
  // callback declines goes to onMessage on the main queue.
  sendFromA(heartbeat(4, lease_));
  EXPECT_EQ(logB_.batches.size(), 1u);
  EXPECT_EQ(sequences(logB_.realtime), std::vector<std::uint64_t>{4});
  ASSERT_EQ(b_->events.messages.size(), 1u);
  EXPECT_EQ(b_->events.messages[0].second.kind, "controlHeartbeat");
}

// --- a lane facing a bare peer ---

class InputPeerTest : public LaneTest {
protected:
  void TearDown() override { lane_.reset(); }

  void SetUp() override {
    a_ = &addDevice(0, 1);
    raw_ = &addDevice(1, 2);
  }

  // Opens `options`' lane on A and a bare stream from the peer saying hello
  // with input version 1 (absent when `inputVersion` is false); with
  // `datagrams` also a bare channel to the nested input lane.
  void open(bool datagrams, PeerTransport::Options options = controlLane(), bool inputVersion = true) {
    lane_ = a_->makeLane(options);
    log_.attach(*lane_);
    lane_->updateTrust({trusted(*raw_->identity)});
    lane_->start();
    pump();
    stream_ = dialRaw(*raw_, net::Endpoint{address(1), options.listenPort});
    ASSERT_EQ(stream_->state().phase, Phase::ready);
    WireMessage hello("hello", epoch_);
    if (inputVersion) {
      hello.inputVersion = 1;
      hello.keyboardLayoutVersion = 1;
      hello.pointerDeltaVersion = 1;
    }
    write(frame(hello));
    reader_.read(*laneEnd());
    ASSERT_FALSE(reader_.json.empty());
    laneEpoch_ = *reader_.json.at(0).epoch;
    if (datagrams) {
      datagram_ = dialRaw(*raw_, net::Endpoint{address(1), 42476},
                          net::Transport::datagram);
      ASSERT_EQ(datagram_->state().phase, Phase::ready);
      datagram_->send(WireMessage("hello", Uuid::random()).encodeJson(), [](std::optional<NetworkError>) {});
      pump();
    }
  }

  std::shared_ptr<net::FakeConnection> laneEnd() const { return stream_->peer(); }
  std::shared_ptr<net::FakeConnection> laneDatagramEnd() const { return datagram_->peer(); }

  void write(Bytes bytes) {
    stream_->send(std::move(bytes), [](std::optional<NetworkError>) {});
    pump();
  }
  void writePacket(const BinaryInput::Envelope& envelope) {
    write(FrameDecoder::encode(BinaryInput::encode(envelope), 65536));
  }
  void writeDatagram(const BinaryInput::Envelope& envelope) {
    datagram_->send(BinaryInput::encode(envelope), [](std::optional<NetworkError>) {});
    pump();
  }
  BinaryInput::Envelope acknowledgement(std::uint64_t delivery) const { return {laneEpoch_, delivery, std::nullopt}; }
  BinaryInput::Envelope fromPeer(WireMessage message) const {
    message.epoch = epoch_;
    std::uint64_t delivery = message.sequence.value_or(0);
    return {epoch_, delivery, std::move(message)};
  }

  void send(WireMessage message) {
    lane_->send(std::move(message), raw_->identity->id(), [this](bool sent) { results_.push_back(sent); });
  }
  void sendHeartbeats(int count) {
    for (int i = 0; i < count; ++i) send(heartbeat(static_cast<std::uint64_t>(i + 1), lease_));
    pump();
  }

  bool laneClosed() const { return !laneEnd() || laneEnd()->state().phase == Phase::cancelled; }
  long count(bool value) const { return std::count(results_.begin(), results_.end(), value); }

  Device* a_ = nullptr;
  Device* raw_ = nullptr;
  std::shared_ptr<PeerTransport> lane_;
  std::shared_ptr<net::FakeConnection> stream_;
  std::shared_ptr<net::FakeConnection> datagram_;
  InputLog log_;
  StreamReader reader_;
  std::vector<bool> results_;
  Uuid epoch_ = Uuid::random();
  Uuid laneEpoch_;
  Uuid lease_ = Uuid::random();
};

TEST_F(InputPeerTest, WithOneHundredTwentyEightPendingInputWaitsAndLeavesAsAcknowledgementsArrive) {
  open(false);
  sendHeartbeats(200);
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), range(1, 128));
  EXPECT_EQ(log_.routes, std::vector<std::string>{kTCP});
  EXPECT_EQ(results_.size(), 128u);  // the rest wait in the outbox
  writePacket(acknowledgement(50));
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), range(129, 178));
  writePacket(acknowledgement(178));
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), range(179, 200));
  EXPECT_EQ(results_, std::vector<bool>(200, true));
  EXPECT_EQ(log_.routes.size(), 1u);
}

TEST_F(InputPeerTest, ReleasingTheLaneCompletesQueuedInputWithFalse) {
  open(false);
  sendHeartbeats(200);
  ASSERT_EQ(results_.size(), 128u);
  lane_.reset();
  EXPECT_EQ(count(true), 128);
  EXPECT_EQ(count(false), 72);
}

TEST_F(InputPeerTest, The513thQueuedInputIsRefusedAndClosesTheChannel) {
  open(false);
  sendHeartbeats(128 + 512);
  EXPECT_EQ(count(true), 128);
  EXPECT_FALSE(laneClosed());
  sendHeartbeats(1);
  EXPECT_TRUE(laneClosed());
  EXPECT_EQ(a_->events.closed, std::vector<Uuid>{raw_->identity->id()});
  // The refused one and the 512 queued ones.
  EXPECT_EQ(count(false), 513);
  EXPECT_EQ(count(true), 128);
}

TEST_F(InputPeerTest, InputBeyondTheStreamsSendBoundFailsClosesTheChannelAndFailsTheOutbox) {
  open(false);
  laneEnd()->holdSends(true);
  sendHeartbeats(130);  // 128 in flight, 2 wait in the outbox
  ASSERT_TRUE(results_.empty());
  std::int64_t inFlight = 0;
  for (std::size_t i = 1; i < laneEnd()->sent().size(); ++i) inFlight += static_cast<std::int64_t>(laneEnd()->sent()[i].size());
  // Messages that leave room for less than one more input packet.
  WireMessage filler("note", Uuid::random());  // the lane stamps its epoch: count it
  filler.workspaceName = std::string(1000, 'x');
  const auto overhead = static_cast<std::int64_t>(frame(filler).size()) - 1000;
  int fillers = 0;
  for (std::int64_t room = PeerTransport::kSendBound - inFlight - 20; room > 0; ++fillers) {
    const std::int64_t size = std::min<std::int64_t>(room, 60000);
    filler.workspaceName = std::string(static_cast<std::size_t>(size - overhead), 'x');
    lane_->send(filler, raw_->identity->id(), [this](bool sent) { results_.push_back(sent); });
    room -= size;
  }
  pump();
  ASSERT_FALSE(laneClosed());

  // An acknowledgement lets the next queued input go: it no longer fits.
  writePacket(acknowledgement(1));
  EXPECT_TRUE(laneClosed());
  EXPECT_EQ(a_->events.closed, std::vector<Uuid>{raw_->identity->id()});
  // Every completion fires once: the refused packet, the one still queued,
  // and everything in flight when the channel closed.
  EXPECT_EQ(results_.size(), 130u + static_cast<std::size_t>(fillers));
  EXPECT_EQ(count(true), 0);
}

TEST_F(InputPeerTest, AcknowledgementsCheckEpochAndNumberByArrivalPath) {
  struct Case {
    const char* name;
    bool ownEpoch;
    std::uint64_t delivery;  // 0 is written by hand: the encoder refuses it
    bool byDatagram;
    bool closes;
    bool releases;  // the 129th input leaves
  };
  const std::vector<Case> cases = {
      {"last sent", true, 128, false, false, true},
      {"last sent, by datagram", true, 128, true, false, true},
      {"zero", true, 0, false, true, false},
      {"beyond the last sent", true, 129, false, true, false},
      {"beyond the last sent, by datagram", true, 129, true, false, false},
      {"foreign epoch", false, 128, false, false, false},
      {"foreign epoch beyond the last sent", false, 500, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_.reset();
    devices_.clear();
    SetUp();
    results_.clear();
    reader_ = StreamReader();
    open(c.byDatagram);
    // With the input lane up, 64 pending switch to the stream at once.
    sendHeartbeats(129);
    reader_.read(*laneEnd());
    std::size_t before = reader_.packets.size();
    Bytes packet;
    if (c.delivery == 0) {
      packet = BinaryInput::encode(acknowledgement(1));
      std::fill(packet.end() - 8, packet.end(), 0);
    } else {
      packet = BinaryInput::encode({c.ownEpoch ? laneEpoch_ : Uuid::random(), c.delivery, std::nullopt});
    }
    if (c.byDatagram) {
      datagram_->send(packet, [](std::optional<NetworkError>) {});
      pump();
    } else {
      write(FrameDecoder::encode(packet, 65536));
    }
    EXPECT_EQ(laneClosed(), c.closes);
    if (c.closes) {
      auto codes = a_->codes();
      EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::receiveMalformed), codes.end());
      EXPECT_EQ(count(false), 1);  // the input still in the outbox
    } else {
      reader_.read(*laneEnd());
      // The 129th leaves only when the acknowledgement counted; on the
      // stream (all of them resent there by the fall-back when datagrams
      // were in use).
      EXPECT_EQ(reader_.packets.size() > before, c.releases);
      if (c.releases) {
        EXPECT_EQ(reader_.packets.back().delivery, 129u);
      }
    }
  }
}

TEST_F(InputPeerTest, ReceivedInputIsReleasedInOrderOnceAndAcknowledgedEvenWhenRepeated) {
  open(false);
  writePacket(fromPeer(heartbeat(1, lease_)));
  EXPECT_EQ(sequences(log_.realtime), std::vector<std::uint64_t>{1});
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{1});
  EXPECT_EQ(reader_.packets.back().epoch, epoch_);  // echoes the numbering side's epoch
  EXPECT_FALSE(reader_.packets.back().message);

  // A duplicate: no delivery, the last number acknowledged again.
  writePacket(fromPeer(heartbeat(1, lease_)));
  EXPECT_EQ(log_.realtime.size(), 1u);
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{1});

  // Another epoch (a stale channel's, or this side's own): ignored, unanswered.
  for (const Uuid& epoch : {Uuid::random(), laneEpoch_}) {
    auto envelope = fromPeer(heartbeat(2, lease_));
    envelope.epoch = epoch;
    envelope.message->epoch = epoch;
    writePacket(envelope);
  }
  EXPECT_EQ(log_.realtime.size(), 1u);
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());

  // Ahead of a gap: held, and nothing is acknowledged beyond the last in order.
  writePacket(fromPeer(heartbeat(3, lease_)));
  EXPECT_EQ(log_.realtime.size(), 1u);
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{1});
  writePacket(fromPeer(heartbeat(2, lease_)));
  EXPECT_EQ(sequences(log_.realtime), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{3});
  EXPECT_FALSE(laneClosed());
}

TEST_F(InputPeerTest, MotionRunsReleasedTogetherGoToTheBatchCallbackOnce) {
  open(false);
  // 2 and 3 wait for 1; then three compatible moves leave as one batch.
  writePacket(fromPeer(motion(2, lease_)));
  writePacket(fromPeer(motion(3, lease_)));
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());  // nothing in order yet
  writePacket(fromPeer(motion(1, lease_)));
  ASSERT_EQ(log_.batches.size(), 1u);
  EXPECT_EQ(sequences(log_.batches[0]), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_TRUE(log_.realtime.empty());
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{3});

  // Runs are cut where compatibility ends: moves 4 and 5, then a heartbeat.
  writePacket(fromPeer(heartbeat(6, lease_)));
  writePacket(fromPeer(motion(5, lease_)));
  writePacket(fromPeer(motion(4, lease_)));
  ASSERT_EQ(log_.batches.size(), 2u);
  EXPECT_EQ(sequences(log_.batches[1]), (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(sequences(log_.realtime), std::vector<std::uint64_t>{6});

  // A declined batch arrives message by message.
  log_.takeBatches = false;
  writePacket(fromPeer(motion(8, lease_)));
  writePacket(fromPeer(motion(7, lease_)));
  EXPECT_EQ(log_.batches.size(), 3u);
  EXPECT_EQ(sequences(log_.realtime), (std::vector<std::uint64_t>{6, 7, 8}));

  // A single move never goes to the batch callback.
  writePacket(fromPeer(motion(9, lease_)));
  EXPECT_EQ(log_.batches.size(), 3u);
  EXPECT_EQ(sequences(log_.realtime), (std::vector<std::uint64_t>{6, 7, 8, 9}));
}

TEST_F(InputPeerTest, AStreamDeliveryUnacknowledgedForOneSecondClosesTheChannel) {
  open(false);
  sendHeartbeats(1);
  advance(0.98);
  EXPECT_FALSE(laneClosed());
  advance(0.04);
  EXPECT_TRUE(laneClosed());
  EXPECT_EQ(a_->events.closed, std::vector<Uuid>{raw_->identity->id()});
}

TEST_F(InputPeerTest, DatagramsAreResentThenAbandonedForTheStream) {
  open(true);
  sendHeartbeats(1);
  EXPECT_EQ(log_.routes, std::vector<std::string>{kUDP});
  EXPECT_EQ(deliveries(datagramPackets(*laneDatagramEnd())), std::vector<std::uint64_t>{1});
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());
  advance(0.025);
  EXPECT_EQ(deliveries(datagramPackets(*laneDatagramEnd())), (std::vector<std::uint64_t>{1, 1}));
  advance(0.04);
  EXPECT_EQ(log_.routes, (std::vector<std::string>{kUDP, kTCP}));
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{1});
  // An acknowledgement by datagram still counts.
  writeDatagram(acknowledgement(1));
  advance(1.5);
  EXPECT_FALSE(laneClosed());
}

TEST_F(InputPeerTest, ClosingTheInputLaneChannelResendsPendingInputOnTheStreamAtOnce) {
  open(true);
  sendHeartbeats(2);
  EXPECT_EQ(deliveries(datagramPackets(*laneDatagramEnd())), (std::vector<std::uint64_t>{1, 2}));
  datagram_->cancel();
  pump();  // no time passes
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(log_.routes, (std::vector<std::string>{kUDP, kTCP}));
  EXPECT_TRUE(a_->events.closed.empty());  // the owner sees no close of the control channel
}

// A datagram whose send fails after its delivery was already acknowledged got
// there: its completion is true, like one still pending (resent on the
// stream). Only a channel that is gone makes it false.
TEST_F(InputPeerTest, AFailedDatagramSendCompletesTrueWhenItsDeliveryArrivedOrIsResent) {
  struct Case {
    const char* name;
    bool acknowledgedFirst;
    bool channelGone;
    bool expected;
    std::vector<std::uint64_t> resentOnStream;
  };
  const std::vector<Case> cases = {
      {"acknowledged before the failure report", true, false, true, {}},
      {"still pending", false, false, true, {1}},
      {"control channel gone", false, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lane_.reset();
    devices_.clear();
    SetUp();
    results_.clear();
    reader_ = StreamReader();
    open(true);
    auto end = laneDatagramEnd();
    end->holdSends(true);
    sendHeartbeats(1);
    ASSERT_EQ(end->heldSendCount(), 1u);
    if (c.acknowledgedFirst) writeDatagram(acknowledgement(1));
    if (c.channelGone) {
      stream_->cancel();
      pump();
      ASSERT_TRUE(laneClosed());
    }
    end->completeHeldSends(NetworkError::posix(ENOBUFS));
    pump();
    EXPECT_EQ(results_, std::vector<bool>{c.expected});
    if (!c.channelGone) {
      EXPECT_FALSE(laneClosed());
      EXPECT_EQ(deliveries(reader_.read(*laneEnd())), c.resentOnStream);
    }
  }
}

// Each input message leaves, by datagram and on the stream, as exactly the
// bytes the encoder writes for its numbered envelope under the lane's epoch.
TEST_F(InputPeerTest, InputLeavesAsTheEncodersBytesOfItsNumberedEnvelope) {
  InputPacket key(NativeInputCodec::kKeyDown);
  key.key = 12;
  key.flags = 0x100000;
  WireMessage typed(WireCommand::controlInput, std::nullopt, 3, key, lease_);
  typed.keyboardLayoutID = "xkb:de";
  typed.inputTiming = true;
  WireMessage moved = motion(2, lease_);
  moved.input->pointerDeltaX = -1.5;
  moved.input->pointerDeltaY = 4;
  WireMessage applied(WireCommand::controlInputAppliedACK, std::nullopt, 9, std::nullopt, lease_);
  applied.inputReceiverQueueMS = 1.25;
  applied.inputReceiverApplyMS = 0.5;
  const std::vector<WireMessage> messages = {heartbeat(1, lease_), moved, typed, applied};
  for (const bool byDatagram : {true, false}) {
    SCOPED_TRACE(byDatagram ? "by datagram" : "on the stream");
    lane_.reset();
    devices_.clear();
    SetUp();
    reader_ = StreamReader();
    open(byDatagram);
    for (const auto& message : messages) send(message);
    pump();
    std::vector<Bytes> sent;
    if (byDatagram) {
      for (const auto& datagram : laneDatagramEnd()->sent())
        if (startsWith(datagram, BinaryInput::magic)) sent.push_back(datagram);
    } else {
      FrameDecoder decoder(PeerTransport::kVideoFrameLimit);
      for (const auto& bytes : laneEnd()->sent())
        for (auto& payload : decoder.append(bytes))
          if (startsWith(payload, BinaryInput::magic)) sent.push_back(std::move(payload));
    }
    ASSERT_EQ(sent.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
      WireMessage stamped = messages[i];
      stamped.epoch = laneEpoch_;
      EXPECT_EQ(sent[i], BinaryInput::encode({laneEpoch_, i + 1, stamped})) << messages[i].kind;
    }
  }
}

TEST_F(InputPeerTest, MalformedLocalInputIsRefusedAndTheChannelKept) {
  open(false);
  WireMessage noLease = heartbeat(1, lease_);
  noLease.lease.reset();
  WireMessage badPacket = motion(1, lease_);
  badPacket.input->x = 1e9;
  send(noLease);
  send(badPacket);
  pump();
  EXPECT_EQ(results_, (std::vector<bool>{false, false}));
  EXPECT_FALSE(laneClosed());
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());
  // A good one still goes, numbered 1.
  sendHeartbeats(1);
  EXPECT_EQ(deliveries(reader_.read(*laneEnd())), std::vector<std::uint64_t>{1});
}

TEST_F(InputPeerTest, InputLanePacketsAreIgnoredUnlessTheControlPeerAnnouncedBinaryInput) {
  open(true, controlLane(), false);
  writeDatagram(fromPeer(heartbeat(1, lease_)));
  EXPECT_TRUE(log_.realtime.empty());
  EXPECT_TRUE(datagramPackets(*laneDatagramEnd()).empty());
  // Input kinds to such a peer travel as JSON on the stream.
  sendHeartbeats(1);
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());
  ASSERT_FALSE(reader_.json.empty());
  EXPECT_EQ(reader_.json.back().kind, "controlHeartbeat");
}

// --- application input on the view lane ---

TEST_F(InputPeerTest, ApplicationInputGoesOnceOnTheViewLaneOnlyWithASequence) {
  PeerTransport::Options view = fileLane(42474);
  view.kind = LaneKind::view;
  view.serviceType = "_quandrel-view._tcp";
  lane_ = a_->makeLane(view);
  lane_->updateTrust({trusted(*raw_->identity)});
  lane_->start();
  pump();
  stream_ = dialRaw(*raw_, net::Endpoint{address(1), 42474});
  const Uuid peer = raw_->identity->id();

  lane_->sendApplicationInput(motion(1, lease_), peer);  // before the hello
  pump();
  write(frame(WireMessage("hello", epoch_)));
  reader_.read(*laneEnd());
  laneEpoch_ = *reader_.json.at(0).epoch;
  WireMessage unnumbered = motion(1, lease_);
  unnumbered.sequence.reset();
  lane_->sendApplicationInput(unnumbered, peer);
  lane_->sendApplicationInput(motion(0, lease_), peer);
  WireMessage unencodable = motion(2, lease_);
  unencodable.kind = "note";
  lane_->sendApplicationInput(unencodable, peer);
  pump();
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());
  EXPECT_FALSE(laneClosed());

  WireMessage numbered = motion(7, lease_);
  numbered.epoch = Uuid::random();  // replaced by the channel's
  lane_->sendApplicationInput(numbered, peer);
  pump();
  auto packets = reader_.read(*laneEnd());
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].delivery, 7u);
  EXPECT_EQ(packets[0].epoch, laneEpoch_);
  EXPECT_EQ(packets[0].message->epoch, laneEpoch_);
  advance(1.0);  // never resent
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());

  // A network error closes the channel.
  laneEnd()->holdSends(true);
  lane_->sendApplicationInput(motion(8, lease_), peer);
  pump();
  laneEnd()->completeHeldSends(NetworkError::posix(EPIPE));
  pump();
  EXPECT_TRUE(laneClosed());
}

TEST_F(InputPeerTest, ApplicationInputRefusedByTheBinaryBoundClosesTheViewChannel) {
  PeerTransport::Options view = fileLane(42474);
  view.kind = LaneKind::view;
  lane_ = a_->makeLane(view);
  lane_->updateTrust({trusted(*raw_->identity)});
  lane_->start();
  pump();
  stream_ = dialRaw(*raw_, net::Endpoint{address(1), 42474});
  write(frame(WireMessage("hello", epoch_)));
  const Uuid peer = raw_->identity->id();
  laneEnd()->holdSends(true);
  Bytes frameRecord(BinaryVideo::magic.begin(), BinaryVideo::magic.end());
  frameRecord.resize(static_cast<std::size_t>(PeerTransport::kVideoFrameLimit), 0);
  lane_->sendBinary(frameRecord, peer, [](bool) {});
  pump();
  // Input records pass beside the largest frame up to 262144 more bytes.
  for (std::uint64_t n = 1; n <= 6000 && !laneClosed(); ++n) {
    lane_->sendApplicationInput(heartbeat(n, lease_), peer);
    if (n % 100 == 0) pump();
  }
  pump();
  EXPECT_TRUE(laneClosed());
}

TEST_F(InputPeerTest, ApplicationInputOnAnyOtherLaneDoesNothing) {
  open(false);
  lane_->sendApplicationInput(heartbeat(1, lease_), raw_->identity->id());
  pump();
  EXPECT_TRUE(reader_.read(*laneEnd()).empty());
  EXPECT_EQ(reader_.json.size(), 1u);  // only the hello
}

}  // namespace
}  // namespace quandrel::testing
