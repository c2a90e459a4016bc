// bench-links: quandrel_viewer_ui
// Per-frame CPU cost of the video view's software path at 1080p: the NV12
// picture converted into the image QPainter draws (the OpenGL path converts
// in its shader instead), and the draw plan of every paint. Printed beside
// the frame budget at 60 frames per second. Also the decode queue's part for
// a 240 x 240 block changing on a 1080p screen (only the changed part is
// converted again), beside the whole conversion of the same pictures
// measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/video/remote_video_draw_plan.h"
#include "engine/video/video_pixel_conversion.h"
#include "viewer/ui/remote_video_software_widget.h"
#include "viewer/ui/software_picture_images.h"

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

// Two 1080p pictures that differ in a 240 x 240 block in the middle.
std::vector<std::shared_ptr<const platform::VideoPicture>> blockChanges() {
  std::vector<std::shared_ptr<const platform::VideoPicture>> pictures;
  for (int value : {60, 200}) {
    platform::VideoPicture picture = grey1080p();
    for (int y = 420; y < 660; ++y) {
      std::fill_n(picture.luma.begin() + y * picture.lumaStride + 840, 240, static_cast<std::uint8_t>(value));
    }
    pictures.push_back(std::make_shared<const platform::VideoPicture>(std::move(picture)));
  }
  return pictures;
}

// What the view's thread and decode queue spend on each picture of the
// changing block: `whole` converts each picture whole (the reference),
// otherwise the decode queue converts only what changed.
void BM_SoftwareViewBlockChanging(benchmark::State& state) {
  const bool whole = state.range(0) != 0;
  const auto pictures = blockChanges();
  SoftwarePictureImages images;
  QImage shown;
  std::size_t next = 0;
  for (auto _ : state) {
    const auto& picture = pictures[next++ % pictures.size()];
    if (whole) {
      shown = imageOfPicture(*picture);
    } else {
      RemoteVideoSurface::Draw draw;
      draw.picture = picture;
      images.prepare(draw);
      shown = images.take(picture.get())->image;
    }
    benchmark::DoNotOptimize(shown.constBits());
  }
  state.counters["budget_ms_at_60fps_for_0.3_cores"] = kFrameBudgetMs * 0.3;
}
BENCHMARK(BM_SoftwareViewBlockChanging)->ArgName("whole")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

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
