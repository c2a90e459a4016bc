// bench-links: quandrel_video
// What the video diagnostics cost on the per-frame paths while they are off
// (their normal state): `add` and `mark` must cost one relaxed byte read and
// evaluate nothing. Each figure is printed beside the limit measured in the
// same run: a loop of relaxed loads of a one-byte flag. While on, the cost of
// one recorded sample and one traced stage is printed for reference.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "engine/video/remote_video_measurements.h"
#include "engine/video/remote_view_latency.h"
#include "runtime/clock.h"
#include "runtime/uuid.h"

namespace quandrel {
namespace {

// Nanoseconds per relaxed load of a one-byte flag, measured now.
double relaxedLoadNanoseconds() {
  static std::atomic<bool> flag{false};
  constexpr int kLoads = 20'000'000;
  const auto start = std::chrono::steady_clock::now();
  int seen = 0;
  for (int i = 0; i < kLoads; ++i) {
    bool value = flag.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(value);
    seen += value ? 1 : 0;
  }
  benchmark::DoNotOptimize(seen);
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kLoads;
}

void ignoreLine(const std::string&) {}

void BM_MeasurementsAddWhileOff(benchmark::State& state) {
  RemoteVideoMeasurements measurements(uptimeNow, ignoreLine);
  std::int64_t evaluated = 0;
  for (auto _ : state) {
    measurements.add("decode", [&] {
      ++evaluated;
      return uptimeNow() * 1000;
    });
  }
  if (evaluated != 0) state.SkipWithError("the sample was evaluated while off");
  state.counters["limit_relaxed_load_ns"] = relaxedLoadNanoseconds();
}
BENCHMARK(BM_MeasurementsAddWhileOff);

void BM_LatencyMarkWhileOff(benchmark::State& state) {
  RemoteViewLatency latency(uptimeNow, ignoreLine);
  const std::optional<Uuid> session = Uuid::random();
  std::int64_t evaluated = 0;
  for (auto _ : state) {
    latency.mark(
        [&] {
          ++evaluated;
          return std::string("frame_assembled");
        },
        session);
  }
  if (evaluated != 0) state.SkipWithError("the stage was evaluated while off");
  state.counters["limit_relaxed_load_ns"] = relaxedLoadNanoseconds();
}
BENCHMARK(BM_LatencyMarkWhileOff);

void BM_MeasurementsAddWhileOn(benchmark::State& state) {
  RemoteVideoMeasurements measurements(uptimeNow, ignoreLine);
  measurements.enable(600);
  double value = 0;
  for (auto _ : state) measurements.add("decode", [&] { return value += 0.25; });
}
BENCHMARK(BM_MeasurementsAddWhileOn);

void BM_LatencyMarkWhileOn(benchmark::State& state) {
  RemoteViewLatency latency(uptimeNow, ignoreLine);
  latency.enable(600);
  const std::optional<Uuid> session = Uuid::random();
  for (auto _ : state) latency.mark([] { return "frame_assembled"; }, session);
}
BENCHMARK(BM_LatencyMarkWhileOn);

}  // namespace
}  // namespace quandrel
