// Two lanes over the real TLS 1.3 / DTLS 1.2 network on 127.0.0.1, each on its
// own serial queue with real timers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/transport/net/tls_network.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/binary_video.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using testing::makeScratchIdentity;

struct Side {
  std::shared_ptr<const DeviceIdentity> identity = makeScratchIdentity();
  std::shared_ptr<PeerTransport> lane;
  std::vector<std::uint16_t> listening;
  std::vector<Uuid> ready;
  std::vector<WireMessage> messages;
  std::vector<Bytes> binary;  // filled on the lane queue
  std::mutex binaryMutex;
};

class PeerTransportIntegrationTest : public ::testing::TestWithParam<bool> {
protected:
  PeerTransport::Services services() {
    return PeerTransport::Services{
        .network = network_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
        .pathObserver = *pathObserver_,
    };
  }

  void open(Side& side, bool datagrams) {
    open(side, datagrams ? LaneKind::video : LaneKind::messages,
         datagrams ? "_quandrel-video._udp" : "_quandrel-file._tcp");
  }

  void open(Side& side, LaneKind kind, const char* serviceType) {
    PeerTransport::Options options;
    options.loopbackOnly = true;
    options.listenPort = 0;
    options.serviceType = serviceType;
    options.kind = kind;
    side.lane = PeerTransport::make(side.identity, options, services());
    side.lane->onListening = [&side](std::uint16_t port) { side.listening.push_back(port); };
    side.lane->onReady = [&side](const Uuid& peer, const Uuid&) { side.ready.push_back(peer); };
    side.lane->onMessage = [&side](const Uuid&, const WireMessage& message) { side.messages.push_back(message); };
    side.lane->onBinary = [&side](const Uuid&, const Bytes& record) {
      std::lock_guard lock(side.binaryMutex);
      side.binary.push_back(record);
    };
  }

  // a and b trust each other, listen, and b connects to a until both are ready.
  void trustStartAndConnect() {
    a_.lane->updateTrust({testing::trustedPeer(*b_.identity)});
    b_.lane->updateTrust({testing::trustedPeer(*a_.identity)});
    a_.lane->start();
    b_.lane->start();
    ASSERT_TRUE(waitFor([&] { return !a_.listening.empty() && !b_.listening.empty(); }));
    b_.lane->connect(testing::trustedPeer(*a_.identity), net::Endpoint::loopback(a_.listening[0]));
    ASSERT_TRUE(waitFor([&] { return !a_.ready.empty() && !b_.ready.empty(); }));
  }

  // Drains the main queue until `done` holds or 10 s pass.
  template <typename Predicate>
  bool waitFor(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main_.waitAndDrain(0.05);
    }
    return true;
  }

  template <typename Predicate>
  bool waitForOn(DrainableMainQueue& queue, Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue.waitAndDrain(0.05);
    }
    return true;
  }

  // Drains `other` and the fixture's main queue until `done` holds or 10 s pass.
  template <typename Predicate>
  bool waitForBoth(DrainableMainQueue& other, Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      other.waitAndDrain(0.02);
      main_.drain();
    }
    return true;
  }

  void TearDown() override {
    int stopped = 0;
    for (auto* side : {&a_, &b_}) {
      if (side->lane) side->lane->stop([&] { ++stopped; });
    }
    int expected = (a_.lane ? 1 : 0) + (b_.lane ? 1 : 0);
    waitFor([&] { return stopped == expected; });
    main_.drain();
    a_.lane.reset();
    b_.lane.reset();
    main_.drain();
  }

  // Lives past every lane.
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  Side a_;
  Side b_;
};

TEST_P(PeerTransportIntegrationTest, TwoLanesConnectExchangeHellosAndJsonBothWays) {
  const bool datagrams = GetParam();
  open(a_, datagrams);
  open(b_, datagrams);
  ASSERT_NO_FATAL_FAILURE(trustStartAndConnect());
  EXPECT_EQ(a_.ready[0], b_.identity->id());
  EXPECT_EQ(b_.ready[0], a_.identity->id());

  std::atomic<int> sent{0};
  a_.lane->send(WireMessage("ping"), b_.identity->id(), [&](bool ok) { sent += ok ? 1 : 100; });
  b_.lane->send(WireMessage("pong"), a_.identity->id(), [&](bool ok) { sent += ok ? 1 : 100; });
  ASSERT_TRUE(waitFor([&] { return !a_.messages.empty() && !b_.messages.empty(); }));
  EXPECT_EQ(b_.messages[0].kind, "ping");
  EXPECT_EQ(a_.messages[0].kind, "pong");
  EXPECT_TRUE(waitFor([&] { return sent.load() == 2; }));

  if (datagrams) {
    Bytes datagram{'Q', 'D', 'D', '1'};
    datagram.resize(1000, 9);
    a_.lane->sendBinary(datagram, b_.identity->id(), [](bool) {});
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard lock(b_.binaryMutex);
      return !b_.binary.empty();
    }));
  }
}

