// bench-links: quandrel_viewer_ui
// Per-frame CPU cost of the video view's software path at 1080p: the NV12
// picture converted into the image QPainter draws (the OpenGL path converts
// in its shader instead), and the draw plan of every paint. Printed beside
// the frame budget at 60 frames per second.
#include <benchmark/benchmark.h>

#include "engine/video/remote_video_draw_plan.h"
#include "engine/video/video_pixel_conversion.h"
#include "viewer/ui/remote_video_software_widget.h"

namespace quandrel {
namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60;

platform::VideoPicture grey1080p() {
  platform::VideoPicture bgra = platform::VideoPicture::bgra(1920, 1080);
  for (std::size_t i = 0; i < bgra.luma.size(); ++i) bgra.luma[i] = static_cast<std::uint8_t>(i * 7);
  return *VideoPixelConversion::toNv12(bgra, platform::VideoColorMatrix::bt709, false);
}

void BM_SoftwareViewImageOf1080pNv12(benchmark::State& state) {
  const platform::VideoPicture picture = grey1080p();
  for (auto _ : state) {
    QImage image = imageOfPicture(picture);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["budget_ms_at_60fps"] = kFrameBudgetMs;
}
BENCHMARK(BM_SoftwareViewImageOf1080pNv12)->Unit(benchmark::kMillisecond);

void BM_DrawPlan(benchmark::State& state) {
  RemoteViewFrame frame = RemoteViewFrame::make(Uuid::random(), Uuid::random(), 1, 1920, 1080, 1,
                                                RemoteViewCodec::h264, true, RemoteFrameContentRect{0.1, 0.1, 0.8, 0.8});
  for (auto _ : state) {
    RemoteVideoDrawPlan plan = planRemoteVideoDraw(frame, 2880, 1800, true);
    benchmark::DoNotOptimize(plan.viewport.width);
  }
}
BENCHMARK(BM_DrawPlan);

}  // namespace
}  // namespace quandrel
