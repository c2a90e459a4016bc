// bench-links: quandrel_platform_xcb quandrel_video quandrel_platform_ffmpeg
// Screen capture on X11 against a private 1920 x 1080 Xvfb:
// - one 1080p picture read through shared memory (ShmImageReader on the root
//   window), per frame;
// - capture, conversion to NV12 and H.264 encoding (libx264 through the
//   engine's capture encoder) of one 1080p picture, per frame, the way a
//   display stream hands its pictures over: when the whole screen changes,
//   and when a 240 x 240 block changes (then only the block is read and
//   converted; its CPU per frame is printed beside the sharing side's goal
//   of 0.3 of a core at 60 frames a second);
// - one whole stream at 60 frames a second while another client keeps
//   changing the screen: frames delivered a second and this process's CPU
//   time a second.
// Printed beside the budget: capture + convert + encode under 10 ms a 1080p
// frame, of which capture alone should take well under half.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "engine/video/capture_encoders.h"
#include "engine/video/codec_capture_encoders.h"
#include "engine/video/prepared_video_encoders.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/screen_capture_xcb.h"
#include "platform/linux/xcb/shm_image_reader.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel {
namespace {

constexpr double kBudgetMilliseconds = 10;
constexpr double kCaptureGoalMilliseconds = kBudgetMilliseconds / 2;
constexpr double kGoalSharingCores = 0.3;
constexpr int kFramesPerSecond = 60;
constexpr int kBlock = 240;

double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A private 1080p display and a client that draws on it.
class Bench {
public:
  Bench() {
    if (!testing::xvfbInstalled()) {
      problem_ = "Xvfb is not installed";
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / "quandrel-capture-bench";
    std::filesystem::create_directories(folder_);
    display_.emplace(folder_, problem_, std::vector<std::string>{"-screen", "0", "1920x1080x24"});
    if (!problem_.empty()) return;
    painter_.emplace(display_->name());
    if (!painter_->ok()) problem_ = "the drawing client could not connect";
  }
  ~Bench() {
    painter_.reset();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& problem() const { return problem_; }
  std::string name() const { return display_->name(); }

  // Fills the root (or the block in its middle) with a colour that changes
  // each call.
  void paint(bool block = false) {
    xcb_connection_t* c = painter_->get();
    const std::uint32_t colour = (step_++ * 0x010203u) & 0xFFFFFF;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, painter_->root(), XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all = block ? xcb_rectangle_t{(1920 - kBlock) / 2, (1080 - kBlock) / 2, kBlock, kBlock}
                                      : xcb_rectangle_t{0, 0, 1920, 1080};
    xcb_poly_fill_rectangle(c, painter_->root(), gc, 1, &all);
    xcb_free_gc(c, gc);
    painter_->sync();
  }

private:
  std::filesystem::path folder_;
  std::string problem_;
  std::optional<testing::VirtualDisplay> display_;
  std::optional<testing::XClient> painter_;
  std::uint32_t step_ = 1;
};

void BM_ShmCapture1080p(benchmark::State& state) {
  Bench bench;
  if (!bench.problem().empty()) return state.SkipWithError(bench.problem().c_str());
  auto link = platform::XcbLink::connect(bench.name(), std::make_shared<platform::XcbWaker>());
  if (!link) return state.SkipWithError("no connection");
  platform::ShmImageReader reader(*link);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto pixels = reader.read((*link)->root(), 0, 0, 1920, 1080);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!pixels) return state.SkipWithError("the read failed");
    benchmark::DoNotOptimize(pixels->bytes.data());
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
  }
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ms"] = bench::percentile(samples, 0.5);
  state.counters["p99_ms"] = bench::percentile(samples, 0.99);
  state.counters["shared_memory"] = reader.sharedMemory() ? 1 : 0;
  state.counters["goal_capture_ms"] = kCaptureGoalMilliseconds;
  state.counters["budget_frame_ms"] = kBudgetMilliseconds;
  state.counters["capture_met"] = bench::percentile(samples, 0.5) < kCaptureGoalMilliseconds ? 1 : 0;
}
BENCHMARK(BM_ShmCapture1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

double threadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The whole per-frame path of the sharing side: read what changed into the
// kept picture, hand it over with its change report, convert that part and
// encode as H.264. The screen changes before every frame (all of it, or the
// block) so the encoder never sees a repeat.
void captureConvertEncode(benchmark::State& state, bool block) {
  Bench bench;
  if (!bench.problem().empty()) return state.SkipWithError(bench.problem().c_str());
  auto link = platform::XcbLink::connect(bench.name(), std::make_shared<platform::XcbWaker>());
  if (!link) return state.SkipWithError("no connection");
  platform::ShmImageReader reader(*link);
  ManualScheduler scheduler;
  auto cache = PreparedVideoEncoders::make(scheduler, [] { return true; });
  CodecCaptureEncoders encoders(
      [](const platform::VideoEncoderSettings& settings) { return platform::VideoEncoderFfmpeg::make(settings); },
      *cache, nullptr);
  int packets = 0;
  auto encoder = encoders.create(
      RemoteViewCodec::h264, 1920, 1080, kFramesPerSecond, 20000000, [&](Bytes, bool) { ++packets; }, [] {});
  if (!encoder) return state.SkipWithError("no H.264 encoder");
  auto kept = std::make_shared<std::vector<std::uint8_t>>(std::size_t{1920} * 1080 * 4);
  if (!reader.readInto((*link)->root(), 0, 0, 1920, 1080, kept->data(), 1920 * 4)) {
    return state.SkipWithError("the read failed");
  }
  const platform::PixelRect changed = block ? platform::PixelRect{(1920 - kBlock) / 2, (1080 - kBlock) / 2, kBlock,
                                                                  kBlock}
                                            : platform::PixelRect{0, 0, 1920, 1080};
  std::vector<double> samples;
  double time = 0;
  std::uint64_t previous = 0;
  const double cpuBefore = processCpuSeconds();
  double paintCpu = 0;
  for (auto _ : state) {
    const double paintStart = threadCpuSeconds();
    bench.paint(block);
    paintCpu += threadCpuSeconds() - paintStart;
    const auto start = std::chrono::steady_clock::now();
    if (!reader.readInto((*link)->root(), static_cast<std::int16_t>(changed.x), static_cast<std::int16_t>(changed.y),
                         static_cast<std::uint16_t>(changed.width), static_cast<std::uint16_t>(changed.height),
                         kept->data() + (changed.y * 1920 + changed.x) * 4, 1920 * 4)) {
      return state.SkipWithError("the read failed");
    }
    platform::ScreenFrame frame{.width = 1920,
                                .height = 1080,
                                .stride = 1920 * 4,
                                .pixels = kept,
                                .captureUptime = time,
                                .sequence = platform::nextScreenFrameSequence(),
                                .changedSince = previous,
                                .changed = {changed}};
    previous = frame.sequence;
    if (!encoder->encode(frame, time, 1.0 / kFramesPerSecond)) return state.SkipWithError("encoding failed");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    time += 1.0 / kFramesPerSecond;
  }
  const double cpuPerFrame = (processCpuSeconds() - cpuBefore - paintCpu) /
                             static_cast<double>(std::max<std::size_t>(1, samples.size()));
  encoder->invalidate();
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ms"] = bench::percentile(samples, 0.5);
  state.counters["p99_ms"] = bench::percentile(samples, 0.99);
  state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1000;
  state.counters["packets"] = packets;
  state.counters["budget_frame_ms"] = kBudgetMilliseconds;
  state.counters["budget_met"] = bench::percentile(samples, 0.5) < kBudgetMilliseconds ? 1 : 0;
  if (block) {
    state.counters["cores_at_60fps"] = cpuPerFrame * kFramesPerSecond;
    state.counters["goal_cores"] = kGoalSharingCores;
  }
}

void BM_CaptureConvertEncode1080p(benchmark::State& state) { captureConvertEncode(state, false); }
BENCHMARK(BM_CaptureConvertEncode1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

void BM_CaptureConvertEncodeBlock1080p(benchmark::State& state) { captureConvertEncode(state, true); }
BENCHMARK(BM_CaptureConvertEncodeBlock1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// A display stream at 60 fps for two seconds while the screen changes all
// the time: frames a second and CPU seconds a second of this process (the
// grab thread, the pump and the delivering queue; the X server is not
// counted).
void BM_Stream1080pAt60(benchmark::State& state) {
  Bench bench;
  if (!bench.problem().empty()) return state.SkipWithError(bench.problem().c_str());
  DrainableMainQueue queue;
  auto service = platform::ScreenCaptureXcb::make(bench.name(), queue);
  if (!service) return state.SkipWithError(service.error().reason.c_str());
  std::uint32_t main = 0;
  (*service)->shareableContent([&](auto content) { main = content ? content->mainDisplay : 0; });
  queue.waitAndDrain(5);
  for (auto _ : state) {
    std::atomic<int> frames{0};
    auto stream = (*service)->createStream({platform::CaptureTarget::Kind::display, main},
                                           {.width = 1920, .height = 1080, .framesPerSecond = 60, .showsCursor = true},
                                           {.frame = [&](platform::ScreenFrame) { ++frames; }});
    if (!stream) return state.SkipWithError(stream.error().reason.c_str());
    (*stream)->start(nullptr);
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
      bench.paint();
      queue.drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = processCpuSeconds() - cpuStart;
    stream->reset();
    queue.drain();
    state.counters["frames_per_s"] = frames / wall;
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000 / frames : 0;
    state.counters["budget_frame_ms"] = kBudgetMilliseconds;
  }
}
BENCHMARK(BM_Stream1080pAt60)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace quandrel