// Letting go of a lane, without stopping it, in the middle of traffic: once
// the handle is gone nothing of the lane runs any more, so the main queue it
// was given can go at once, and every send it accepted has completed.
TEST_P(PeerTransportIntegrationTest, ReleasingALaneMidTrafficEndsItThereAndThen) {
  const bool datagrams = GetParam();
  auto ownMain = std::make_unique<DrainableMainQueue>();
  PeerTransport::Options options;
  options.loopbackOnly = true;
  options.serviceType = datagrams ? "_quandrel-video._udp" : "_quandrel-file._tcp";
  options.kind = datagrams ? LaneKind::video : LaneKind::messages;
  PeerTransport::Services services{
      .network = network_,
      .mainQueue = *ownMain,
      .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
      .pathObserver = *pathObserver_,
  };
  auto lane = PeerTransport::make(a_.identity, options, services);
  std::atomic<int> listeningPort{0};
  std::atomic<bool> ready{false};
  lane->onListening = [&](std::uint16_t port) { listeningPort = port; };
  lane->onReady = [&](const Uuid&, const Uuid&) { ready = true; };
  lane->onMessage = [&](const Uuid&, const WireMessage&) {};
  lane->updateTrust({testing::trustedPeer(*b_.identity)});
  lane->start();
  open(b_, datagrams);
  b_.lane->updateTrust({testing::trustedPeer(*a_.identity)});
  b_.lane->start();
  ASSERT_TRUE(waitForOn(*ownMain, [&] { return listeningPort.load() != 0; }));
  b_.lane->connect(testing::trustedPeer(*a_.identity),
                   net::Endpoint::loopback(static_cast<std::uint16_t>(listeningPort.load())));
  ASSERT_TRUE(waitForBoth(*ownMain, [&] { return ready.load() && !b_.ready.empty(); }));

  std::atomic<int> completions{0};
  constexpr int kSends = 300;
  for (int i = 0; i < kSends; ++i) {
    lane->send(WireMessage("ping"), b_.identity->id(), [&](bool) { ++completions; });
    b_.lane->send(WireMessage("pong"), a_.identity->id(), nullptr);
  }
  lane.reset();
  EXPECT_EQ(completions.load(), kSends);
  ownMain.reset();  // would be used after free if anything of the lane still ran
  main_.drain();
}

class PeerTransportViewLaneTest : public PeerTransportIntegrationTest {};

// Video records of every size cross a stream lane whole and in order, with
// JSON messages between them: short ones come with their length prefix in
// one read, long ones are collected across many records, up to the largest
// frame.
TEST_F(PeerTransportViewLaneTest, VideoRecordsOfEverySizeArriveWholeAndInOrder) {
  open(a_, LaneKind::view, "_quandrel-view._tcp");
  open(b_, LaneKind::view, "_quandrel-view._tcp");
  ASSERT_NO_FATAL_FAILURE(trustStartAndConnect());

  std::vector<Bytes> records;
  for (const std::size_t size : {std::size_t{54}, std::size_t{16380}, std::size_t{16385}, std::size_t{300001},
                                 std::size_t{1} << 20, (std::size_t{3} << 20) + 7, std::size_t{8000086}}) {
    Bytes record(size);
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<std::uint8_t>((i * 151 + size) ^ (i >> 11));
    std::copy(BinaryVideo::magic.begin(), BinaryVideo::magic.end(), record.begin());
    records.push_back(std::move(record));
  }
  // Completions run on the lane's queue.
  std::atomic<int> completed{0};
  std::atomic<int> failures{0};
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The largest frame is accepted only while nothing else is in flight.
    ASSERT_TRUE(waitFor([&] { return completed == int(2 * i); }));
    a_.lane->sendBinary(records[i], b_.identity->id(), [&](bool sent) {
      ++completed;
      failures += !sent;
    });
    WireMessage tick("tick");
    tick.sequence = i;
    a_.lane->send(std::move(tick), b_.identity->id(), [&](bool sent) {
      ++completed;
      failures += !sent;
    });
  }
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(b_.binaryMutex);
    return b_.binary.size() == records.size() && b_.messages.size() == records.size();
  }));
  EXPECT_TRUE(waitFor([&] { return completed == int(2 * records.size()); }));
  EXPECT_EQ(failures.load(), 0);
  std::lock_guard lock(b_.binaryMutex);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(b_.binary[i] == records[i]) << "record " << i << " of " << records[i].size() << " bytes";
    EXPECT_EQ(b_.messages[i].sequence, i);
  }
}

INSTANTIATE_TEST_SUITE_P(StreamAndDatagram, PeerTransportIntegrationTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dtls" : "Tls"; });

}  // namespace
}  // namespace quandrel
