// Two control lanes with binary input over the real network on 127.0.0.1:
// TLS 1.3 control streams and the nested DTLS 1.2 input lanes, each lane on
// its own serial queue with real timers, and datagram loss injected.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/transport/net/tls_network.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/records/native_input_codec.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using namespace std::chrono_literals;

using testing::makeScratchIdentity;

// What one side saw; the lane-queue callbacks fill it under the mutex.
struct InputSide {
  std::shared_ptr<const DeviceIdentity> identity = makeScratchIdentity();
  std::shared_ptr<PeerTransport> lane;
  std::uint16_t port = 0;
  std::uint16_t inputPort = 0;
  bool ready = false;
  std::mutex mutex;
  std::vector<std::uint64_t> received;  // sequences, in the order handed over
  std::vector<std::string> routes;
  int sent = 0;
  int failed = 0;
};

class PeerTransportInputIntegrationTest : public ::testing::Test {
protected:
  void open(InputSide& side) {
    PeerTransport::Options options;
    options.loopbackOnly = true;
    options.listenPort = 0;
    options.serviceType = "_quandrel._tcp";
    options.kind = LaneKind::control;
    options.inputPort = 0;  // the nested input lane takes any free UDP port
    side.lane = PeerTransport::make(side.identity, options,
                                    PeerTransport::Services{
                                        .network = network_,
                                        .mainQueue = main_,
                                        .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
                                        .pathObserver = *pathObserver_,
                                    });
    side.lane->onListening = [&side](std::uint16_t port) { side.port = port; };
    side.lane->inputLane()->onListening = [&side](std::uint16_t port) { side.inputPort = port; };
    side.lane->onReady = [&side](const Uuid&, const Uuid&) { side.ready = true; };
    side.lane->onInputRoute = [&side](const Uuid&, std::string_view route) {
      std::lock_guard lock(side.mutex);
      side.routes.emplace_back(route);
    };
    side.lane->onRealtimeMessage = [&side](const Uuid&, const WireMessage& message) {
      std::lock_guard lock(side.mutex);
      side.received.push_back(message.sequence.value_or(0));
      return true;
    };
    side.lane->onRealtimeMotionBatch = [&side](const Uuid&, const std::vector<WireMessage>& batch) {
      std::lock_guard lock(side.mutex);
      for (const auto& message : batch) side.received.push_back(message.sequence.value_or(0));
      return true;
    };
  }

  // Drains the main queue until `done` holds or `seconds` pass.
  template <typename Predicate>
  bool waitFor(Predicate done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main_.waitAndDrain(0.01);
    }
    return true;
  }

  std::size_t receivedCount(InputSide& side) {
    std::lock_guard lock(side.mutex);
    return side.received.size();
  }
  std::vector<std::string> routes(InputSide& side) {
    std::lock_guard lock(side.mutex);
    return side.routes;
  }

  // Connects B to A over both lanes; false when they never become ready.
  bool connect() {
    open(a_);
    open(b_);
    a_.lane->updateTrust({testing::trustedPeer(*b_.identity)});
    b_.lane->updateTrust({testing::trustedPeer(*a_.identity)});
    a_.lane->start();
    b_.lane->start();
    if (!waitFor([&] { return a_.port != 0 && a_.inputPort != 0 && b_.port != 0; })) return false;
    b_.lane->connect(testing::trustedPeer(*a_.identity), net::Endpoint::loopback(a_.port));
    b_.lane->inputLane()->connect(testing::trustedPeer(*a_.identity), net::Endpoint::loopback(a_.inputPort));
    return waitFor([&] { return a_.ready && b_.ready; });
  }

  // Sends the pointer move numbered `sequence` from B to A.
  void sendMove(std::uint64_t sequence) {
    InputPacket packet(NativeInputCodec::kMouseMoved);
    packet.x = static_cast<double>(sequence % 1000);
    packet.y = 300;
    b_.lane->send(WireMessage(WireCommand::controlInput, std::nullopt, sequence, packet, lease_), a_.identity->id(),
                  [this](bool ok) {
                    std::lock_guard lock(b_.mutex);
                    (ok ? b_.sent : b_.failed) += 1;
                  });
  }

  void TearDown() override {
    int stopped = 0;
    for (auto* side : {&a_, &b_}) {
      if (side->lane) side->lane->stop([&] { ++stopped; });
    }
    waitFor([&] { return stopped == (a_.lane ? 1 : 0) + (b_.lane ? 1 : 0); }, 10);
    a_.lane.reset();
    b_.lane.reset();
    main_.drain();
  }

  // Lives past every lane.
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  InputSide a_;
  InputSide b_;
  Uuid lease_ = Uuid::random();
};

