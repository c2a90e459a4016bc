// bench-links: quandrel_clipboard quandrel_transport quandrel_platform_clipboard_xcb quandrel_platform_fake boringssl::crypto
// Continuous clipboard sharing as a person meets it: another program copies
// a short text on A's X display, and the time runs until B has published it
// on its pasteboard. A is the X11 pasteboard on a private Xvfb, so the time
// includes noticing the copy (the change watch, or the change polling where
// there is none), reading it from the copying program, the offer, the chunk
// and the commit over the real TLS 1.3 lane on loopback, and B's
// publication (B's pasteboard is the in-memory one). The copying program is
// a second X11 pasteboard on its own connection.
//
// Copies are spaced by a random pause of up to one polling period, so a
// copy lands anywhere in the polling cycle. p50/p99 of the copies, printed
// beside the goal: p50 under 50 ms. Measured twice: with the X11 change
// watch, and with A's pasteboard hiding its watch, as a backend without a
// change event, so the observer polls every 0.25 s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_signal.h"
#include "bench/throughput_reference.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/net/tls_network.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/linux/clipboard/pasteboard_xcb.h"
#include "platform/linux/testing/virtual_display.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using Kinds = ClipboardTransferCoordinator::Kinds;
using bench::Signal;

constexpr double kGoalP50Milliseconds = 50;
constexpr int kCopies = 40;

// The X11 pasteboard as a backend without a change event would be.
class PollOnlyPasteboard final : public platform::Pasteboard {
public:
  explicit PollOnlyPasteboard(std::unique_ptr<platform::Pasteboard> backend) : backend_(std::move(backend)) {}
  std::string name() const override { return backend_->name(); }
  std::int64_t changeCount() override { return backend_->changeCount(); }
  std::size_t itemCount() override { return backend_->itemCount(); }
  std::vector<std::string> types(std::size_t item) override { return backend_->types(item); }
  Read data(std::size_t item, std::string_view type, std::size_t maximumBytes) override {
    return backend_->data(item, type, maximumBytes);
  }
  std::expected<void, platform::PlatformError> write(std::vector<Item> items) override {
    return backend_->write(std::move(items));
  }
  platform::Created<Watch> watchChanges(Executor&, std::function<void()>) override {
    return std::unexpected(platform::PlatformError::unavailable("hidden for the measurement"));
  }

private:
  std::unique_ptr<platform::Pasteboard> backend_;
};

// One side: its events, pasteboard and coordinator.
struct Side {
  DiagnosticRecorder recorder;
  std::unique_ptr<platform::Pasteboard> board;
  std::unique_ptr<PasteboardAccess> access;
  std::shared_ptr<PasteboardObserver> observer;
  std::shared_ptr<ClipboardTransferCoordinator> clip;
  std::optional<std::uint16_t> port;
  bool ready = false;
};

