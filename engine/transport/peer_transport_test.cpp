#include "engine/transport/peer_transport.h"

#include <gtest/gtest.h>

#include <deque>

#include "engine/transport/peer_transport_test_fixture.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/binary_video.h"
#include "engine/wire/video_datagram.h"

namespace quandrel::testing {
namespace {

using Phase = ConnectionState::Phase;

class PeerTransportMessagingTest : public LaneTest {
protected:
  // Two devices with file lanes that trust each other; B dials A.
  void connectPair(PeerTransport::Options options = fileLane()) {
    a_ = &addDevice(0, 1);
    b_ = &addDevice(1, 2);
    laneA_ = a_->makeLane(options);
    laneB_ = b_->makeLane(options);
    laneA_->updateTrust({trusted(*b_->identity)});
    laneB_->updateTrust({trusted(*a_->identity)});
    laneA_->start();
    laneB_->start();
    pump();
    laneB_->connect(trusted(*a_->identity), net::Endpoint{address(1), options.listenPort});
    pump();
  }

  Device* a_ = nullptr;
  Device* b_ = nullptr;
  std::shared_ptr<PeerTransport> laneA_;
  std::shared_ptr<PeerTransport> laneB_;
};

TEST_F(PeerTransportMessagingTest, HelloExchangeReportsReadyWithThePeersEpochOnBothSides) {
  connectPair();
  ASSERT_EQ(a_->events.ready.size(), 1u);
  ASSERT_EQ(b_->events.ready.size(), 1u);
  EXPECT_EQ(a_->events.ready[0].first, b_->identity->id());
  EXPECT_EQ(b_->events.ready[0].first, a_->identity->id());

  // Each side reports the epoch the other announced in its hello.
  auto client = b_->network.outgoing().at(0);
  auto helloFromB = sentMessages(*client).at(0);
  auto helloFromA = sentMessages(*client->peer()).at(0);
  EXPECT_EQ(helloFromA.kind, "hello");
  EXPECT_EQ(a_->events.ready[0].second, *helloFromB.epoch);
  EXPECT_EQ(b_->events.ready[0].second, *helloFromA.epoch);
  EXPECT_NE(helloFromA.epoch, helloFromB.epoch);
  // A file lane announces no capabilities and no installed version.
  EXPECT_FALSE(helloFromA.inputVersion);
  EXPECT_FALSE(helloFromA.installedBuild);
  EXPECT_EQ(a_->events.keyboard, (std::vector<std::pair<Uuid, bool>>{{b_->identity->id(), false}}));

  EXPECT_EQ(a_->events.statuses.at(0), LaneStatus::listening);
  EXPECT_EQ(a_->events.listening, std::vector<std::uint16_t>{42472});
  auto codes = a_->codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::transportReady), codes.end());
}

TEST_F(PeerTransportMessagingTest, ControlLaneHelloCarriesVersionAndCapabilities) {
  connectPair(controlLane());
  // The control lane passes the connection on to its input lane first.
  auto outgoing = b_->network.outgoing();
  ASSERT_EQ(outgoing.size(), 2u);
  EXPECT_EQ(outgoing[0]->transport(), net::Transport::datagram);
  EXPECT_EQ(outgoing[0]->remoteEndpoint(), (net::Endpoint{address(1), 42476}));
  auto client = outgoing[1];
  auto hello = sentMessages(*client->peer()).at(0);
  EXPECT_EQ(hello.version, 1);
  EXPECT_EQ(hello.installedBuild, "140");
  EXPECT_EQ(hello.installedVersion, "1.4.0");
  EXPECT_EQ(hello.inputVersion, 1);
  EXPECT_EQ(hello.keyboardLayoutVersion, 1);
  EXPECT_EQ(hello.pointerDeltaVersion, 1);

  ASSERT_EQ(b_->events.versions.size(), 1u);
  EXPECT_EQ(b_->events.versions[0].second.build(), "140");
  EXPECT_EQ(b_->events.keyboard.at(0).second, true);
  // The input lanes said hello too; their readiness goes to the control lane, not to the owner.
  EXPECT_EQ(b_->events.ready.size(), 1u);
  // The control lane made its nested input lane on port 42476.
  ASSERT_TRUE(laneA_->inputLane());
  EXPECT_EQ(laneA_->inputLane()->options().serviceType, PeerTransport::kInputServiceType);
  // It runs on the control lane's queue: only the control lane made one.
  EXPECT_EQ(a_->labels, (std::vector<std::string>{"com.brightwerks.Quandrel.peer-transport.42470"}));
}

