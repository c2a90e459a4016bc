// bench-links: quandrel_platform_xcb quandrel_video quandrel_platform_ffmpeg
// Screen capture on X11 against a private 1920 x 1080 Xvfb:
// - one 1080p picture read through shared memory (ShmImageReader on the root
//   window), per frame;
// - capture, conversion to NV12 and H.264 encoding (libx264 through the
//   engine's low-latency encoder) of one 1080p picture, per frame;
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
#include "engine/video/h264_low_latency_encoder.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/screen_capture_xcb.h"
#include "platform/linux/xcb/shm_image_reader.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

constexpr double kBudgetMilliseconds = 10;
constexpr double kCaptureGoalMilliseconds = kBudgetMilliseconds / 2;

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

  // Fills the root with a colour that changes each call.
  void paint() {
    xcb_connection_t* c = painter_->get();
    const std::uint32_t colour = (step_++ * 0x010203u) & 0xFFFFFF;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, painter_->root(), XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, 1920, 1080};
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

// The whole per-frame path of the sharing side: read, hand over as a video
// picture, convert and encode as H.264. The screen changes before every
// frame so the encoder never sees a repeat.
void BM_CaptureConvertEncode1080p(benchmark::State& state) {
  Bench bench;
  if (!bench.problem().empty()) return state.SkipWithError(bench.problem().c_str());
  auto link = platform::XcbLink::connect(bench.name(), std::make_shared<platform::XcbWaker>());
  if (!link) return state.SkipWithError("no connection");
  platform::ShmImageReader reader(*link);
  int packets = 0;
  auto encoder = H264LowLatencyEncoder::make(
      1920, 1080, 60, 20000000, RemoteViewCodec::h264, [&](Bytes, bool) { ++packets; }, [] {},
      [](const platform::VideoEncoderSettings& settings) { return platform::VideoEncoderFfmpeg::make(settings); });
  if (!encoder) return state.SkipWithError("no H.264 encoder");
  std::vector<double> samples;
  double time = 0;
  for (auto _ : state) {
    bench.paint();
    const auto start = std::chrono::steady_clock::now();
    auto pixels = reader.read((*link)->root(), 0, 0, 1920, 1080);
    if (!pixels) return state.SkipWithError("the read failed");
    platform::ScreenFrame frame{.width = 1920, .height = 1080, .stride = 1920 * 4,
                                .pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels->bytes)),
                                .captureUptime = time};
    auto picture = videoPictureOf(frame);
    if (!encoder->encode(picture)) return state.SkipWithError("encoding failed");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ms / 1000);
    samples.push_back(ms);
    time += 1.0 / 60;
  }
  encoder->invalidate();
  std::sort(samples.begin(), samples.end());
  state.counters["p50_ms"] = bench::percentile(samples, 0.5);
  state.counters["p99_ms"] = bench::percentile(samples, 0.99);
  state.counters["packets"] = packets;
  state.counters["budget_frame_ms"] = kBudgetMilliseconds;
  state.counters["budget_met"] = bench::percentile(samples, 0.5) < kBudgetMilliseconds ? 1 : 0;
}
BENCHMARK(BM_CaptureConvertEncode1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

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
