// bench-links: quandrel_remoteapps quandrel_platform_xcb
// The sharing side's window inventory with 200 managed windows: a private
// Xvfb with openbox managing 200 top-level windows of one application; the
// time runs from a peer's window-list request ("appWindows") reaching the
// application sharing coordinator until its answer ("appWindowsResult",
// the first 32 document windows) is handed to the lane. The coordinator runs
// as in the program: the listing on its own inventory queue (a thread), the
// result on the main queue (the bench thread). Printed beside the goal: p50
// under 50 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/percentiles.h"
#include "engine/remoteapps/remote_application_coordinator.h"
#include "platform/linux/testing/window_manager.h"
#include "platform/linux/testing/x_display_test.h"
#include "platform/linux/xcb/running_applications_xcb.h"
#include "platform/linux/xcb/window_access_xcb.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalP50Milliseconds = 50;
constexpr int kWindows = 200;
constexpr const char* kBundle = "BenchEditor";

// The lane: records when the answer was handed over.
class TimedLane final : public RemoteAppLane {
public:
  void install(Hooks hooks) override { hooks_ = std::move(hooks); }
  void send(WireMessage message, const Uuid&, std::function<void(bool)> completion) override {
    if (message.command() == WireCommand::appWindowsResult) {
      answeredAt = Clock::now();
      listed = message.remoteWindows ? message.remoteWindows->size() : 0;
    }
    if (completion) completion(true);
  }
  void sendFrame(Bytes, const Uuid&, std::function<void(bool)> completion) override {
    if (completion) completion(true);
  }
  void sendInput(WireMessage, const Uuid&) override {}
  Hooks hooks_;
  std::optional<Clock::time_point> answeredAt;
  std::size_t listed = 0;
};

class Bench {
public:
  Bench() {
    if (!testing::xvfbInstalled() || !testing::WindowManager::installed()) {
      problem_ = "Xvfb or openbox is not installed";
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / "quandrel-window-inventory-bench";
    std::filesystem::create_directories(folder_);
    display_.emplace(folder_, problem_);
    if (!problem_.empty()) return;
    apps_.emplace(display_->name());
    if (!apps_->ok() || !manager_.start(display_->name(), folder_ / "openbox.log", *apps_)) {
      problem_ = "openbox did not start";
      return;
    }
    openWindows();
    if (!testing::waitUntil([&] { return manager_.nudge(*apps_), listedCount() == kWindows; })) {
      problem_ = "openbox did not manage every window";
      return;
    }
    if (!makeCoordinator()) problem_ = "the display's windows cannot be read";
  }

  ~Bench() {
    coordinator_.reset();
    inventory_.reset();
    manager_.stop();
    apps_.reset();
    display_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& problem() const { return problem_; }

  // One request until its answer; milliseconds, negative when none came.
  double listOnce() {
    lane_.answeredAt.reset();
    WireMessage request(WireCommand::appWindows);
    request.transfer = Uuid::random();
    request.appBundleID = std::string(kBundle);
    request.epoch = epoch_;
    const auto start = Clock::now();
    lane_.hooks_.message(peer_, request);
    while (!lane_.answeredAt) {
      if (!main_.waitAndDrain(5)) return -1;
    }
    return std::chrono::duration<double, std::milli>(*lane_.answeredAt - start).count();
  }
  std::size_t listed() const { return lane_.listed; }

private:
  int listedCount() const {
    auto* reply = xcb_get_property_reply(
        apps_->get(),
        xcb_get_property(apps_->get(), 0, apps_->root(), apps_->atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr);
    const int count = reply == nullptr ? 0 : xcb_get_property_value_length(reply) / 4;
    std::free(reply);
    return count;
  }

  void openWindows() {
    xcb_connection_t* c = apps_->get();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::string wmClass = std::string("bench-editor") + '\0' + kBundle + '\0';
    const std::uint32_t pid = 30000;
    for (int i = 0; i < kWindows; ++i) {
      const xcb_window_t window = xcb_generate_id(c);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, window, apps_->root(), static_cast<std::int16_t>(i % 20 * 30),
                        static_cast<std::int16_t>(i / 20 * 30), 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        screen->root_visual, 0, nullptr);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
      const std::string title = "Document " + std::to_string(i);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, apps_->atom("_NET_WM_NAME"), apps_->atom("UTF8_STRING"), 8,
                          static_cast<std::uint32_t>(title.size()), title.data());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, apps_->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_map_window(c, window);
    }
    apps_->sync();
  }

  bool makeCoordinator() {
    auto connection = platform::XcbConnection::open(display_->name(), "x11-windows");
    if (!connection) return false;
    auto windows = platform::WindowAccessXcb::make(*connection);
    auto applications = platform::RunningApplicationsXcb::make(*connection, nullptr);
    if (!windows || !applications) return false;
    inventory_.emplace("com.brightwerks.Quandrel.app-inventory");
    coordinator_ = RemoteApplicationCoordinator::make({
        .lane = lane_,
        .mainQueue = main_,
        .scheduler = clock_,
        .inventoryQueue = *inventory_,
        .windows = std::move(*windows),
        .applications = std::move(*applications),
        .ownProcess = static_cast<std::int32_t>(::getpid()),
    });
    coordinator_->connected(peer_, epoch_);
    coordinator_->authorize({peer_}, {peer_});
    return coordinator_->host().sharingAvailable();
  }

  std::filesystem::path folder_;
  std::string problem_;
  std::optional<testing::VirtualDisplay> display_;
  testing::WindowManager manager_;
  std::optional<testing::XClient> apps_;
  TimedLane lane_;
  DrainableMainQueue main_;
  ManualScheduler clock_;
  std::optional<SerialQueue> inventory_;
  std::shared_ptr<RemoteApplicationCoordinator> coordinator_;
  const Uuid peer_ = Uuid::random();
  const Uuid epoch_ = Uuid::random();
};

void BM_WindowInventoryOf200ManagedWindows(benchmark::State& state) {
  Bench bench;
  if (!bench.problem().empty()) {
    state.SkipWithError(bench.problem().c_str());
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const double milliseconds = bench.listOnce();
    if (milliseconds < 0) {
      state.SkipWithError("a request was never answered");
      break;
    }
    state.SetIterationTime(milliseconds / 1e3);
    samples.push_back(milliseconds);
  }
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return bench::percentile(samples, q); };
  state.counters["listed"] = static_cast<double>(bench.listed());
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = samples.back();
  state.counters["goal_p50_ms"] = kGoalP50Milliseconds;
  state.counters["p50_met"] = at(0.50) < kGoalP50Milliseconds ? 1 : 0;
}
BENCHMARK(BM_WindowInventoryOf200ManagedWindows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
}  // namespace quandrel