TEST_F(PeerTransportMessagingTest, JsonMessagesTravelBothWaysStampedWithTheSendersEpoch) {
  connectPair();
  std::vector<bool> results;
  WireMessage ping("ping");
  laneA_->send(ping, b_->identity->id(), [&](bool sent) { results.push_back(sent); });
  laneB_->send(WireMessage("pong"), a_->identity->id(), [&](bool sent) { results.push_back(sent); });
  pump();
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  ASSERT_EQ(b_->events.messages.size(), 1u);
  ASSERT_EQ(a_->events.messages.size(), 1u);
  EXPECT_EQ(b_->events.messages[0].second.kind, "ping");
  EXPECT_EQ(a_->events.messages[0].second.kind, "pong");
  EXPECT_EQ(b_->events.messages[0].second.epoch, b_->events.ready[0].second);

  // A realtime handler that takes the message keeps it off the main queue.
  laneB_->onRealtimeMessage = [](const Uuid&, const WireMessage& message) { return message.kind == "ping"; };
  laneA_->send(ping, b_->identity->id());
  laneA_->send(WireMessage("other"), b_->identity->id());
  pump();
  ASSERT_EQ(b_->events.messages.size(), 2u);
  EXPECT_EQ(b_->events.messages[1].second.kind, "other");
}

TEST_F(PeerTransportMessagingTest, SendWithoutReadyChannelOrFalseConditionCompletesFalse) {
  connectPair();
  std::vector<bool> results;
  auto record = [&](bool sent) { results.push_back(sent); };
  laneA_->send(WireMessage("ping"), Uuid::random(), record);
  laneA_->send(WireMessage("ping"), b_->identity->id(), [] { return false; }, record);
  laneA_->sendBinary(Bytes{1, 2, 3}, b_->identity->id(), record);  // a file lane sends no binary records
  pump();
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(b_->events.messages.empty());
}

TEST_F(PeerTransportMessagingTest, OutgoingMessagesLoseFieldsThePeerDidNotAnnounce) {
  connectPair();  // file lanes announce no keyboard layout or pointer delta version
  WireMessage message("controlInput");
  message.keyboardLayoutID = "com.apple.keylayout.US";
  InputPacket input{};
  input.type = 5;
  input.pointerDeltaX = 1.5;
  input.pointerDeltaY = -2;
  message.input = input;
  laneA_->send(message, b_->identity->id());
  pump();
  ASSERT_EQ(b_->events.messages.size(), 1u);
  const auto& got = b_->events.messages[0].second;
  EXPECT_FALSE(got.keyboardLayoutID);
  ASSERT_TRUE(got.input);
  EXPECT_FALSE(got.input->pointerDeltaX);
  EXPECT_FALSE(got.input->pointerDeltaY);
}

TEST_F(PeerTransportMessagingTest, ControlLaneCarriesInputKindsAndKeepsAnnouncedFields) {
  connectPair(controlLane());
  WireMessage message("controlInput");
  message.lease = Uuid::random();
  message.sequence = 7;
  message.keyboardLayoutID = "com.apple.keylayout.US";
  InputPacket input{};
  input.type = 5;
  input.pointerDeltaX = 1.5;
  input.pointerDeltaY = -2;
  message.input = input;
  std::vector<bool> results;
  laneA_->send(message, b_->identity->id(), [&](bool sent) { results.push_back(sent); });
  pump();
  EXPECT_EQ(results, std::vector<bool>{true});
  ASSERT_EQ(b_->events.messages.size(), 1u);
  const auto& got = b_->events.messages[0].second;
  EXPECT_EQ(got.kind, "controlInput");
  EXPECT_EQ(got.sequence, 7u);
  EXPECT_EQ(got.keyboardLayoutID, "com.apple.keylayout.US");
  EXPECT_EQ(got.input->pointerDeltaX, 1.5);
}

