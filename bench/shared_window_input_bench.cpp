// bench-harness: whole-program
// A key typed into a shared window between two installed programs, each on
// a machine of its own (network namespace, veth link, Avahi daemon, display
// with a window manager, session bus): the tests' own application on b,
// opened on a from a's Shared Apps block into a viewer window, which the
// person on a has clicked into (the click reached b's application, so the
// input lease is granted and the viewer has a's keyboard focus).
//
// Measured: a's keyboard presses a key (XTEST on a's display, from this
// process) until b's application reads that key press from its display; the
// application stamps each key it reads with the monotonic clock, which this
// process shares. One key at a time: its release follows once the press has
// arrived, and a short pause follows the release, so that no key waits
// behind another. The path measured: a's display, the viewer's key handling
// and its pipe to a's program, a's input forwarding, the input lane over
// the link, b's gate and input router, b's input receiver and its XTEST
// injection, b's display delivering the key to the application's window.
// (shared_window_key_bench measures the part of this path inside the two
// programs, without displays or network.)
//
// Measured twice: with b's program idle, and with b's main queue busy: b's
// own window is resized back and forth all the while (its layout and
// repainting run on b's main queue), as a person dragging its edge does. A
// key's path into b's application does not wait for b's main queue, so its
// p99 must not grow with it; b's main thread's share of a core during each
// run is printed beside it.
//
// Printed beside the goals, measured in this run: the key press's p50
// (goal: under 5 ms) and p99 (goal: under 20 ms), the release's for
// comparison; on the way, when a's display handled the press and when b's
// display handled b's injection of it (XInput 2 raw events, read by a
// client of each display); keys lost (a key that never arrives is not a
// sample), and the machine's load. Only a path that delivers no key at all
// fails. Needs root (the namespaces) and the desktop tools of
// scripts/setup; skips elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "bench/window_dragger.h"
#include "tests/e2e/held_keys.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Identity;
using testing::ShownWindow;
using testing::XClient;

constexpr double kGoalP50Milliseconds = 5;
constexpr double kGoalP99Milliseconds = 20;
constexpr int kWarmUpKeys = 20;
constexpr int kMeasuredKeys = 400;
// A key that never reaches b in this time counts as lost, not as a sample;
// it is under the server's delay before it repeats a held key.
constexpr auto kKeyDeadline = std::chrono::milliseconds(500);
// After a lost key, what still arrives of it is let pass before the next.
constexpr auto kLostSettle = std::chrono::milliseconds(500);
constexpr xcb_keycode_t kBenchKey = testing::kAKey;

// The lines a file gains, as another process appends them.
class AppendedLines {
public:
  explicit AppendedLines(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~AppendedLines() {
    if (fd_ >= 0) ::close(fd_);
  }
  AppendedLines(const AppendedLines&) = delete;
  AppendedLines& operator=(const AppendedLines&) = delete;

  bool ok() const { return fd_ >= 0; }

  // The next whole line, waiting for it until `deadline`; nothing after it.
  std::optional<std::string> next(Clock::time_point deadline) {
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got > 0) {
        pending_.append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

private:
  int fd_;
  std::string pending_;
};

// When a display's server handled each key press, as XInput 2's raw
// events tell a client of it at once: on a, the bench's own press; on b,
// b's program's injection of it. Read on a thread of its own.
class RawKeyPresses {
public:
  explicit RawKeyPresses(const std::string& display) : client_(display) {
    xcb_connection_t* c = client_.get();
    const auto* xinput = client_.ok() ? xcb_get_extension_data(c, &xcb_input_id) : nullptr;
    if (xinput == nullptr || !xinput->present) return;
    std::free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    xcb_input_xi_select_events(c, client_.root(), 1, &mask.head);
    client_.sync();
    reader_ = std::jthread([this, opcode = xinput->major_opcode](std::stop_token stop) { read(opcode, stop); });
  }

  bool ok() const { return reader_.joinable(); }

  // The first press of `key` the server handled at or after `from`.
  std::optional<Clock::time_point> firstAfter(xcb_keycode_t key, Clock::time_point from) {
    const std::lock_guard lock(mutex_);
    for (const auto& [code, at] : presses_) {
      if (code == key && at >= from) return at;
    }
    return std::nullopt;
  }

private:
  void read(std::uint8_t opcode, const std::stop_token& stop) {
    pollfd ready{.fd = xcb_get_file_descriptor(client_.get()), .events = POLLIN, .revents = 0};
    while (!stop.stop_requested() && xcb_connection_has_error(client_.get()) == 0) {
      ::poll(&ready, 1, 50);
      const auto now = Clock::now();
      while (xcb_generic_event_t* event = xcb_poll_for_event(client_.get())) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode &&
            generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
          const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
          const std::lock_guard lock(mutex_);
          presses_.emplace_back(static_cast<xcb_keycode_t>(raw->detail), now);
        }
        std::free(event);
      }
    }
  }

