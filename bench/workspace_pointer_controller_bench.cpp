// bench-links: quandrel_pointer quandrel_platform_fake
// The controlling side's share of input latency: from the capture handing a
// packet to the workspace pointer controller (on the capture's thread) to the
// controller handing the numbered "controlInput" to the control lane, on the
// controller's own serial queue with real timers. Measured for key presses
// (sent at once) and for pointer moves in a continuous 1 kHz stream, where the
// 4 ms motion batching holds moves back. Printed beside the whole-route goal
// (captured motion to the peer's injected motion: p50 < 2 ms, p99 < 8 ms), of
// which this hop is one part. One packet is in flight at a time for keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "bench/bench_signal.h"
#include "engine/pointer/workspace_pointer_controller.h"
#include "platform/fake/fake_permission_probe.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalP50US = 2000;
constexpr double kGoalP99US = 8000;

// Starts at once and hands packets to the controller as the real capture's
// thread would.
class BenchCapture final : public WorkspacePointerCapture {
public:
  void connect(Callbacks callbacks) override { callbacks_ = std::move(callbacks); }
  void start(std::function<void(bool)> completion) override { completion(true); }
  void stop() override {}
  void update(std::vector<WorkspacePointerTarget>, std::optional<DisplayPacket>,
              std::optional<std::vector<LocalWorkspaceDisplay>>, std::optional<std::vector<DevicePlacement>>) override {}
  void setLayoutSyncPeers(std::set<Uuid>) override {}
  DisplayPacket source() const override { return {0, 0, 1440, 900}; }
  void confirmEntry(const Uuid&, const Uuid&) override {}
  void enterDesktop(const Uuid&, Point, std::function<void(bool)> completion) override { completion(false); }
  void cancelHandoff(std::optional<Point>, std::function<void()> completion) override { completion(); }
  void setSystemCursorPresentation(const Uuid&, bool) override {}

  void packet(const Uuid& peer, const InputPacket& packet) { callbacks_.onPacket(peer, packet); }

private:
  Callbacks callbacks_;
};

class ControllerRig {
public:
  ControllerRig() {
    drainer_ = std::thread([this] {
      while (!stopping_) main_.waitAndDrain(0.05);
    });
    controller_ = WorkspacePointerController::make({
        .makeQueue = SerialEngineQueue::factory(),
        .mainQueue = main_,
        .send = [this](const Uuid&, WireMessage message) { sent(message); },
        .makeCapture =
            [this](const DisplayPacket&, const std::vector<WorkspacePointerTarget>&,
                   const std::vector<LocalWorkspaceDisplay>&, const std::vector<DevicePlacement>&) {
              capture_ = std::make_shared<BenchCapture>();
              return capture_;
            },
        .permissions = permissions_,
        .secureInputActive = nullptr,
        .mainDisplayBounds = [] { return DisplayPacket{0, 0, 1440, 900}; },
    });
    controller_->update({{peer_, lease_, DevicePlacement::right, {0, 0, 1920, 1080}, RemoteScreenScaling::fit, true}},
                        {0, 0, 1440, 900}, {}, {});
    // Answers every heartbeat so the route stays alive however long it runs.
    keepAlive_ = std::thread([this] {
      while (!stopping_) {
        controller_->acknowledged(peer_, lease_, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    signal_.waitFor([this] { return heartbeats_ > 0; }, 5);
  }
  ~ControllerRig() {
    stopping_ = true;
    keepAlive_.join();
    controller_.reset();
    drainer_.join();
  }

  // Hands `packet` over and waits until it reaches the lane; microseconds,
  // or a negative value after 1 s.
  double roundOne(InputPacket packet) {
    const std::uint64_t before = inputs();
    const auto start = Clock::now();
    capture_->packet(peer_, packet);
    if (!signal_.waitFor([&] { return inputs_ > before; }, 1)) return -1;
    return std::chrono::duration<double, std::micro>(lastAt() - start).count();
  }
  // Hands one move over every millisecond for `count` moves; the delay of
  // each move that left, from its own hand-over.
  std::vector<double> motionStream(int count) {
    std::vector<double> delays;
    std::map<double, Clock::time_point> handed;
    const std::size_t first = leftMoves();
    for (int i = 0; i < count; ++i) {
      InputPacket move(5);
      move.x = static_cast<double>(i % 1000);
      move.y = 400 + static_cast<double>(i / 1000);
      {
        std::lock_guard lock(movesMutex_);
        handed[move.x * 10000 + move.y] = Clock::now();
      }
      capture_->packet(peer_, move);
      std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(movesMutex_);
    for (std::size_t i = first; i < moves_.size(); ++i) {
      auto at = handed.find(moves_[i].first);
      if (at != handed.end())
        delays.push_back(std::chrono::duration<double, std::micro>(moves_[i].second - at->second).count());
    }
    return delays;
  }

private:
  void sent(const WireMessage& message) {
    const auto now = Clock::now();
    if (message.kind == "controlHeartbeat") {
      signal_.update([&] { ++heartbeats_; });
      return;
    }
    if (message.input && message.input->type == 5) {
      std::lock_guard lock(movesMutex_);
      moves_.emplace_back(message.input->x * 10000 + message.input->y, now);
      return;
    }
    signal_.update([&] {
      ++inputs_;
      lastAt_ = now;
    });
  }
  std::uint64_t inputs() {
    std::uint64_t value = 0;
    signal_.update([&] { value = inputs_; });
    return value;
  }
  Clock::time_point lastAt() {
    Clock::time_point value;
    signal_.update([&] { value = lastAt_; });
    return value;
  }
  std::size_t leftMoves() {
    std::lock_guard lock(movesMutex_);
    return moves_.size();
  }

  DrainableMainQueue main_;
  std::atomic<bool> stopping_{false};
  std::thread drainer_;
  std::thread keepAlive_;
  platform::FakePermissionProbe permissions_;
  std::shared_ptr<BenchCapture> capture_;
  std::shared_ptr<WorkspacePointerController> controller_;
  Uuid peer_ = Uuid::random();
  Uuid lease_ = Uuid::random();
  bench::Signal signal_;
  std::uint64_t heartbeats_ = 0;
  std::uint64_t inputs_ = 0;
  Clock::time_point lastAt_;
  std::mutex movesMutex_;
  std::vector<std::pair<double, Clock::time_point>> moves_;
};

void report(benchmark::State& state, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return bench::percentile(samples, q); };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = samples.back();
  state.counters["goal_p50_us"] = kGoalP50US;
  state.counters["goal_p99_us"] = kGoalP99US;
  state.counters["samples"] = static_cast<double>(samples.size());
}

void BM_CapturedKeyToLane(benchmark::State& state) {
  ControllerRig rig;
  InputPacket key(10);
  key.key = 4;
  std::vector<double> samples;
  for (auto _ : state) {
    const double microseconds = rig.roundOne(key);
    if (microseconds < 0) {
      state.SkipWithError("a key never reached the lane");
      break;
    }
    state.SetIterationTime(microseconds / 1e6);
    samples.push_back(microseconds);
  }
  report(state, std::move(samples));
}
BENCHMARK(BM_CapturedKeyToLane)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_CapturedMotionStreamToLane(benchmark::State& state) {
  ControllerRig rig;
  std::vector<double> samples;
  for (auto _ : state) {
    auto delays = rig.motionStream(2000);
    samples.insert(samples.end(), delays.begin(), delays.end());
  }
  state.counters["moves_left_per_s"] = static_cast<double>(samples.size()) / (2.0 * state.iterations());
  report(state, std::move(samples));
}
BENCHMARK(BM_CapturedMotionStreamToLane)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quandrel