// A lane accepting a bare connection whose payloads the test writes by hand.
class PeerTransportReceiveTest : public LaneTest {
protected:
  void SetUp() override {
    a_ = &addDevice(0, 1);
    raw_ = &addDevice(1, 2);
  }

  void openLane(PeerTransport::Options options) {
    options_ = options;
    lane_ = a_->makeLane(options);
    lane_->updateTrust({trusted(*raw_->identity)});
    lane_->start();
    pump();
    client_ = dialRaw(*raw_, net::Endpoint{address(1), options.listenPort},
                      carriesDatagrams(options.kind) ? net::Transport::datagram : net::Transport::stream);
    ASSERT_EQ(client_->state().phase, Phase::ready);
  }

  void write(Bytes bytes) {
    client_->send(std::move(bytes), [](std::optional<NetworkError>) {});
    pump();
  }

  void sayHello() { write(frame(WireMessage("hello", Uuid::random()))); }

  // A view lane, reached by the raw client, which has said hello.
  void openViewLaneAndSayHello() {
    PeerTransport::Options view = fileLane(42474);
    view.kind = LaneKind::view;
    ASSERT_NO_FATAL_FAILURE(openLane(view));
    sayHello();
  }

  bool laneClosed() { return client_->peer() == nullptr || client_->peer()->state().phase == Phase::cancelled; }

  Device* a_ = nullptr;
  Device* raw_ = nullptr;
  PeerTransport::Options options_;
  std::shared_ptr<PeerTransport> lane_;
  std::shared_ptr<net::FakeConnection> client_;
};

TEST_F(PeerTransportReceiveTest, AnythingButAHelloFirstClosesTheChannel) {
  struct Case {
    const char* name;
    Bytes payload;
  };
  WireMessage wrongVersion("hello", Uuid::random());
  wrongVersion.version = 2;
  Bytes input(BinaryInput::magic.begin(), BinaryInput::magic.end());
  input.resize(60, 0);
  const std::vector<Case> cases = {
      {"other kind first", WireMessage("ping", Uuid::random()).encodeJson()},
      {"hello without epoch", WireMessage("hello").encodeJson()},
      {"hello of version 2", wrongVersion.encodeJson()},
      {"binary input before hello", input},
      {"not JSON", Bytes{'{', 'x'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    SetUp();
    openLane(controlLane());
    write(FrameDecoder::encode(c.payload, 1 << 20));
    EXPECT_TRUE(laneClosed());
    EXPECT_TRUE(a_->events.ready.empty());
    EXPECT_EQ(a_->events.closed, std::vector<Uuid>{raw_->identity->id()});
    auto codes = a_->codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::receiveMalformed), codes.end());
    lane_.reset();
  }
}

TEST_F(PeerTransportReceiveTest, AfterTheHelloBadPayloadsCloseTheStream) {
  struct Case {
    const char* name;
    Bytes bytes;  // as written to the stream
  };
  WireMessage versionTwo("ping");
  versionTwo.version = 2;
  const std::vector<Case> cases = {
      {"second hello", frame(WireMessage("hello", Uuid::random()))},
      {"version 2", frame(versionTwo)},
      {"zero length frame", Bytes{0, 0, 0, 0}},
      {"frame above the limit", Bytes{0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    SetUp();
    openLane(fileLane());
    sayHello();
    ASSERT_EQ(a_->events.ready.size(), 1u);
    write(c.bytes);
    EXPECT_TRUE(laneClosed());
    auto codes = a_->codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::receiveMalformed), codes.end());
    lane_.reset();
  }
}

TEST_F(PeerTransportReceiveTest, StreamEndClosesWithReceiveEnded) {
  openLane(fileLane());
  sayHello();
  client_->cancel();
  pump();
  EXPECT_TRUE(laneClosed());
  auto codes = a_->codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::receiveEnded), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::transportClosed), codes.end());
}

