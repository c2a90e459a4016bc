// bench-links: quandrel_clipboard quandrel_transport quandrel_platform_fake boringssl::crypto
// Clipboard sharing between two coordinators on loopback over the real TLS
// 1.3 network: the time from a copy on A to the content published on B's
// pasteboard, for 1 KiB of text (p50/p99) and for a 32 MiB PNG (as lane
// throughput), beside raw loopback TCP, one core's AES-128-GCM sealing and
// one core's SHA-256 measured in the same run. The image figure also gives
// the streaming alone: from the accept reaching A to the commit reaching B,
// the span in which the chunks cross the lane one at a time; the rest is
// capture and verification (each digests the whole image once) and
// publication.
//
// The send is started with sendCurrent, so the figures leave out noticing
// the copy: a pasteboard with a change watch (X11) reports it at once
// (clipboard_copy_noticed_bench measures that whole road); where a backend
// has no change event, the polling adds up to 0.25 s (0.125 s on average).
// The main queue is a DrainableMainQueue drained by a dedicated thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/throughput_reference.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "platform/fake/fake_pasteboard.h"
#include "engine/transport/device_certificate.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using Kinds = ClipboardTransferCoordinator::Kinds;

constexpr double kPollingPeriodMs = PasteboardObserver::kInterval * 1000;
constexpr double kTextGoalMs = 30;
constexpr double kImageGoalBytesPerSecond = 400e6;

using bench::Signal;

