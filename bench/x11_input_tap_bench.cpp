// bench-links: quandrel_platform_xcb
// Move-to-handler latency of the X11 input tap, the first stage of a pointer
// crossing: a second client moves the pointer through XTEST (absolute moves,
// one in flight at a time) and the time runs until the tap's handler has the
// mouse-moved event on its loop thread (raw event read, pointer position
// asked of the server, hop to the loop). Against a private Xvfb. Printed
// beside this stage's share of the crossing's latency budget: p50 under
// 500 microseconds.
#include <benchmark/benchmark.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "bench/percentiles.h"
#include "bench/bench_signal.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/input_tap_xcb.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using platform::NativeEvent;

constexpr double kGoalP50Microseconds = 500;

class Bench {
public:
  Bench() {
    if (!testing::xvfbInstalled()) {
      problem_ = "Xvfb is not installed";
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / "quandrel-x11-tap-bench";
    std::filesystem::create_directories(folder_);
    display_.emplace(folder_, problem_);
    if (!problem_.empty()) return;
    mover_.emplace(display_->name());
    auto tap = platform::InputTapXcb::make(display_->name());
    if (!mover_->ok() || !tap) {
      problem_ = tap ? "the moving client could not connect" : tap.error().reason;
      return;
    }
    tap_ = std::move(*tap);
    auto loop = tap_->start({[this](bool running) { signal_.update([&] { started_ = running; }); },
                             [this](const NativeEvent& event) {
                               if (event.type == NativeEvent::kMouseMoved) signal_.update([&] { ++moves_; });
                               return platform::InputTap::Verdict::pass;
                             },
                             nullptr});
    if (!loop || !signal_.waitFor([&] { return started_.has_value(); }) || !*started_) {
      problem_ = "the tap did not start";
      return;
    }
    loop_ = std::move(*loop);
  }
  ~Bench() {
    loop_.reset();
    tap_.reset();
    mover_.reset();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& problem() const { return problem_; }

  // One move to (x, y) until the handler has it; microseconds, negative
  // when it never came.
  double moveOne(std::int16_t x, std::int16_t y) {
    int before = 0;
    signal_.update([&] { before = moves_; });
    const auto start = Clock::now();
    xcb_test_fake_input(mover_->get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, mover_->root(), x, y, 0);
    xcb_flush(mover_->get());
    if (!signal_.waitFor([&] { return moves_ > before; }, 5)) return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

private:
  std::filesystem::path folder_;
  std::string problem_;
  std::optional<testing::VirtualDisplay> display_;
  std::optional<testing::XClient> mover_;
  std::unique_ptr<platform::InputTapXcb> tap_;
  std::unique_ptr<platform::InputTap::Loop> loop_;
  bench::Signal signal_;
  std::optional<bool> started_;
  int moves_ = 0;
};

void BM_X11InputTapMoveToHandler(benchmark::State& state) {
  Bench bench;
  if (!bench.problem().empty()) {
    state.SkipWithError(bench.problem().c_str());
    return;
  }
  std::vector<double> samples;
  std::int16_t x = 100;
  for (auto _ : state) {
    x = static_cast<std::int16_t>(x == 100 ? 101 : 100);
    const double microseconds = bench.moveOne(x, 200);
    if (microseconds < 0) {
      state.SkipWithError("a move never reached the tap");
      break;
    }
    state.SetIterationTime(microseconds / 1e6);
    samples.push_back(microseconds);
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return bench::percentile(samples, q); };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = samples.back();
  state.counters["goal_p50_us"] = kGoalP50Microseconds;
  state.counters["p50_met"] = at(0.50) < kGoalP50Microseconds ? 1 : 0;
}
BENCHMARK(BM_X11InputTapMoveToHandler)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

}  // namespace
}  // namespace quandrel