// A JSON payload of exactly `size` bytes.
Bytes jsonOfSize(std::size_t size) {
  WireMessage message("note");
  message.workspaceName = "";
  std::size_t base = message.encodeJson().size();
  message.workspaceName = std::string(size - base, 'x');
  Bytes bytes = message.encodeJson();
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

TEST_F(PeerTransportReceiveTest, ViewLaneAcceptsJsonUpTo65536BytesDespiteItsLargerFrameLimit) {
  openViewLaneAndSayHello();
  write(FrameDecoder::encode(jsonOfSize(65536), PeerTransport::kVideoFrameLimit));
  EXPECT_FALSE(laneClosed());
  EXPECT_EQ(a_->events.messages.size(), 1u);
  write(FrameDecoder::encode(jsonOfSize(65537), PeerTransport::kVideoFrameLimit));
  EXPECT_TRUE(laneClosed());
}

TEST_F(PeerTransportReceiveTest, BinaryRecordsAreDispatchedByMagicOnBinaryLanes) {
  openViewLaneAndSayHello();
  // Filled, then stamped: growing a 4-byte vector here trips a false bounds
  // warning of g++ 12 at -O3.
  Bytes video(100, 7);
  std::copy(BinaryVideo::magic.begin(), BinaryVideo::magic.end(), video.begin());
  write(FrameDecoder::encode(video, PeerTransport::kVideoFrameLimit));
  ASSERT_EQ(a_->events.binary.size(), 1u);
  EXPECT_EQ(a_->events.binary[0].second, video);
  // A "QDD1" datagram record is not a stream record: it reads as JSON and fails.
  Bytes datagram(VideoDatagram::magic.begin(), VideoDatagram::magic.end());
  datagram.resize(20, 1);
  write(FrameDecoder::encode(datagram, PeerTransport::kVideoFrameLimit));
  EXPECT_TRUE(laneClosed());
}

// A long record written in pieces arrives whole, and the record behind it
// in the same write too; a stream that ends inside a long record delivers
// nothing of it and closes the channel with receiveEnded.
TEST_F(PeerTransportReceiveTest, ALongRecordArrivesWholeFromPiecesOrNotAtAll) {
  openViewLaneAndSayHello();
  Bytes video(BinaryVideo::magic.begin(), BinaryVideo::magic.end());
  video.resize(200000);
  for (std::size_t i = 4; i < video.size(); ++i) video[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  Bytes shortVideo(BinaryVideo::magic.begin(), BinaryVideo::magic.end());
  shortVideo.resize(60, 3);
  const Bytes framed = FrameDecoder::encode(video, PeerTransport::kVideoFrameLimit);
  Bytes rest(framed.begin() + 70001, framed.end());
  const Bytes next = FrameDecoder::encode(shortVideo, PeerTransport::kVideoFrameLimit);
  rest.insert(rest.end(), next.begin(), next.end());
  write(Bytes(framed.begin(), framed.begin() + 70001));
  EXPECT_TRUE(a_->events.binary.empty());
  write(rest);
  ASSERT_EQ(a_->events.binary.size(), 2u);
  EXPECT_TRUE(a_->events.binary[0].second == video);
  EXPECT_EQ(a_->events.binary[1].second, shortVideo);

  write(Bytes(framed.begin(), framed.begin() + 100000));
  client_->cancel();
  pump();
  EXPECT_EQ(a_->events.binary.size(), 2u);
  EXPECT_TRUE(laneClosed());
  auto codes = a_->codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), DiagnosticCode::receiveEnded), codes.end());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), DiagnosticCode::receiveMalformed), codes.end());
}

