// bench-links: quandrel_remoteapps quandrel_platform_fake
// A key typed into a shared window, from the viewing machine's forwarding
// call until the sharing machine's input receiver posts it: numbering on
// the viewing side, the sharing side's gate, the window check on its worker
// queue and the receiver's queue. Both machines run in this process, each
// on a main thread of its own, joined by an in-process lane, on the fake
// window services and event poster (no display server, no network). Printed
// as p50 and p99 beside the goal for the whole loopback path (p50 < 5 ms,
// p99 < 20 ms). With the argument 1 the sharing machine's main queue is
// kept busy all the while (one 4 ms task after another): a key's path there
// does not wait for that queue, so its p99 must not grow with it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "bench/percentiles.h"
#include "bench/signalling_poster.h"
#include "engine/input/native_input_receiver.h"
#include "engine/remoteapps/remote_application_coordinator.h"
#include "platform/fake/fake_cursor_control.h"
#include "platform/fake/fake_permission_probe.h"
#include "platform/fake/fake_running_applications.h"
#include "platform/fake/fake_window_access.h"
#include "runtime/engine_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalP50Milliseconds = 5;
constexpr double kGoalP99Milliseconds = 20;
constexpr const char* kBundle = "org.example.BenchEditor";
constexpr std::uint32_t kWindow = 11;

// A main queue on a thread of its own.
class ThreadMainQueue final : public MainQueue {
public:
  void async(std::function<void()> fn) override { queue_.async(std::move(fn)); }
  bool isCurrent() const override { return queue_.isCurrent(); }
  SerialQueue& queue() { return queue_; }
  // Runs `fn` there and waits for it.
  template <typename F>
  auto run(F fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    queue_.async([&task] { task(); });
    return result.get();
  }

private:
  SerialQueue queue_{"bench.main"};
};

// One side's end of the in-process link: what it sends arrives at the other
// side's hooks, stamped with the link's epoch.
class LoopLane final : public RemoteAppLane {
public:
  LoopLane(const Uuid& self, const Uuid& epoch) : self_(self), epoch_(epoch) {}
  void install(Hooks hooks) override { hooks_ = std::move(hooks); }
  void send(WireMessage message, const Uuid&, std::function<void(bool)> completion) override {
    message.epoch = epoch_;
    other->hooks_.message(self_, message);
    if (completion) completion(true);
  }
  void sendFrame(Bytes, const Uuid&, std::function<void(bool)> completion) override {
    if (completion) completion(true);
  }
  void sendInput(WireMessage message, const Uuid&) override {
    message.epoch = epoch_;
    other->hooks_.input(self_, message);
  }

  Hooks hooks_;
  LoopLane* other = nullptr;

private:
  Uuid self_;
  Uuid epoch_;
};

class NoWindowSource final : public WindowFrameSource {
public:
  void start(RemoteViewQuality, Gate, FrameHandler, StopHandler) override {}
  void stop() override {}
  void requestKeyFrame() override {}
  void disableHEVC() override {}
  void fallBackToJPEG() override {}
  void resizeWindow(const DisplayPacket&) override {}
};

// Keeps `main` busy, one 4 ms task after another, for as long as it lives.
class BusyMainQueue {
public:
  explicit BusyMainQueue(ThreadMainQueue& main) : main_(main) {
    for (int i = 0; i < 2; ++i) post();
  }
  ~BusyMainQueue() {
    stopping_ = true;
    main_.run([] { return true; });
    main_.run([] { return true; });
  }

private:
  void post() {
    main_.async([this] {
      if (stopping_) return;
      const auto until = Clock::now() + std::chrono::milliseconds(4);
      while (Clock::now() < until) {
      }
      post();
    });
  }
  ThreadMainQueue& main_;
  std::atomic<bool> stopping_{false};
};