// A takes every text copy to B; B accepts it. Every publication on B counts
// in `published`, stamped with its time.
class CopyPair {
public:
  explicit CopyPair(bool watched) {
    if (!testing::xvfbInstalled()) {
      problem_ = "Xvfb is not installed";
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / "quandrel-clipboard-copy-bench";
    std::filesystem::create_directories(folder_);
    display_.emplace(folder_, problem_);
    if (!problem_.empty()) return;
    auto board = platform::PasteboardXcb::make({.display = display_->name()});
    auto copier = platform::PasteboardXcb::make({.display = display_->name()});
    if (!board || !copier) {
      problem_ = board ? copier.error().reason : board.error().reason;
      return;
    }
    copier_ = std::move(*copier);
    drainer_ = std::thread([this] {
      while (!stopDraining_.load()) main_.waitAndDrain(0.05);
      main_.drain();
    });
    std::unique_ptr<platform::Pasteboard> boardA = std::move(*board);
    if (!watched) boardA = std::make_unique<PollOnlyPasteboard>(std::move(boardA));
    open(a_, std::move(boardA), aIdentity_);
    open(b_, std::make_unique<platform::FakePasteboard>(), bIdentity_);
    b_.clip->onPublished = [this](const Uuid&, const Kinds&) {
      const auto now = Clock::now();
      signal_.update([&] {
        ++published_;
        publishedAt_ = now;
      });
    };
    const Kinds text{ClipboardKind::text};
    a_.clip->updateTrust({testing::trustedPeer(*bIdentity_)});
    b_.clip->updateTrust({testing::trustedPeer(*aIdentity_)});
    a_.clip->setOutgoing(bIdentity_->id(), text, true);
    b_.clip->setIncoming(aIdentity_->id(), text);
    a_.clip->start();
    b_.clip->start();
    if (!signal_.waitFor([&] { return a_.port && b_.port; })) std::abort();
    b_.clip->connect(testing::trustedPeer(*aIdentity_), "127.0.0.1", *a_.port);
    if (!signal_.waitFor([&] { return a_.ready && b_.ready; })) std::abort();
  }

  ~CopyPair() {
    for (Side* side : {&a_, &b_}) {
      if (side->clip) side->clip->stop();
      side->clip.reset();
      side->observer.reset();
    }
    if (drainer_.joinable()) {
      stopDraining_ = true;
      drainer_.join();
    }
    a_.access.reset();
    a_.board.reset();
    copier_.reset();
    display_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& problem() const { return problem_; }

  // Another program copies `text` on A; the seconds until B published it,
  // or nothing when it stalled.
  std::optional<double> copy(const std::string& text) {
    std::uint64_t expected = 0;
    signal_.update([&] { expected = published_ + 1; });
    const auto start = Clock::now();
    const Bytes bytes(text.begin(), text.end());
    if (!copier_->write({{{std::string(platform::pasteboard_type::kPlainText), bytes}}})) return std::nullopt;
    if (!signal_.waitFor([&] { return published_ >= expected; }, 10)) return std::nullopt;
    Clock::time_point end;
    signal_.update([&] { end = publishedAt_; });
    return std::chrono::duration<double>(end - start).count();
  }

private:
  void open(Side& side, std::unique_ptr<platform::Pasteboard> board,
            const std::shared_ptr<const DeviceIdentity>& identity) {
    PeerTransport::Services lane{
        .network = network_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = side.recorder,
        .pathObserver = *pathObserver_,
    };
    side.board = std::move(board);
    side.access = std::make_unique<PasteboardAccess>(*side.board);
    side.observer = PasteboardObserver::make(lane.makeQueue, main_);
    ClipboardTransferCoordinator::Options options;
    options.loopbackOnly = true;
    options.listenPort = 0;
    side.clip = ClipboardTransferCoordinator::make(identity, options, {lane, *side.access, *side.observer, nullptr});
    side.clip->transport().onListening = [this, &side](std::uint16_t port) { signal_.update([&] { side.port = port; }); };
    side.clip->onConnected = [this, &side](const Uuid&) { signal_.update([&] { side.ready = true; }); };
  }

  std::string problem_;
  std::filesystem::path folder_;
  std::optional<testing::VirtualDisplay> display_;
  std::unique_ptr<platform::PasteboardXcb> copier_;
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

void measureCopies(benchmark::State& state, bool watched) {
  CopyPair pair(watched);
  if (!pair.problem().empty()) {
    state.SkipWithError(pair.problem().c_str());
    return;
  }
  std::mt19937 random(11);
  std::uniform_real_distribution<double> pause(0, PasteboardObserver::kInterval);
  std::vector<double> samples;
  std::uint64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::duration<double>(pause(random)));
    state.ResumeTiming();
    const auto seconds = pair.copy("copied text " + std::to_string(round++));
    if (!seconds) {
      state.SkipWithError("not published");
      break;
    }
    state.SetIterationTime(*seconds);
    samples.push_back(*seconds * 1e6);
  }
  bench::reportPercentiles(state, samples);
  state.counters["goal_p50_us"] = kGoalP50Milliseconds * 1000;
  state.counters["copies"] = static_cast<double>(samples.size());
}

void BM_ClipboardTextCopiedOnX11ToPublishedOnPeer(benchmark::State& state) { measureCopies(state, true); }
BENCHMARK(BM_ClipboardTextCopiedOnX11ToPublishedOnPeer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kCopies);

void BM_ClipboardTextCopiedOnX11ToPublishedOnPeerPolling(benchmark::State& state) { measureCopies(state, false); }
BENCHMARK(BM_ClipboardTextCopiedOnX11ToPublishedOnPeerPolling)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kCopies);

}  // namespace
}  // namespace quandrel