TEST_F(PeerTransportReceiveTest, DatagramLaneResendsItsHelloUntilThePeersArrives) {
  PeerTransport::Options video = fileLane(42475);
  video.kind = LaneKind::video;
  openLane(video);
  auto server = client_->peer();
  EXPECT_EQ(server->sent().size(), 1u);
  advance(0.65);
  EXPECT_EQ(server->sent().size(), 4u);  // resends at 0.2, 0.4 and 0.6 s
  // A resend is a plain hello; the first one is the same on this lane.
  EXPECT_EQ(WireMessage::decodeJson(server->sent().back()).kind, "hello");
  const Uuid peerEpoch = Uuid::random();
  write(WireMessage("hello", peerEpoch).encodeJson());
  EXPECT_EQ(a_->events.ready.size(), 1u);
  advance(3);
  EXPECT_EQ(server->sent().size(), 4u);
  // A repeated hello is not delivered again; one from another epoch is
  // ignored, while the peer repeating its own shows that our hello was lost,
  // so it is answered, with a hello marked as an answer. A "QDD1" datagram
  // still passes.
  write(WireMessage("hello", Uuid::random()).encodeJson());
  EXPECT_EQ(server->sent().size(), 4u);
  write(WireMessage("hello", peerEpoch).encodeJson());
  ASSERT_EQ(server->sent().size(), 5u);
  const WireMessage answer = WireMessage::decodeJson(server->sent().back());
  EXPECT_EQ(answer.kind, "hello");
  EXPECT_EQ(answer.helloAnswer, true);
  EXPECT_EQ(a_->events.ready.size(), 1u);
  Bytes datagram(VideoDatagram::magic.begin(), VideoDatagram::magic.end());
  datagram.resize(30, 2);
  write(datagram);
  EXPECT_FALSE(laneClosed());
  EXPECT_EQ(a_->events.binary.size(), 1u);
}

// The peer's repeated hellos are answered at most once per resend interval
// and twelve times in all, whatever the peer does: a peer that answers
// every hello (as earlier versions do), or keeps repeating, cannot draw an
// endless exchange. An answer is never answered.
TEST_F(PeerTransportReceiveTest, RepeatedHellosAreAnsweredSpacedAndBoundedAndAnswersNever) {
  PeerTransport::Options input;
  input.listenPort = 42476;
  input.kind = LaneKind::input;
  openLane(input);
  auto server = client_->peer();
  const Uuid peerEpoch = Uuid::random();
  write(WireMessage("hello", peerEpoch).encodeJson());
  ASSERT_EQ(a_->events.ready.size(), 1u);
  advance(1);
  const std::size_t before = server->sent().size();
  auto answers = [&] { return server->sent().size() - before; };

  WireMessage marked("hello", peerEpoch);
  marked.helloAnswer = true;
  for (int i = 0; i < 5; ++i) write(marked.encodeJson());
  EXPECT_EQ(answers(), 0u) << "an answer is never answered";

  // Ten repeats 0.07 s apart: one answer per 0.2 s (at 0, 0.21, 0.42, 0.63 s).
  for (int i = 0; i < 10; ++i) {
    write(WireMessage("hello", peerEpoch).encodeJson());
    advance(0.07, 0.07);
  }
  EXPECT_EQ(answers(), 4u);
  // Repeats far apart: answered until twelve answers in all.
  for (int i = 0; i < 30; ++i) {
    write(WireMessage("hello", peerEpoch).encodeJson());
    advance(0.3, 0.3);
  }
  EXPECT_EQ(answers(), static_cast<std::size_t>(PeerTransport::kHelloAnswers));
  EXPECT_FALSE(laneClosed());
}

TEST_F(PeerTransportReceiveTest, DatagramHelloResendsStopAfterTwelve) {
  PeerTransport::Options input;
  input.listenPort = 42476;
  input.kind = LaneKind::input;
  openLane(input);
  advance(5);
  EXPECT_EQ(client_->peer()->sent().size(), 13u);
  // No hello within 8 s closes the channel.
  advance(3.5);
  EXPECT_TRUE(laneClosed());
}

TEST_F(PeerTransportReceiveTest, NoHelloWithinEightSecondsClosesTheChannel) {
  openLane(fileLane());
  advance(7.9, 0.1);
  EXPECT_FALSE(laneClosed());
  advance(0.2);
  EXPECT_TRUE(laneClosed());
  EXPECT_EQ(a_->events.closed.size(), 1u);
}

TEST_F(PeerTransportReceiveTest, WrongNegotiatedVersionClosesWithoutHello) {
  a_->network.negotiateVersion(0x0303);
  openLane(fileLane());
  EXPECT_TRUE(laneClosed());
  EXPECT_TRUE(client_->peer()->sent().empty());
}

