// bench-links: quandrel_transport quandrel_platform_fake boringssl::crypto
// Two lanes on loopback over the real TLS 1.3 network, measured through
// PeerTransport: the round trip of a JSON message (A sends, B's onMessage
// answers, A's onMessage ends the sample) and the throughput of 1 MiB view
// records on a binary-video stream lane. Measured in the same run beside the
// lane: one core's AES-128-GCM sealing (the goal is half of it) and raw
// loopback TCP.
//
// The main queue is a DrainableMainQueue drained by one dedicated thread with
// waitAndDrain, so onMessage runs as soon as the lane posts it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/throughput_reference.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "engine/transport/peer_transport.h"
#include "engine/wire/binary_video.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMainQueueNote = "main queue: DrainableMainQueue drained by a dedicated thread (waitAndDrain)";
constexpr std::size_t kRecordBytes = 1 << 20;
// Records in flight at once: below the lane's send bound for framed video.
constexpr std::ptrdiff_t kRecordWindow = 6;
constexpr std::size_t kRecordsPerIteration = 32;
// A lane should move at least this share of what one core seals with AES-GCM.
constexpr double kAesGcmGoal = 0.5;

std::shared_ptr<const DeviceIdentity> makeIdentity() { return testing::makeScratchIdentity(); }

TrustedPeer trusted(const DeviceIdentity& identity) { return testing::trustedPeer(identity); }

using bench::Signal;

// Two connected lanes A and B, their main queue drained on its own thread.
// `configure` sets the benchmark's callbacks before the lanes start; what
// they capture must outlive the pair.
class LanePair {
public:
  LanePair(bool binaryVideo, const std::function<void(LanePair&)>& configure) {
    drainer_ = std::thread([this] {
      while (!stopDraining_.load()) main_.waitAndDrain(0.05);
      main_.drain();
    });
    a_ = open(aIdentity_, binaryVideo, aListening_, aReady_);
    b_ = open(bIdentity_, binaryVideo, bListening_, bReady_);
    configure(*this);
    a_->updateTrust({trusted(*bIdentity_)});
    b_->updateTrust({trusted(*aIdentity_)});
    a_->start();
    b_->start();
    if (!signal_.waitFor([&] { return aListening_ && bListening_; })) std::abort();
    b_->connect(trusted(*aIdentity_), net::Endpoint::loopback(*aListening_));
    if (!signal_.waitFor([&] { return aReady_ && bReady_; })) std::abort();
  }

  ~LanePair() {
    int stopped = 0;
    a_->stop([&] { signal_.update([&] { ++stopped; }); });
    b_->stop([&] { signal_.update([&] { ++stopped; }); });
    if (!signal_.waitFor([&] { return stopped == 2; })) std::abort();
    a_.reset();
    b_.reset();
    stopDraining_ = true;
    drainer_.join();
  }

  PeerTransport& a() { return *a_; }
  PeerTransport& b() { return *b_; }
  const Uuid& aId() const { return aIdentity_->id(); }
  const Uuid& bId() const { return bIdentity_->id(); }
  Signal& signal() { return signal_; }

private:
  std::shared_ptr<PeerTransport> open(const std::shared_ptr<const DeviceIdentity>& identity, bool binaryVideo,
                                      std::optional<std::uint16_t>& listening, bool& ready) {
    PeerTransport::Options options;
    options.loopbackOnly = true;
    options.listenPort = 0;
    options.serviceType = binaryVideo ? "_quandrel-view._tcp" : "_quandrel-file._tcp";
    options.kind = binaryVideo ? LaneKind::view : LaneKind::messages;
    PeerTransport::Services services{
        .network = network_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
        .pathObserver = *pathObserver_,
    };
    auto lane = PeerTransport::make(identity, options, services);
    lane->onListening = [this, &listening](std::uint16_t port) { signal_.update([&] { listening = port; }); };
    lane->onReady = [this, &ready](const Uuid&, const Uuid&) { signal_.update([&] { ready = true; }); };
    return lane;
  }

  std::shared_ptr<const DeviceIdentity> aIdentity_ = makeIdentity();
  std::shared_ptr<const DeviceIdentity> bIdentity_ = makeIdentity();
  // Lives past every lane.
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  std::atomic<bool> stopDraining_{false};
  std::thread drainer_;
  Signal signal_;
  std::optional<std::uint16_t> aListening_;
  std::optional<std::uint16_t> bListening_;
  bool aReady_ = false;
  bool bReady_ = false;
  std::shared_ptr<PeerTransport> a_;
  std::shared_ptr<PeerTransport> b_;
};