  XClient client_;
  std::mutex mutex_;
  std::vector<std::pair<xcb_keycode_t, Clock::time_point>> presses_;
  std::jthread reader_;
};

// a's keyboard presses or releases `key`, without waiting for the server.
void typeOnA(const XClient& onA, bool press, xcb_keycode_t key) {
  xcb_test_fake_input(onA.get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0,
                      0);
  xcb_flush(onA.get());
}

// The monotonic clock's nanoseconds at which the application read the key
// press or release of `key` in `window` that `line` logs; nothing when the
// line logs something else.
std::optional<std::int64_t> keyReadAt(const std::string& line, bool press, xcb_keycode_t key, xcb_window_t window) {
  const std::string head = std::string(press ? "key press" : "key release") + " code=" + std::to_string(key) + " ";
  if (!line.starts_with(head) || line.find(" window=" + std::to_string(window) + " ") == std::string::npos) {
    return std::nullopt;
  }
  const auto at = line.find(" at=");
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(line.substr(at + 4));
}

// Waits for the application's log of the key's press or release; the
// milliseconds from `sent` until the application read it, or nothing.
std::optional<double> keyArrives(AppendedLines& log, bool press, xcb_window_t window, Clock::time_point sent) {
  const auto deadline = sent + kKeyDeadline;
  while (const auto line = log.next(deadline)) {
    if (const auto at = keyReadAt(*line, press, kBenchKey, window)) {
      return std::chrono::duration<double, std::milli>(Clock::duration(std::chrono::nanoseconds(*at)) -
                                                       sent.time_since_epoch())
          .count();
    }
  }
  return std::nullopt;
}

// Skips what the log gains for `span`.
void skipLines(AppendedLines& log, Clock::duration span) {
  const auto until = Clock::now() + span;
  while (log.next(until)) {
  }
}

// The machine's load average over the last minute.
std::string machineLoad() {
  const std::string loads = testing::readTextFile("/proc/loadavg");
  return loads.substr(0, loads.find(' '));
}

// The pause after key number `key`: 10 to 20 ms, varied so that the keys
// meet the programs' timers at different moments.
std::chrono::milliseconds pauseAfter(int key) { return std::chrono::milliseconds(10 + (key * 7) % 11); }

void printFigures(const char* what, std::vector<double> milliseconds) {
  std::sort(milliseconds.begin(), milliseconds.end());
  const double p50 = bench::percentile(milliseconds, 0.50);
  const double p99 = bench::percentile(milliseconds, 0.99);
  std::printf("%s: p50 %.2f ms (goal < %.0f ms), p99 %.2f ms (goal < %.0f ms), min %.2f ms, max %.2f ms, %zu samples\n",
              what, p50, kGoalP50Milliseconds, p99, kGoalP99Milliseconds, milliseconds.front(), milliseconds.back(),
              milliseconds.size());
}

