// bench-links: quandrel_video quandrel_platform_ffmpeg quandrel_platform quandrel_runtime
// Per-frame cost of the video pipeline's CPU stages on synthetic desktop
// pictures: BGRA → NV12 (the engine's own loop and libswscale, 1080p and
// 4K), x264 encoding, libavcodec decoding, NV12 → BGRA, JPEG encoding and
// decoding, and the CPU time one second of 1080p60 costs. Each figure is
// printed beside its goal where the pipeline has one: convert + encode
// under 10 ms, decode under 4 ms and the whole road under 16 ms per 1080p
// frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>

#include "engine/video/h264_packet.h"
#include "engine/video/video_pixel_conversion.h"
#include "platform/linux/ffmpeg/jpeg_codec_turbojpeg.h"
#include "platform/linux/ffmpeg/swscale_conversion.h"
#include "platform/linux/ffmpeg/video_decoder_ffmpeg.h"
#include "platform/linux/ffmpeg/video_encoder_ffmpeg.h"

namespace quandrel {
namespace {

using platform::VideoColorMatrix;
using platform::VideoPicture;

constexpr double kGoalConvertEncodeMs = 10;
constexpr double kGoalDecodeMs = 4;
constexpr double kGoalWholeMs = 16;
constexpr int kFramesPerSecond = 60;
// The whole sharing side of a screen view (capture included) while a small
// part of the screen changes 60 times a second.
constexpr double kGoalSharingCores = 0.3;

// A desktop-like picture: a soft gradient, window-like flat panels and a
// block of fine "text" detail that moves with `frame`.
VideoPicture desktop(int width, int height, int frame) {
  VideoPicture picture = VideoPicture::bgra(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.luma.data() + y * picture.lumaStride;
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + 4 * x;
      const bool panel = (x / 240 + y / 180) % 3 == 0;
      const bool text = x > width / 4 + frame * 4 && x < width / 2 + frame * 4 && y > height / 3 && y < height / 2;
      const std::uint8_t detail = ((x * 7 + y * 13) % 11 < 3) ? 30 : 230;
      p[0] = text ? detail : panel ? 240 : static_cast<std::uint8_t>(x * 255 / width);
      p[1] = text ? detail : panel ? 240 : static_cast<std::uint8_t>(y * 255 / height);
      p[2] = text ? detail : panel ? 240 : 128;
      p[3] = 255;
    }
  }
  return picture;
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::unique_ptr<platform::VideoEncoder> encoder1080p() {
  auto made = platform::VideoEncoderFfmpeg::make({.codec = platform::VideoCodecKind::h264, .width = 1920,
                                                  .height = 1080, .framesPerSecond = kFramesPerSecond,
                                                  .bitRate = 12000000, .keyFrameInterval = 2 * kFramesPerSecond});
  if (!made) return nullptr;
  (*made)->setColorMatrix(VideoColorMatrix::bt709);
  return std::move(*made);
}

// The goal of a per-frame figure, printed beside the Time column (wall
// milliseconds per frame) of the same run.
void reportPerFrame(benchmark::State& state, double goalMs) {
  if (goalMs > 0) state.counters["goal_ms"] = goalMs;
}

void BM_BgraToNv12OwnLoop(benchmark::State& state) {
  const VideoPicture picture = desktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
  for (auto _ : state) benchmark::DoNotOptimize(VideoPixelConversion::toNv12(picture, VideoColorMatrix::bt709, false));
  reportPerFrame(state, 0);
}
BENCHMARK(BM_BgraToNv12OwnLoop)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BgraToNv12Swscale(benchmark::State& state) {
  const VideoPicture picture = desktop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
  platform::SwscaleConversion conversion;
  for (auto _ : state) benchmark::DoNotOptimize(conversion.toNv12(picture, VideoColorMatrix::bt709));
  reportPerFrame(state, 0);
}
BENCHMARK(BM_BgraToNv12Swscale)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Nv12ToBgraOwnLoop(benchmark::State& state) {
  const auto nv12 = *VideoPixelConversion::toNv12(desktop(1920, 1080, 0), VideoColorMatrix::bt709, false);
  for (auto _ : state) benchmark::DoNotOptimize(VideoPixelConversion::toBgra(nv12));
  reportPerFrame(state, 0);
}
BENCHMARK(BM_Nv12ToBgraOwnLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Nv12ToBgraSwscale(benchmark::State& state) {
  const auto nv12 = *VideoPixelConversion::toNv12(desktop(1920, 1080, 0), VideoColorMatrix::bt709, false);
  platform::SwscaleConversion conversion;
  for (auto _ : state) benchmark::DoNotOptimize(conversion.toBgra(nv12));
  reportPerFrame(state, 0);
}
BENCHMARK(BM_Nv12ToBgraSwscale)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pictures of a short moving sequence, so the encoder sees real deltas.
std::vector<VideoPicture> sequence(int count) {
  std::vector<VideoPicture> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(desktop(1920, 1080, i));
  return pictures;
}

void BM_ConvertAndEncode1080p(benchmark::State& state) {
  auto encoder = encoder1080p();
  if (!encoder) return state.SkipWithError("no libx264");
  const auto pictures = sequence(8);
  std::size_t i = 0;
  for (auto _ : state) {
    auto nv12 = VideoPixelConversion::toNv12(pictures[i++ % pictures.size()], VideoColorMatrix::bt709, false);
    benchmark::DoNotOptimize(encoder->encode(*nv12, false));
  }
  reportPerFrame(state, kGoalConvertEncodeMs);
}
BENCHMARK(BM_ConvertAndEncode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The screen view's usual case: a 240 x 240 block of a 1080p desktop takes
// a new grey every frame, the rest stays. CPU milliseconds a frame of the
// whole process (the encoder's own threads included), and what 60 such frames
// a second cost in cores, beside the sharing side's goal.
void BM_EncodeSmallChange1080p(benchmark::State& state) {
  auto encoder = encoder1080p();
  if (!encoder) return state.SkipWithError("no libx264");
  VideoPicture picture = desktop(1920, 1080, 0);
  auto nv12 = *VideoPixelConversion::toNv12(picture, VideoColorMatrix::bt709, false);
  int frame = 0;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    const auto grey = static_cast<std::uint8_t>(40 + (frame++ * 37) % 200);
    for (int y = 420; y < 660; ++y) std::memset(nv12.luma.data() + y * nv12.lumaStride + 840, grey, 240);
    benchmark::DoNotOptimize(encoder->encode(nv12, false));
  }
  const double cpuPerFrame = (processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1e3;
  state.counters["cores_at_60fps"] = cpuPerFrame * kFramesPerSecond;
  state.counters["goal_cores"] = kGoalSharingCores;
}
BENCHMARK(BM_EncodeSmallChange1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoded frames of a moving sequence: one key frame, then deltas.
std::vector<platform::EncodedVideoFrame> encodedSequence(int count) {
  std::vector<platform::EncodedVideoFrame> frames;
  auto encoder = encoder1080p();
  if (!encoder) return frames;
  for (const auto& picture : sequence(count)) {
    auto nv12 = VideoPixelConversion::toNv12(picture, VideoColorMatrix::bt709, false);
    if (auto frame = encoder->encode(*nv12, false); frame && *frame) frames.push_back(std::move(**frame));
  }
  return frames;
}

void BM_Decode1080p(benchmark::State& state) {
  const auto frames = encodedSequence(16);
  if (frames.empty()) return state.SkipWithError("no libx264");
  auto decoder = *platform::VideoDecoderFfmpeg::make(platform::VideoCodecKind::h264);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& frame = frames[i++ % frames.size()];
    // Every lap starts again at the key frame, which carries its parameter sets.
    auto picture = decoder->decode(frame.parameterSets, frame.accessUnit,
                                   platform::VideoDecoder::Output::nv12WhereMatrixKnown);
    if (!picture) return state.SkipWithError("decoding failed");
  }
  reportPerFrame(state, kGoalDecodeMs);
}
BENCHMARK(BM_Decode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Capture picture to displayable BGRA: convert, encode, pack, unpack,
// decode, convert back.
void BM_Whole1080p(benchmark::State& state) {
  auto encoder = encoder1080p();
  if (!encoder) return state.SkipWithError("no libx264");
  auto decoder = *platform::VideoDecoderFfmpeg::make(platform::VideoCodecKind::h264);
  const auto pictures = sequence(8);
  std::size_t i = 0;
  const double cpuBefore = processCpuSeconds();
  for (auto _ : state) {
    auto nv12 = VideoPixelConversion::toNv12(pictures[i++ % pictures.size()], VideoColorMatrix::bt709, false);
    auto frame = encoder->encode(*nv12, false);
    if (!frame || !*frame) return state.SkipWithError("encoding failed");
    const bool key = (*frame)->keyFrame;
    const Bytes packet = H264Packet{key, key ? (*frame)->parameterSets[0] : Bytes{},
                                    key ? (*frame)->parameterSets[1] : Bytes{}, (*frame)->accessUnit}
                             .encoded();
    const H264Packet received = H264Packet::decode(packet);
    std::vector<Bytes> sets;
    if (received.keyFrame) sets = {received.sps, received.pps};
    auto picture = decoder->decode(sets, received.sample, platform::VideoDecoder::Output::nv12WhereMatrixKnown);
    if (!picture) return state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(VideoPixelConversion::toBgra(*picture));
  }
  const double cpuPerFrame = (processCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  reportPerFrame(state, kGoalWholeMs);
  state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1e3;
  // One second of 1080p60 through the whole road, in CPU seconds (1.0 is
  // one core kept busy).
  state.counters["cpu_s_per_1080p60_s"] = cpuPerFrame * kFramesPerSecond;
}
BENCHMARK(BM_Whole1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegEncode1080p(benchmark::State& state) {
  const VideoPicture picture = desktop(1920, 1080, 0);
  platform::JpegCodecTurbojpeg codec;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = codec.encode(picture, 75);
    if (!jpeg) return state.SkipWithError("JPEG encoding failed");
    bytes = jpeg->size();
  }
  reportPerFrame(state, 0);
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_JpegEncode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegDecode1080p(benchmark::State& state) {
  platform::JpegCodecTurbojpeg codec;
  const auto jpeg = codec.encode(desktop(1920, 1080, 0), 75);
  if (!jpeg) return state.SkipWithError("JPEG encoding failed");
  for (auto _ : state) benchmark::DoNotOptimize(codec.decode(*jpeg, {1920, 1080}));
  reportPerFrame(state, 0);
}
BENCHMARK(BM_JpegDecode1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quandrel