double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A -> B "ping", B's onMessage answers "pong", A's onMessage stamps the end.
void BM_LaneJsonRoundTrip(benchmark::State& state) {
  std::uint64_t answered = 0;
  Clock::time_point answeredAt;
  LanePair pair(/*binaryVideo=*/false, [&](LanePair& lanes) {
    lanes.b().onMessage = [&lanes](const Uuid&, const WireMessage& message) {
      WireMessage reply("pong");
      reply.sequence = message.sequence;
      lanes.b().send(std::move(reply), lanes.aId());
    };
    lanes.a().onMessage = [&](const Uuid&, const WireMessage&) {
      const auto now = Clock::now();
      lanes.signal().update([&] {
        answeredAt = now;
        ++answered;
      });
    };
  });
  std::vector<double> samples;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    WireMessage ping("ping");
    ping.sequence = ++sent;
    const auto start = Clock::now();
    pair.a().send(std::move(ping), pair.bId());
    if (!pair.signal().waitFor([&] { return answered >= sent; })) {
      state.SkipWithError("no answer");
      break;
    }
    Clock::time_point end;
    pair.signal().update([&] { end = answeredAt; });
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1e6);
  }
  bench::reportPercentiles(state, samples);
  state.SetLabel(kMainQueueNote);
}
BENCHMARK(BM_LaneJsonRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A sends "QDV2" records of 1 MiB with sendBinary, at most kRecordWindow
// awaiting their completion; B's onBinary (lane queue) counts what arrives.
void BM_LaneBinaryThroughput1MiBRecords(benchmark::State& state) {
  bench::keepFreedMemoryInTheHeap();
  // Both references are measured before the lanes exist, on a quiet process.
  bench::aesGcmSealBytesPerSecond();
  bench::rawTcpBytesPerSecond();
  std::uint64_t arrived = 0;
  std::counting_semaphore<kRecordWindow> window(kRecordWindow);
  std::atomic<bool> refused{false};
  LanePair pair(/*binaryVideo=*/true, [&](LanePair& lanes) {
    lanes.b().onBinary = [&arrived, &lanes](const Uuid&, const Bytes& record) {
      lanes.signal().update([&] { arrived += record.size(); });
    };
  });
  Bytes record(kRecordBytes, 0x17);
  std::copy(BinaryVideo::magic.begin(), BinaryVideo::magic.end(), record.begin());

  std::uint64_t expected = 0;
  const auto start = Clock::now();
  const double cpuStart = processCpuSeconds();
  // Lane queue threads are named after their label ("...peer-transport.N"),
  // the stream's reader and writer threads "stream-..."; this program's own
  // threads are neither.
  const bench::ThreadCpu lanes({"-transport.", "stream-"});
  const double producerStart = bench::callingThreadCpuNanoseconds();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kRecordsPerIteration; ++i) {
      window.acquire();
      pair.a().sendBinary(record, pair.bId(), [&](bool sent) {
        if (!sent) refused = true;
        window.release();
      });
      expected += record.size();
    }
    if (!pair.signal().waitFor([&] { return arrived >= expected; }) || refused) {
      state.SkipWithError(refused ? "a record was refused" : "stalled");
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = processCpuSeconds() - cpuStart;
  const auto laneCpu = lanes.spentSince();
  const double producer = bench::callingThreadCpuNanoseconds() - producerStart;
  // Every completion has run before the state it touches goes.
  for (std::ptrdiff_t i = 0; i < kRecordWindow; ++i) (void)window.try_acquire_for(std::chrono::seconds(10));
  // The busier of the two lane threads is the sender's or the receiver's.
  bench::reportStreamThroughput(state, "lane", expected, seconds, laneCpu, producer, kAesGcmGoal);
  // The same share in CPU time: one core's AES-GCM time per MiB over the
  // busiest lane thread's. It is what the lane reaches when that thread has
  // a core to itself, so it holds also while other work makes the lane
  // threads wait for a core (busiest_queued_us_per_MiB) and the wall-time
  // share drops; it is only as good as the AES-GCM figure, which is wall
  // time and reads high when the reference itself had to wait.
  const auto& counters = state.counters;
  if (counters.contains("busiest_us_per_MiB") && counters.contains("aes_gcm_us_per_MiB") &&
      counters.at("busiest_us_per_MiB").value > 0) {
    state.counters["busiest_cpu_vs_aes_gcm"] =
        counters.at("aes_gcm_us_per_MiB").value / counters.at("busiest_us_per_MiB").value;
  }
  // CPU time of the whole process (both lanes, the sender's record copies)
  // per MiB: comparable when the machine is busy and wall time is not.
  const double mebibytes = double(expected) / double(kRecordBytes);
  if (expected > 0) state.counters["cpu_us_per_MiB"] = cpu * 1e6 / mebibytes;
}
BENCHMARK(BM_LaneBinaryThroughput1MiBRecords)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace quandrel
