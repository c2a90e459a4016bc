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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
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

  const std::string loadBefore = machineLoad();
  std::vector<double> presses;
  std::vector<double> releases;
  std::vector<double> handled;
  std::vector<double> injected;
  int lost = 0;
  for (int key = 0; key < kWarmUpKeys + kMeasuredKeys; ++key) {
    const bool measured = key >= kWarmUpKeys;
    const auto pressSent = Clock::now();
    typeOnA(onA, true, kBenchKey);
    const auto pressed = keyArrives(log, true, editorWindow_, pressSent);
    const auto releaseSent = Clock::now();
    typeOnA(onA, false, kBenchKey);
    const auto released = pressed ? keyArrives(log, false, editorWindow_, releaseSent) : std::nullopt;
    if (!pressed || !released) {
      if (measured) ++lost;
      skipLines(log, kLostSettle);
      continue;
    }
    if (measured) {
      presses.push_back(*pressed);
      releases.push_back(*released);
      const auto handledAt = handledOnA.firstAfter(kBenchKey, pressSent);
      const auto injectedAt = injectedOnB.firstAfter(kBenchKey, pressSent);
      if (handledAt && injectedAt) {
        handled.push_back(std::chrono::duration<double, std::milli>(*handledAt - pressSent).count());
        injected.push_back(std::chrono::duration<double, std::milli>(*injectedAt - pressSent).count());
      }
    }
    std::this_thread::sleep_for(pauseAfter(key));
  }
  a_->screenshot("typed");
  b_->screenshot("typed");

  ASSERT_FALSE(presses.empty()) << "no key reached b's application\n" << editorLog() << logs();
  printFigures("key pressed on a's viewer until b's application read it", presses);
  printFigures("  its release, the same way", releases);
  if (!handled.empty()) {
    std::sort(handled.begin(), handled.end());
    std::sort(injected.begin(), injected.end());
    std::printf(
        "  on the way (p50, p99): a's display handled the press after %.2f, %.2f ms; b's display handled b's "
        "injection of it after %.2f, %.2f ms (%zu samples)\n",
        bench::percentile(handled, 0.5), bench::percentile(handled, 0.99), bench::percentile(injected, 0.5),
        bench::percentile(injected, 0.99), handled.size());
  }
  std::printf("keys lost: %d of %d; machine load (1-minute average) %s before, %s after\n", lost, kMeasuredKeys,
              loadBefore.c_str(), machineLoad().c_str());
  std::sort(presses.begin(), presses.end());
  std::printf("goals met: p50 %s, p99 %s\n", bench::percentile(presses, 0.50) < kGoalP50Milliseconds ? "yes" : "no",
              bench::percentile(presses, 0.99) < kGoalP99Milliseconds ? "yes" : "no");
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