void BM_SharedWindowKeyToPoster(benchmark::State& state) {
  ThreadMainQueue main;
  ThreadMainQueue viewingMain;
  QueueScheduler clock(main.queue());
  QueueScheduler viewingClock(viewingMain.queue());
  SerialQueue inventory("bench.inventory");
  SerialQueue validation("bench.validate");
  bench::SignallingPoster poster{platform::NativeEvent::kKeyDown};
  platform::FakeCursorControl cursor;
  platform::FakePermissionProbe permissions;
  auto windows = std::make_shared<platform::FakeWindowAccess>();
  windows->setWindows({platform::AccessWindow{.id = kWindow,
                                              .pid = 501,
                                              .application = kBundle,
                                              .title = "Document",
                                              .frame = {100, 50, 800, 600},
                                              .onScreen = true}});
  auto applications = std::make_shared<platform::FakeRunningApplications>();
  applications->setApplications(
      {platform::RunningApplication{.identifier = kBundle, .name = "Editor", .processes = {501}, .regular = true}});
  const Uuid viewer = Uuid::random(), sharer = Uuid::random(), epoch = Uuid::random();
  LoopLane viewingLane(viewer, epoch), sharingLane(sharer, epoch);
  viewingLane.other = &sharingLane;
  sharingLane.other = &viewingLane;

  std::shared_ptr<RemoteApplicationCoordinator> viewing, sharing;
  main.run([&] {
    sharing = RemoteApplicationCoordinator::make({
        .lane = sharingLane,
        .mainQueue = main,
        .scheduler = clock,
        .inventoryQueue = inventory,
        .windows = windows,
        .applications = applications,
        .makeWindowSource = [](const WindowStreamRequest&) { return std::make_shared<NoWindowSource>(); },
        .makeInputReceiver =
            [&] {
              return NativeInputReceiver::make({
                  .makeQueue = SerialEngineQueue::factory(),
                  .mainQueue = main,
                  .poster = poster,
                  .permissions = permissions,
                  .cursor = cursor,
                  .windowScopedInput = true,
              });
            },
        .inputValidationQueue = &validation,
    });
    sharing->connected(viewer, epoch);
    sharing->authorize({viewer}, {viewer});
    return true;
  });
  viewingMain.run([&] {
    viewing = RemoteApplicationCoordinator::make(
        {.lane = viewingLane, .mainQueue = viewingMain, .scheduler = viewingClock, .inventoryQueue = inventory});
    viewing->connected(sharer, epoch);
    viewing->client().open(kBundle, sharer, false);
    return true;
  });
  // The window list arrives, the window is watched, its first frame seen,
  // and the focus asked for and granted.
  const auto until = [](ThreadMainQueue& queue, auto done) {
    while (!queue.run(done)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  until(viewingMain, [&] { return !viewing->client().inspect().windows.empty(); });
  viewingMain.run([&] {
    viewing->client().viewWindow(viewing->client().inspect().windows.at(sharer).at(kWindow), sharer,
                                 RemoteViewQuality::best);
    return true;
  });
  until(main, [&] { return !sharing->host().inspect().streams.empty(); });
  viewingMain.run([&] {
    const Uuid session = viewing->client().inspect().incoming.begin()->first;
    viewingLane.hooks_.frame(sharer,
                             RemoteViewFrame{.id = Uuid::random(),
                                             .session = session,
                                             .sequence = RemoteApplicationCoordinator::kApplicationFrameBit + 1,
                                             .width = 800,
                                             .height = 600,
                                             .byteCount = 1,
                                             .codec = RemoteViewCodec::jpeg,
                                             .keyFrame = true},
                             Bytes{1});
    return true;
  });
  until(viewingMain, [&] { return !viewing->client().inspect().incoming.empty(); });
  viewingMain.run([&] {
    viewing->client().focus(kWindow, sharer);
    return true;
  });
  until(viewingMain, [&] { return viewing->client().inspect().grantedFocusSession.has_value(); });

  std::optional<BusyMainQueue> busy;
  if (state.range(0) == 1) busy.emplace(main);
  std::uint64_t typed = 0;
  std::vector<double> milliseconds;
  for (auto _ : state) {
    const auto start = Clock::now();
    viewingMain.async([&, down = typed % 2 == 0] {
      InputPacket packet(down ? 10 : 11);
      packet.key = 4;
      viewing->client().input(packet, kWindow, sharer, std::nullopt);
    });
    if (typed % 2 == 0) {
      const auto posted = poster.waitFor(typed / 2 + 1);
      milliseconds.push_back(std::chrono::duration<double, std::milli>(posted - start).count());
    }
    ++typed;
    // Typing pace, well inside the lease.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  const auto at = [&](double q) { return bench::percentile(milliseconds, q); };
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["goal_p50_ms"] = kGoalP50Milliseconds;
  state.counters["goal_p99_ms"] = kGoalP99Milliseconds;
  state.SetLabel(busy ? "sharing main queue busy" : "sharing main queue idle");
  busy.reset();
  viewingMain.run([&] {
    viewing->stop();
    viewing.reset();
    return true;
  });
  main.run([&] {
    sharing->stop();
    sharing.reset();
    return true;
  });
}
BENCHMARK(BM_SharedWindowKeyToPoster)->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime();

}  // namespace
}  // namespace quandrel