// Phases: datagrams while the input lane keeps pace; a burst that leaves 64
// unacknowledged switches to the stream; after the 5 s pause with nothing
// pending, datagrams again. Throughout, 5% of all input-lane datagrams
// (messages and acknowledgements) are lost.
TEST_F(PeerTransportInputIntegrationTest, InputArrivesInOrderExactlyOnceOverLossyDatagramsWithFallBackAndResume) {
  ASSERT_TRUE(connect());

  // Until the input lane has said hello, input goes by the stream; paced
  // single moves until the first one goes by datagram.
  constexpr std::uint64_t kTotal = 2000;
  std::uint64_t next = 1;
  auto sendAndWait = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) sendMove(next++);
    return waitFor([&] { return receivedCount(a_) >= next - 1; });
  };
  auto seen = [&](const std::vector<std::string>& expected) {
    auto got = routes(b_);
    auto at = got.begin();
    for (const auto& route : expected) {
      at = std::find(at, got.end(), route);
      if (at == got.end()) return false;
      ++at;
    }
    return true;
  };
  const std::string udp(InputRoute::kRouteDatagram);
  const std::string tcp(InputRoute::kRouteStream);
  while (!seen({udp}) && next < 100) {
    ASSERT_TRUE(sendAndWait(1));
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(seen({udp})) << "the input lane never became the route";

  network_.setDatagramLossForTesting(0.05, 7);
  for (int i = 0; i < 300; ++i) {
    sendMove(next++);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(waitFor([&] { return receivedCount(a_) >= next - 1; }));

  ASSERT_TRUE(sendAndWait(500));
  EXPECT_TRUE(seen({udp, tcp}));

  // The rest, spread over 6.5 s so that the pause ends while input flows.
  const std::uint64_t rest = kTotal - (next - 1);
  const auto spacing = std::chrono::duration<double>(6.5 / static_cast<double>(rest));
  for (std::uint64_t i = 0; i < rest; ++i) {
    sendMove(next++);
    std::this_thread::sleep_for(spacing);
    main_.drain();
  }
  ASSERT_TRUE(waitFor([&] { return receivedCount(a_) >= kTotal; }));
  std::this_thread::sleep_for(200ms);  // time for a late duplicate to show

  std::vector<std::uint64_t> expected(kTotal);
  for (std::uint64_t i = 0; i < kTotal; ++i) expected[i] = i + 1;
  {
    std::lock_guard lock(a_.mutex);
    EXPECT_EQ(a_.received, expected);
  }
  {
    std::lock_guard lock(b_.mutex);
    EXPECT_EQ(b_.sent, static_cast<int>(kTotal));
    EXPECT_EQ(b_.failed, 0);
  }
  EXPECT_TRUE(seen({udp, tcp, udp})) << ::testing::PrintToString(routes(b_));
  EXPECT_GT(network_.datagramsDroppedForTesting(), 0u);
}

// A sender on a thread of its own, holding the lane the way the pointer
// controller does (weakly, locked for each send), sends on its own thread
// whenever B's lane is idle, while B's lane receives acknowledgements and
// runs its timers; meanwhile the lane is let go of. Every send completes
// exactly once, and nothing is used after the lane goes (ASan, TSan).
TEST_F(PeerTransportInputIntegrationTest, LettingGoOfTheLaneWhileAnotherThreadSendsCompletesEverySendOnce) {
  ASSERT_TRUE(connect());
  std::weak_ptr<PeerTransport> weak = b_.lane;
  std::atomic<int> issued{0};
  std::atomic<int> completed{0};
  std::atomic<int> sent{0};
  std::atomic<bool> stop{false};
  const Uuid peer = a_.identity->id();
  std::thread sender([&] {
    for (std::uint64_t sequence = 1; !stop; ++sequence) {
      auto lane = weak.lock();
      if (!lane) break;
      InputPacket packet(NativeInputCodec::kMouseMoved);
      packet.x = static_cast<double>(sequence % 1000);
      packet.y = 300;
      ++issued;
      lane->send(WireMessage(WireCommand::controlInput, std::nullopt, sequence, packet, lease_), peer, [&](bool ok) {
        ++completed;
        if (ok) ++sent;
      });
      lane.reset();
      std::this_thread::sleep_for(200us);
    }
  });
  // A send counts as sent once its delivery is confirmed, which may come
  // after A has it: letting go of the lane then fails the sends in between.
  ASSERT_TRUE(waitFor([&] { return receivedCount(a_) >= 200 && sent >= 200; }));
  b_.lane.reset();
  stop = true;
  sender.join();
  main_.drain();
  EXPECT_EQ(completed, issued);
  EXPECT_GE(sent, 200);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace quandrel
