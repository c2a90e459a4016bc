// bench-links: quandrel_transport quandrel_platform_fake
// Input delivery latency through two control lanes on loopback: from `send`
// of a "controlInput" pointer move on one lane to the other lane's
// `onRealtimeMessage` (called on its lane queue), over the nested DTLS input
// lane; once on a clean route and once with 5% of the input lane's datagrams
// (moves and acknowledgements) dropped. One move is in flight at a time.
// The main queue is a DrainableMainQueue drained by its own thread.
//
// Also the route's own cost of one outgoing move, without a network: from
// InputRoute::send to the packet handed to the stream port (checking,
// encoding and numbering the "QDI1" packet), acknowledged in batches of 64.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/binary_input.h"
#include "engine/wire/records/native_input_codec.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<const DeviceIdentity> makeIdentity() { return testing::makeScratchIdentity(); }

TrustedPeer trusted(const DeviceIdentity& identity) { return testing::trustedPeer(identity); }

// Two control lanes, B sending to A, made once per program.
class InputPair {
public:
  static InputPair& shared() {
    static InputPair pair;
    return pair;
  }

  net::TlsNetwork& network() { return network_; }

  // Sends move `sequence` and waits for it; the latency in microseconds, or
  // a negative value after 5 s without it.
  double roundOne() {
    const std::uint64_t sequence = ++next_;
    InputPacket packet(NativeInputCodec::kMouseMoved);
    packet.x = static_cast<double>(sequence % 1000);
    packet.y = 400;
    const auto start = Clock::now();
    b_->send(WireMessage(WireCommand::controlInput, std::nullopt, sequence, packet, lease_), identityA_->id(),
             [this](bool ok) {
               if (!ok) failed_.fetch_add(1);
             });
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return last_ >= sequence; })) return -1;
    return std::chrono::duration<double, std::micro>(arrivedAt_ - start).count();
  }

  std::uint64_t sent() const { return next_; }
  std::uint64_t delivered() {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  bool inOrder() {
    std::lock_guard lock(mutex_);
    return inOrder_;
  }
  std::uint64_t failedSends() const { return failed_.load(); }
  std::uint64_t routeChanges() {
    std::lock_guard lock(mutex_);
    return routeChanges_;
  }
  bool onDatagrams() {
    std::lock_guard lock(mutex_);
    return route_ == InputRoute::kRouteDatagram;
  }

private:
  InputPair() {
    drainer_ = std::thread([this] {
      while (!stopping_) main_.waitAndDrain(0.05);
    });
    a_ = make(identityA_);
    b_ = make(identityB_);
    a_->onListening = [this](std::uint16_t port) { port_ = port; };
    a_->inputLane()->onListening = [this](std::uint16_t port) { inputPort_ = port; };
    a_->onRealtimeMessage = [this](const Uuid&, const WireMessage& message) {
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      const std::uint64_t sequence = message.sequence.value_or(0);
      if (sequence != last_ + 1) inOrder_ = false;
      last_ = sequence;
      ++delivered_;
      arrivedAt_ = now;
      arrived_.notify_one();
      return true;
    };
    b_->onInputRoute = [this](const Uuid&, std::string_view route) {
      std::lock_guard lock(mutex_);
      route_ = route;
      ++routeChanges_;
    };
    a_->updateTrust({trusted(*identityB_)});
    b_->updateTrust({trusted(*identityA_)});
    a_->start();
    b_->start();
    while (port_ == 0 || inputPort_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    b_->connect(trusted(*identityA_), net::Endpoint::loopback(port_));
    b_->inputLane()->connect(trusted(*identityA_), net::Endpoint::loopback(inputPort_));
    // Until the input lane's hello is through, input goes by the stream.
    for (int i = 0; i < 500 && !onDatagrams(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      roundOne();
    }
  }

  ~InputPair() {
    a_.reset();
    b_.reset();
    stopping_ = true;
    drainer_.join();
  }

  std::shared_ptr<PeerTransport> make(const std::shared_ptr<const DeviceIdentity>& identity) {
    return testing::makeLoopbackControlLane(identity, network_, main_, pathObserver_);
  }

  // Lives past every lane.
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
  std::shared_ptr<const DeviceIdentity> identityA_ = makeIdentity();
  std::shared_ptr<const DeviceIdentity> identityB_ = makeIdentity();
  std::shared_ptr<PeerTransport> a_;
  std::shared_ptr<PeerTransport> b_;
  std::atomic<std::uint16_t> port_{0};
  std::atomic<std::uint16_t> inputPort_{0};
  Uuid lease_ = Uuid::random();
  std::uint64_t next_ = 0;
  std::atomic<std::uint64_t> failed_{0};

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t last_ = 0;
  std::uint64_t delivered_ = 0;
  bool inOrder_ = true;
  Clock::time_point arrivedAt_;
  std::string route_;
  std::uint64_t routeChanges_ = 0;
};

void measure(benchmark::State& state, double loss) {
  auto& pair = InputPair::shared();
  if (!pair.onDatagrams()) {
    state.SkipWithError("the input lane never became the route");
    return;
  }
  pair.network().setDatagramLossForTesting(loss, 11);
  const std::uint64_t sentBefore = pair.sent();
  const std::uint64_t deliveredBefore = pair.delivered();
  const std::uint64_t routesBefore = pair.routeChanges();
  std::vector<double> samples;
  for (auto _ : state) {
    const double microseconds = pair.roundOne();
    if (microseconds < 0) {
      state.SkipWithError("a move never arrived");
      break;
    }
    state.SetIterationTime(microseconds / 1e6);
    samples.push_back(microseconds);
  }
  pair.network().setDatagramLossForTesting(0);
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return bench::percentile(samples, q); };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = samples.back();
  state.counters["sent"] = static_cast<double>(pair.sent() - sentBefore);
  state.counters["delivered"] = static_cast<double>(pair.delivered() - deliveredBefore);
  state.counters["in_order"] = pair.inOrder() ? 1 : 0;
  state.counters["failed_sends"] = static_cast<double>(pair.failedSends());
  state.counters["route_changes"] = static_cast<double>(pair.routeChanges() - routesBefore);
}

void BM_InputLatencyDatagram(benchmark::State& state) { measure(state, 0); }
BENCHMARK(BM_InputLatencyDatagram)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_InputLatencyDatagram5PercentLoss(benchmark::State& state) { measure(state, 0.05); }
BENCHMARK(BM_InputLatencyDatagram5PercentLoss)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

// A stream port that keeps nothing: the route's own work alone is timed.
class DiscardingStream final : public InputRoute::StreamPort {
public:
  void sendInputPacket(const Uuid&, Bytes packet, InputRoute::Completion completion) override {
    bytes_ += packet.size();
    if (completion) completion(true);
  }
  void closeForInput(const Uuid&) override { closed_ = true; }
  std::size_t bytes() const { return bytes_; }
  bool closed() const { return closed_; }

private:
  std::size_t bytes_ = 0;
  bool closed_ = false;
};

void BM_InputRouteSendPathPerMove(benchmark::State& state) {
  DiscardingStream stream;
  const Logger logger("input-transport");
  double now = 0;
  InputRoute route(stream, nullptr,
                   {[&now] { return now; }, [](double, std::function<void()>) { return std::make_shared<WorkItem>(); }},
                   {}, logger);
  const Uuid peer = Uuid::random();
  const Uuid epoch = Uuid::random();
  const Uuid remoteEpoch = Uuid::random();
  const Uuid lease = Uuid::random();
  route.open(peer, epoch, remoteEpoch);
  InputPacket packet(NativeInputCodec::kMouseMoved);
  packet.y = 400;
  packet.pointerDeltaX = 1;
  packet.pointerDeltaY = 0;
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    packet.x = static_cast<double>(++sequence % 1000);
    route.send(peer, WireMessage(WireCommand::controlInput, std::nullopt, sequence, packet, lease), nullptr);
    if (sequence % 64 == 0) {
      state.PauseTiming();
      now += 0.001;
      (void)route.receive(peer, BinaryInput::encode({epoch, sequence, std::nullopt}), false);
      state.ResumeTiming();
    }
  }
  if (stream.closed()) state.SkipWithError("the route closed the stream");
  state.counters["bytes_per_move"] = sequence > 0 ? static_cast<double>(stream.bytes()) / double(sequence) : 0;
}
BENCHMARK(BM_InputRouteSendPathPerMove)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace quandrel