// One core's SHA-256 over 32 MiB, bytes per second: the capture on A and the
// verification on B each digest the image once, one after the other.
double sha256BytesPerSecond() {
  const Bytes data(32 << 20, 0x5a);
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(sha256Digest(data));
    best = std::max(best, double(data.size()) / std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// One side: its events, pasteboard and coordinator.
struct Side {
  DiagnosticRecorder recorder;
  platform::FakePasteboard board;
  PasteboardAccess access{board};
  std::shared_ptr<PasteboardObserver> observer;
  std::shared_ptr<ClipboardTransferCoordinator> clip;
  std::optional<std::uint16_t> port;
  bool ready = false;
};

// A sends `kinds` to B only when asked (sendCurrent); B accepts them.
// Every publication on B counts in `published`, stamped with its time.
class ClipboardPair {
public:
  explicit ClipboardPair(const Kinds& kinds) {
    drainer_ = std::thread([this] {
      while (!stopDraining_.load()) main_.waitAndDrain(0.05);
      main_.drain();
    });
    open(a_, aIdentity_);
    open(b_, bIdentity_);
    b_.clip->onPublished = [this](const Uuid&, const Kinds&) {
      const auto now = Clock::now();
      signal_.update([&] {
        ++published_;
        publishedAt_ = now;
      });
    };
    a_.clip->updateTrust({testing::trustedPeer(*bIdentity_)});
    b_.clip->updateTrust({testing::trustedPeer(*aIdentity_)});
    a_.clip->setOutgoing(bIdentity_->id(), kinds, false);
    b_.clip->setIncoming(aIdentity_->id(), kinds);
    a_.clip->start();
    b_.clip->start();
    if (!signal_.waitFor([&] { return a_.port && b_.port; })) std::abort();
    b_.clip->connect(testing::trustedPeer(*aIdentity_), "127.0.0.1", *a_.port);
    if (!signal_.waitFor([&] { return a_.ready && b_.ready; })) std::abort();
  }

  ~ClipboardPair() {
    a_.clip->stop();
    b_.clip->stop();
    a_.clip.reset();
    b_.clip.reset();
    a_.observer.reset();
    b_.observer.reset();
    stopDraining_ = true;
    drainer_.join();
  }

  // Copies `items` on A, sends them and waits for B to publish them; the
  // seconds from the copy to the publication, or nothing when it stalled.
  std::optional<double> share(std::vector<platform::Pasteboard::Item> items) {
    a_.recorder.drain();
    b_.recorder.drain();
    std::uint64_t expected = 0;
    signal_.update([&] { expected = published_ + 1; });
    const auto start = Clock::now();
    a_.board.copy(std::move(items));
    a_.clip->sendCurrent(bIdentity_->id());
    if (!signal_.waitFor([&] { return published_ >= expected; })) return std::nullopt;
    Clock::time_point end;
    signal_.update([&] { end = publishedAt_; });
    return std::chrono::duration<double>(end - start).count();
  }

  // Seconds from the accept reaching A to the commit reaching B in the last
  // share; nothing when either event is missing.
  std::optional<double> lastStreaming() {
    const auto timeOf = [](Side& side, DiagnosticCode code) -> std::optional<double> {
      for (const auto& entry : side.recorder.drain())
        if (entry.event.code == code) return entry.event.time;
      return std::nullopt;
    };
    const auto sending = timeOf(a_, DiagnosticCode::clipboardSending);
    const auto committed = timeOf(b_, DiagnosticCode::clipboardCommitted);
    if (!sending || !committed) return std::nullopt;
    return *committed - *sending;
  }

private:
  void open(Side& side, const std::shared_ptr<const DeviceIdentity>& identity) {
    PeerTransport::Services lane{
        .network = network_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = side.recorder,
        .pathObserver = *pathObserver_,
    };
    side.recorder.setEnabled(true);
    side.observer = PasteboardObserver::make(lane.makeQueue, main_);
    ClipboardTransferCoordinator::Options options;
    options.loopbackOnly = true;
    options.listenPort = 0;
    side.clip = ClipboardTransferCoordinator::make(identity, options, {lane, side.access, *side.observer, nullptr});
    side.clip->transport().onListening = [this, &side](std::uint16_t port) { signal_.update([&] { side.port = port; }); };
    side.clip->onConnected = [this, &side](const Uuid&) { signal_.update([&] { side.ready = true; }); };
  }

  std::shared_ptr<const DeviceIdentity> aIdentity_ = testing::makeScratchIdentity();
  std::shared_ptr<const DeviceIdentity> bIdentity_ = testing::makeScratchIdentity();
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  std::atomic<bool> stopDraining_{false};
  std::thread drainer_;
  Signal signal_;
  Side a_;
  Side b_;
  std::uint64_t published_ = 0;
  Clock::time_point publishedAt_;
};

void BM_ClipboardText1KiBCopyToPublished(benchmark::State& state) {
  ClipboardPair pair({ClipboardKind::text});
  std::vector<double> samples;
  std::uint64_t round = 0;
  for (auto _ : state) {
    std::string text(1024, 'a' + static_cast<char>(round++ % 26));
    const auto seconds =
        pair.share({{{std::string(platform::pasteboard_type::kPlainText), Bytes(text.begin(), text.end())}}});
    if (!seconds) {
      state.SkipWithError("not published");
      break;
    }
    state.SetIterationTime(*seconds);
    samples.push_back(*seconds * 1e6);
  }
  bench::reportPercentiles(state, samples);
  state.counters["goal_p50_us"] = kTextGoalMs * 1000;
  state.counters["polling_period_us"] = kPollingPeriodMs * 1000;
  state.SetLabel("without a change watch, plus the polling in continuous mode (up to polling_period_us)");
}
BENCHMARK(BM_ClipboardText1KiBCopyToPublished)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ClipboardImage32MiBCopyToPublished(benchmark::State& state) {
  // Both references are measured before the lanes exist, on a quiet process.
  const double raw = bench::rawTcpBytesPerSecond();
  const double aesGcm = bench::aesGcmSealBytesPerSecond();
  const double sha256 = sha256BytesPerSecond();
  ClipboardPair pair({ClipboardKind::image});
  Bytes png(ClipboardTransferManifest::maximumRepresentationBytes);
  for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  std::uint64_t bytes = 0;
  double seconds = 0;
  double streaming = 0;
  for (auto _ : state) {
    png[0] = static_cast<std::uint8_t>(png[0] + 1);  // a new image each time
    const auto took = pair.share({{{std::string(platform::pasteboard_type::kPng), png}}});
    if (!took) {
      state.SkipWithError("not published");
      break;
    }
    state.SetIterationTime(*took);
    bytes += png.size();
    seconds += *took;
    streaming += pair.lastStreaming().value_or(0);
  }
  const double rate = seconds > 0 ? double(bytes) / seconds : 0;
  state.counters["streaming_MBps"] = streaming > 0 ? double(bytes) / streaming / 1e6 : 0;
  state.counters["sha256_MBps"] = sha256 / 1e6;
  state.SetBytesProcessed(std::int64_t(bytes));
  state.counters["clipboard_MBps"] = rate / 1e6;
  state.counters["goal_MBps"] = kImageGoalBytesPerSecond / 1e6;
  state.counters["raw_tcp_MBps"] = raw / 1e6;
  state.counters["aes_gcm_MBps"] = aesGcm / 1e6;
  state.counters["clipboard_vs_raw_tcp"] = raw > 0 ? rate / raw : 0;
}
BENCHMARK(BM_ClipboardImage32MiBCopyToPublished)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quandrel