// --- send bounds ---

TEST_F(PeerTransportReceiveTest, JsonSendBeyondTheInFlightBoundFailsAndClosesTheChannel) {
  openLane(fileLane());
  sayHello();
  client_->peer()->holdSends(true);
  std::vector<bool> results;
  WireMessage big("note");
  big.workspaceName = std::string(60000, 'x');
  for (int i = 0; i < 5; ++i) {
    lane_->send(big, raw_->identity->id(), [&](bool sent) { results.push_back(sent); });
  }
  pump();
  // Four messages of about 60 KB fit in 262144 bytes; the fifth is refused
  // at once and closes the channel, which fails the four still in flight.
  EXPECT_EQ(results, std::vector<bool>(5, false));
  EXPECT_TRUE(laneClosed());
  EXPECT_EQ(client_->peer()->sent().size(), 5u);  // the hello and four messages
}

TEST_F(PeerTransportReceiveTest, ViewLaneBinaryBoundsLetInputPassBesideOneLargestFrame) {
  openViewLaneAndSayHello();
  auto server = client_->peer();
  server->holdSends(true);
  const Uuid peer = raw_->identity->id();
  std::vector<bool> results;
  auto record = [&](bool sent) { results.push_back(sent); };

  Bytes largest(BinaryVideo::magic.begin(), BinaryVideo::magic.end());
  largest.resize(PeerTransport::kVideoFrameLimit, 0);
  Bytes tooLarge = largest;
  tooLarge.push_back(0);
  Bytes input(BinaryInput::magic.begin(), BinaryInput::magic.end());
  input.resize(200, 0);

  lane_->sendBinary(tooLarge, peer, record);  // above 8000086: refused
  lane_->sendBinary(input, peer, record);     // in flight: 204
  lane_->sendBinary(largest, peer, record);   // refused while anything is in flight
  pump();
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  server->completeHeldSends();
  pump();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  results.clear();
  lane_->sendBinary(largest, peer, record);  // nothing in flight: accepted
  lane_->sendBinary(input, peer, record);    // input beside it
  WireMessage note("note");
  lane_->send(note, peer, record);  // JSON beside it, within 8262234
  lane_->sendBinary(largest, peer, record);  // a second largest frame is refused
  pump();
  EXPECT_FALSE(laneClosed());
  server->completeHeldSends();
  pump();
  EXPECT_EQ(results, (std::vector<bool>{false, true, true, true}));

  // Read back as one stream, everything sent forms whole frames in order: the
  // hello, then the records, the largest one right behind its length prefix.
  FrameDecoder decoder(PeerTransport::kVideoFrameLimit);
  std::vector<Bytes> frames;
  for (const auto& bytes : server->sent()) {
    for (auto& frame : decoder.append(bytes)) frames.push_back(std::move(frame));
  }
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(WireMessage::decodeJson(frames[0]).kind, "hello");
  EXPECT_EQ(frames[1], input);
  EXPECT_EQ(frames[2], largest);
  EXPECT_EQ(frames[3], input);
  EXPECT_EQ(WireMessage::decodeJson(frames[4]).kind, "note");
}

// --- hellos crossing on a slow link ---

// A device's network whose outgoing datagram connections are slow one way:
// what they send reaches the other end `latency` seconds late (the fake
// network holds it back; `carry` hands it over). Everything else travels at
// once.
class SlowOutgoingDatagrams final : public net::Network {
public:
  SlowOutgoingDatagrams(net::Network& inner, double latency) : inner_(inner), latency_(latency) {}

  std::shared_ptr<net::Connection> connect(const net::Endpoint& to, const net::SecurityParameters& parameters,
                                           SerialQueue& queue) override {
    auto connection = inner_.connect(to, parameters, queue);
    if (parameters.transport == net::Transport::datagram) {
      auto fake = std::static_pointer_cast<net::FakeConnection>(connection);
      fake->dropSends(true);
      links_.push_back(Link{.slow = fake});
    }
    return connection;
  }
  std::expected<std::shared_ptr<net::Listener>, NetworkError> listen(std::uint16_t port,
                                                                     const net::SecurityParameters& parameters,
                                                                     bool loopbackOnly, SerialQueue& queue) override {
    return inner_.listen(port, parameters, loopbackOnly, queue);
  }

