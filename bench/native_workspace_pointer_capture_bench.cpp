// bench-links: quandrel_pointer quandrel_platform_fake
// The capture's own share of the tap thread: CPU time to route 1000 pointer
// motions while a peer has the pointer (edge and crossing tests, forwarding
// as packets), without a display server. Printed beside the reference this
// work must stay far below: 10 ms per 1000 motions, 1% of one core for a
// 1000 Hz mouse.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "engine/pointer/native_workspace_pointer_capture.h"
#include "platform/fake/fake_cursor_presentation.h"
#include "platform/fake/fake_input_tap.h"

namespace quandrel {
namespace {

constexpr double kReferenceMilliseconds = 10;
constexpr int kMotions = 1000;

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

platform::NativeEvent motion(std::int64_t dx) {
  platform::NativeEvent event(platform::NativeEvent::kMouseMoved);
  event.location = {1439, 450};
  event.setIntegerValue(platform::NativeEventField::mouseDeltaX, dx);
  event.setIntegerValue(platform::NativeEventField::mouseDeltaY, 1 - dx % 3);
  return event;
}

void BM_CaptureRoutesMotionOnAPeer(benchmark::State& state) {
  auto tap = std::make_shared<platform::FakeInputTap>();
  auto presentation = std::make_shared<platform::FakeCursorPresentation>();
  CursorOwnership::Operations operations;
  operations.hide = [presentation] { return presentation->hide(); };
  operations.show = [presentation] { presentation->show(); };
  operations.associate = [presentation](bool attached) { return presentation->associate(attached); };
  operations.warp = [presentation](platform::NativePoint point) { return presentation->warp(point); };
  const WorkspacePointerTarget peer{Uuid::random(), Uuid::random(), DevicePlacement::right,
                                    DisplayPacket{0, 0, 1920, 1080}, RemoteScreenScaling::fit, true};
  auto capture = NativeWorkspacePointerCapture::make(DisplayPacket{0, 0, 1440, 900}, {peer}, {}, {}, tap,
                                                     std::make_unique<CursorOwnership>(operations), {});
  std::uint64_t packets = 0;
  Uuid token;
  WorkspacePointerCapture::Callbacks callbacks;
  callbacks.onPacket = [&](const Uuid&, const InputPacket&) { ++packets; };
  callbacks.onEntryPacket = [&](const Uuid&, const Uuid& entry, const InputPacket&) { token = entry; };
  capture->connect(std::move(callbacks));
  capture->start(nullptr);
  tap->scheduler().runDue();
  tap->deliver(motion(3));
  capture->confirmEntry(peer.peer, token);
  tap->scheduler().runDue();

  double cpu = 0;
  for (auto _ : state) {
    const double start = threadCpuSeconds();
    for (int i = 0; i < kMotions; ++i) tap->deliver(motion(i % 2 == 0 ? 4 : -4));
    cpu += threadCpuSeconds() - start;
  }
  const double perThousand = cpu / static_cast<double>(state.iterations()) * 1000;
  state.counters["cpu_ms_per_1000"] = perThousand;
  state.counters["reference_ms"] = kReferenceMilliseconds;
  state.counters["packets"] = static_cast<double>(packets);
  state.SetLabel(perThousand <= kReferenceMilliseconds ? "within reference" : "OVER reference");
  capture->stop();
  tap->scheduler().runDue();
}
BENCHMARK(BM_CaptureRoutesMotionOnAPeer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quandrel