// The CPU time (user and system, seconds) a /proc stat file counts; 0 when
// it cannot be read.
double cpuSeconds(const std::filesystem::path& stat) {
  const std::string fields = testing::readTextFile(stat);
  const auto close = fields.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream read(fields.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; read >> field && index <= 15; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A process's main thread, and the whole process.
double mainThreadCpuSeconds(pid_t pid) {
  return cpuSeconds("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
}
double processCpuSeconds(pid_t pid) { return pid == 0 ? 0 : cpuSeconds("/proc/" + std::to_string(pid) + "/stat"); }

// The X server process that serves `display` (":N"); 0 when none is found.
pid_t displayServer(const std::string& display) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = testing::readTextFile(entry.path() / "cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.starts_with("Xvfb " + display + " ") || line == "Xvfb " + display) return std::stoi(name);
  }
  return 0;
}

// Round trips to a display server, timed on a thread of their own every
// 2 ms for as long as this lives.
class RoundTrips {
public:
  explicit RoundTrips(const std::string& display) : client_(display) {
    if (!client_.ok()) return;
    probe_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const auto sent = Clock::now();
        std::free(xcb_get_input_focus_reply(client_.get(), xcb_get_input_focus(client_.get()), nullptr));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        {
          const std::lock_guard lock(mutex_);
          samples_.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  // p50 and p99 of what was timed so far, milliseconds.
  std::pair<double, double> figures() {
    const std::lock_guard lock(mutex_);
    auto sorted = samples_;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return {0, 0};
    return {bench::percentile(sorted, 0.5), bench::percentile(sorted, 0.99)};
  }

private:
  XClient client_;
  std::mutex mutex_;
  std::vector<double> samples_;
  std::jthread probe_;
};

// The figures of one run of keys.
struct KeyRun {
  std::vector<double> presses;
  std::vector<double> releases;
  std::vector<double> handled;
  std::vector<double> injected;
  int lost = 0;
};

class SharedWindowInputBench : public testing::SharedAppsPrograms {
protected:
  SharedWindowInputBench() { editorOptions_ = {"--times"}; }

  // The person on a clicks the middle of the viewer's picture (xdotool on
  // a's display); returns once b's application logged the click.
  bool clickIntoViewer(const ShownWindow& viewer) {
    const auto [x, y] = onScreen(viewer, editorWidth_ / 2, editorHeight_ / 2);
    a_->runInSession({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    const std::string clicked = "button release button=1 ";
    return testing::waitUntil([&] { return editorLog().find(clicked) != std::string::npos; },
                              testing::kDesktopPatience);
  }

  // b's program's own window (its class names it, its process is the
  // program), as b's window manager lists it.
  ShownWindow bProgramWindow() const {
    const XClient onB(b_->display());
    if (!onB.ok()) return {};
    for (const auto& window : testing::managedWindows(onB, "Quandrel")) {
      if (window.pid != 0 && testing::processName(window.pid) == "quandrel") return window;
    }
    return {};
  }

  // One key at a time, as the file's comment says.
  KeyRun typeKeys(const XClient& onA, AppendedLines& log, RawKeyPresses& handledOnA, RawKeyPresses& injectedOnB) {
    KeyRun run;
    for (int key = 0; key < kWarmUpKeys + kMeasuredKeys; ++key) {
      const bool measured = key >= kWarmUpKeys;
      const auto pressSent = Clock::now();
      typeOnA(onA, true, kBenchKey);
      const auto pressed = keyArrives(log, true, editorWindow_, pressSent);
      const auto releaseSent = Clock::now();
      typeOnA(onA, false, kBenchKey);
      const auto released = pressed ? keyArrives(log, false, editorWindow_, releaseSent) : std::nullopt;
      if (!pressed || !released) {
        if (measured) ++run.lost;
        skipLines(log, kLostSettle);
        continue;
      }
      if (measured) {
        run.presses.push_back(*pressed);
        run.releases.push_back(*released);
        const auto handledAt = handledOnA.firstAfter(kBenchKey, pressSent);
        const auto injectedAt = injectedOnB.firstAfter(kBenchKey, pressSent);
        if (handledAt && injectedAt) {
          run.handled.push_back(std::chrono::duration<double, std::milli>(*handledAt - pressSent).count());
          run.injected.push_back(std::chrono::duration<double, std::milli>(*injectedAt - pressSent).count());
        }
      }
      std::this_thread::sleep_for(pauseAfter(key));
    }
    return run;
  }

  static void print(KeyRun run) {
    printFigures("  key pressed on a's viewer until b's application read it", run.presses);
    printFigures("  its release, the same way", run.releases);
    if (!run.handled.empty()) {
      std::sort(run.handled.begin(), run.handled.end());
      std::sort(run.injected.begin(), run.injected.end());
      std::printf(
          "  on the way (p50, p99): a's display handled the press after %.2f, %.2f ms; b's display handled b's "
          "injection of it after %.2f, %.2f ms (%zu samples)\n",
          bench::percentile(run.handled, 0.5), bench::percentile(run.handled, 0.99),
          bench::percentile(run.injected, 0.5), bench::percentile(run.injected, 0.99), run.handled.size());
    }
    std::sort(run.presses.begin(), run.presses.end());
    std::printf("  keys lost: %d of %d; goals met: p50 %s, p99 %s\n", run.lost, kMeasuredKeys,
                bench::percentile(run.presses, 0.50) < kGoalP50Milliseconds ? "yes" : "no",
                bench::percentile(run.presses, 0.99) < kGoalP99Milliseconds ? "yes" : "no");
  }
};

TEST_F(SharedWindowInputBench, AKeyTypedInTheViewerUntilBsApplicationReadsIt) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  const ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(clickIntoViewer(viewer)) << "b's application saw no click\n" << editorLog() << logs();
  const XClient onA(a_->display());
  ASSERT_TRUE(onA.ok()) << "a's display cannot be reached";
  AppendedLines log(editorLogFile());
  ASSERT_TRUE(log.ok()) << "b's application has no log";
  skipLines(log, std::chrono::milliseconds(200));

  RawKeyPresses handledOnA(a_->display());
  RawKeyPresses injectedOnB(b_->display());
  ASSERT_TRUE(handledOnA.ok() && injectedOnB.ok()) << "the displays lack XInput 2";

  const auto program = bProgramWindow();
  ASSERT_TRUE(program.id != XCB_WINDOW_NONE) << "b's own window is not shown";

  const pid_t serverB = displayServer(b_->display());
  const std::string loadBefore = machineLoad();
  // The shares of a core b's main thread and b's display server used.
  const auto measure = [&](KeyRun& run, double& mainShare, double& serverShare) {
    RoundTrips trips(b_->display());
    const double main = mainThreadCpuSeconds(program.pid);
    const double server = processCpuSeconds(serverB);
    const auto started = Clock::now();
    run = typeKeys(onA, log, handledOnA, injectedOnB);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    mainShare = (mainThreadCpuSeconds(program.pid) - main) / seconds;
    serverShare = (processCpuSeconds(serverB) - server) / seconds;
    const auto [p50, p99] = trips.figures();
    std::printf("  a round trip to b's display server meanwhile: p50 %.2f ms, p99 %.2f ms\n", p50, p99);
  };
  KeyRun quiet, busy;
  double quietMain = 0, quietServer = 0, busyMain = 0, busyServer = 0;
  measure(quiet, quietMain, quietServer);
  {
    bench::WindowDragger dragger(b_->display(), program.id);
    ASSERT_TRUE(dragger.ok()) << "b's display cannot be reached";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    measure(busy, busyMain, busyServer);
  }
  a_->screenshot("typed");
  b_->screenshot("typed");

  ASSERT_FALSE(quiet.presses.empty() || busy.presses.empty()) << "no key reached b's application\n"
                                                              << editorLog() << logs();
  std::printf("b's program idle (its main thread used %.0f %% of a core, b's display server %.0f %%):\n",
              quietMain * 100, quietServer * 100);
  print(quiet);
  std::printf(
      "b's main queue busy, its window resized all the while (its main thread used %.0f %% of a core, b's display "
      "server %.0f %%):\n",
      busyMain * 100, busyServer * 100);
  print(busy);
  auto quietPresses = quiet.presses;
  auto busyPresses = busy.presses;
  std::sort(quietPresses.begin(), quietPresses.end());
  std::sort(busyPresses.begin(), busyPresses.end());
  const double quietP99 = bench::percentile(quietPresses, 0.99);
  const double busyP99 = bench::percentile(busyPresses, 0.99);
  std::printf("a key's p99 with b's main queue busy: %.2f ms beside %.2f ms idle (limit: no growth)\n", busyP99,
              quietP99);
  std::printf("machine load (1-minute average) %s before, %s after\n", loadBefore.c_str(), machineLoad().c_str());
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