  // Hands over every datagram due by `now`.
  void carry(double now) {
    for (auto& link : links_) {
      if (auto other = link.slow->peer()) link.other = other;
      const auto& sent = link.slow->sent();
      for (; link.taken < sent.size(); ++link.taken) link.inFlight.emplace_back(now + latency_, sent[link.taken]);
      while (!link.inFlight.empty() && link.inFlight.front().first <= now + 1e-9) {
        if (auto other = link.slow->peer()) other->deliver(link.inFlight.front().second);
        link.inFlight.pop_front();
      }
    }
  }

  // Datagrams sent so far, both ways, on every slow connection.
  std::size_t datagrams() const {
    std::size_t count = 0;
    for (const auto& link : links_) count += link.slow->sent().size() + (link.other ? link.other->sent().size() : 0);
    return count;
  }

private:
  struct Link {
    std::shared_ptr<net::FakeConnection> slow;
    std::shared_ptr<net::FakeConnection> other;
    std::size_t taken = 0;
    std::deque<std::pair<double, Bytes>> inFlight;
  };
  net::Network& inner_;
  double latency_;
  std::vector<Link> links_;
};

class PeerTransportSlowLinkTest : public LaneTest {
protected:
  // Moves the clock in steps of 0.01 s, carrying the slow datagrams.
  void run(SlowOutgoingDatagrams& slow, double seconds) {
    for (double done = 0; done + 1e-9 < seconds; done += 0.01) {
      slow.carry(clock_.now());
      pump();
      clock_.advance(0.01);
    }
    slow.carry(clock_.now());
    pump();
  }
};

// B's datagrams reach A 0.3 s late on both datagram lanes, the input lane
// and the video lane: each side's hello repeat is still on its way, or
// already answered, when the other's hello has arrived. Once both channels
// are up nothing more is sent on either lane, however long it runs.
TEST_F(PeerTransportSlowLinkTest, HellosCrossingOnASlowLinkDieOutOnBothDatagramLanes) {
  Device& a = addDevice(0, 1);
  Device& b = addDevice(1, 2);
  SlowOutgoingDatagrams slow(b.network, 0.3);
  b.networkOverride = &slow;
  PeerTransport::Options video = fileLane(42475);
  video.kind = LaneKind::video;
  video.serviceType = "_quandrel-video._udp";
  std::vector<std::shared_ptr<PeerTransport>> lanes{a.makeLane(controlLane()), a.makeLane(video),
                                                    b.makeLane(controlLane()), b.makeLane(video)};
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    lanes[i]->updateTrust({trusted(i < 2 ? *b.identity : *a.identity)});
    lanes[i]->start();
  }
  pump();
  // The control lane passes the connection on to its input lane.
  lanes[2]->connect(trusted(*a.identity), net::Endpoint{address(1), 42470});
  lanes[3]->connect(trusted(*a.identity), net::Endpoint{address(1), 42475});
  run(slow, 3);
  ASSERT_EQ(b.network.outgoing().size(), 3u);
  ASSERT_EQ(a.events.ready.size(), 2u) << "the control and the video lane";
  ASSERT_EQ(b.events.ready.size(), 2u);
  const auto accepted = a.network.connections();
  EXPECT_EQ(std::count_if(accepted.begin(), accepted.end(),
                          [](const auto& c) {
                            return c->transport() == net::Transport::datagram && !c->isOutgoing() &&
                                   c->state().phase == Phase::ready;
                          }),
            2)
      << "the input and the video lane's datagram channels are up";
  const std::size_t settled = slow.datagrams();
  EXPECT_GE(settled, 4u) << "hellos went both ways on both lanes";

  run(slow, 10);
  EXPECT_EQ(slow.datagrams() - settled, 0u) << "hellos kept answering each other";
  EXPECT_TRUE(a.events.closed.empty());
  EXPECT_TRUE(b.events.closed.empty());
}

}  // namespace
}  // namespace quandrel::testing
