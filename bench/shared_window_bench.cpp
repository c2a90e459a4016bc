// bench-harness: whole-program
// A shared window between two installed programs, each on a machine of its
// own (network namespace, veth link, Avahi daemon, display with a window
// manager, session bus) with 1920x1080 displays: the tests' own application
// on b with a 1280x800 window, opened on a from a's Shared Apps block
// ("Open", pressed through the accessibility tree) into a viewer process.
//
// Printed beside the goals, measured in this run:
// - from the press of "Open" until a's viewer window shows the application's
//   picture (goal: under 1 s), over several opens;
// - while the window changes 60 times a second on b, from each change until
//   a's viewer shows it (goal: p50 under 40 ms; p99 printed beside it), and
//   the frames per second a shows;
// - the CPU each side spends per second of that streaming: b's program, a's
//   program and a's viewer (no goal is set; printed for comparison).
// The path measured: b's capture of the window, conversion, encoding, the
// view lane over the link, a's program handing the frame to the viewer's
// pipe, the viewer's decoding and drawing, read back from a's display as a
// screenshot reads it. Needs root (the namespaces) and the desktop tools of
// scripts/setup; skips elsewhere.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "bench/program_cpu.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using bench::programCpuSeconds;
using testing::Identity;
using testing::kCaptureEnded;
using testing::kCaptureStarted;
using testing::ShownWindow;
using testing::XClient;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kGoalOpenSeconds = 1.0;
constexpr double kGoalP50Milliseconds = 40;
constexpr int kOpens = 5;
constexpr auto kWarmUp = std::chrono::seconds(1);
constexpr auto kMeasured = std::chrono::seconds(6);
constexpr auto kChangeInterval = std::chrono::microseconds(16667);
// Per channel, for the video's compression.
constexpr int kTolerance = 40;
// Each change writes its number (Gray code, so that a picture caught between
// two changes reads as one of them) into a row of black and white blocks at
// the window's top left, and repaints a large area of content with a new
// grey, so that much of the window changes.
constexpr int kBits = 8;
constexpr int kBlock = 64;
constexpr int kContentX = 160;
constexpr int kContentY = 160;
constexpr int kContentWidth = 960;
constexpr int kContentHeight = 560;

std::uint32_t grayCode(std::uint32_t value) { return value ^ (value >> 1); }

std::uint32_t fromGrayCode(std::uint32_t code) {
  std::uint32_t value = code;
  for (std::uint32_t shift = code >> 1; shift != 0; shift >>= 1) value ^= shift;
  return value;
}

// Draws into the application's window on b from a client of its own, as
// the application's own drawing would change it.
class WindowPainter {
public:
  WindowPainter(const std::string& display, xcb_window_t window) : client_(display), window_(window) {
    if (!client_.ok()) return;
    gc_ = xcb_generate_id(client_.get());
    xcb_create_gc(client_.get(), gc_, window_, 0, nullptr);
    client_.sync();
  }

  bool ok() const { return client_.ok(); }

  // The change numbered `change` (modulo 2^kBits), without waiting for the
  // server.
  void paint(std::uint32_t change) {
    const std::uint32_t code = grayCode(change % (1u << kBits));
    for (int bit = 0; bit < kBits; ++bit) {
      fill(bit * kBlock, 0, kBlock, kBlock, (code >> bit) & 1u ? 0xffffff : 0x000000);
    }
    const std::uint32_t grey = 0x40 + (change * 37) % 0x80;
    fill(kContentX, kContentY, kContentWidth, kContentHeight, grey * 0x010101u);
    xcb_flush(client_.get());
  }

private:
  void fill(int x, int y, int width, int height, std::uint32_t rgb) {
    xcb_change_gc(client_.get(), gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t area{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(client_.get(), window_, gc_, 1, &area);
  }

  XClient client_;
  xcb_window_t window_;
  xcb_gcontext_t gc_ = 0;
};

// The change number a's display shows in the viewer's picture whose top
// left is at (`left`, `top`); nothing while a block is neither black nor
// white.
std::optional<std::uint32_t> shownChange(const XClient& onA, int left, int top) {
  auto* reply = xcb_get_image_reply(
      onA.get(),
      xcb_get_image(onA.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, onA.root(), static_cast<std::int16_t>(left),
                    static_cast<std::int16_t>(top + kBlock / 2), kBits * kBlock, 1, ~0u),
      nullptr);
  if (reply == nullptr) return std::nullopt;
  const std::uint8_t* bgrx = xcb_get_image_data(reply);
  std::optional<std::uint32_t> code = 0;
  for (int bit = 0; bit < kBits && code; ++bit) {
    const std::uint8_t* pixel = bgrx + 4 * (bit * kBlock + kBlock / 2);
    const std::uint32_t rgb = (std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0];
    if (testing::coloursNear(rgb, 0xffffff, kTolerance)) {
      *code |= 1u << bit;
    } else if (!testing::coloursNear(rgb, 0x000000, kTolerance)) {
      code.reset();
    }
  }
  std::free(reply);
  if (!code) return std::nullopt;
  return fromGrayCode(*code);
}

class SharedWindowBench : public testing::SharedAppsPrograms {
protected:
  SharedWindowBench() {
    screen_ = "1920x1080";
    editorWidth_ = kWidth;
    editorHeight_ = kHeight;
  }

  // Whether a's display shows the application's pattern in `window`, whose
  // picture is at its bottom (a menu bar may be above it).
  bool showsPattern(const ShownWindow& window) const {
    using Pattern = testing::TestApplicationPattern;
    if (window.width != kWidth || window.height < kHeight) return false;
    const int top = window.y + window.height - kHeight;
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        const int x = Pattern::centre(column, kWidth);
        const int y = Pattern::centre(row, kHeight);
        const auto colour = testing::colourAt(*onA_, window.x + x, top + y);
        if (!colour || !testing::coloursNear(*colour, Pattern::colourAt(x, y, kWidth, kHeight), kTolerance)) {
          return false;
        }
      }
    }
    return true;
  }

  struct TimedOpen {
    // From the press until a showed the viewer's window, until b logged that
    // it started capturing the application's window, and until a showed the
    // application's picture in the viewer's window.
    double window = 0;
    double capture = 0;
    double picture = 0;
    ShownWindow shown;
  };

  // Seconds from `monotonic` (seconds of the monotonic clock) until now.
  static double secondsSince(double monotonic) {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count() - monotonic;
  }

  // Presses "Open" and times what a shows; nothing when a showed no picture
  // within the patience.
  std::optional<TimedOpen> timedOpen() {
    std::optional<double> pressedAt;
    testing::waitUntil(
        [&] {
          const std::string said = a_->runInSession({"timeout", "20", "/usr/bin/python3",
                                                     std::string(testing::kButtonPresser),
                                                     testing::ProgramSide::kWindowTitle, testing::kOpenEditorButton});
          const auto at = said.find("pressed at ");
          if (at != std::string::npos) pressedAt = std::stod(said.substr(at + 11));
          return pressedAt.has_value();
        },
        testing::kProgramPatience);
    if (!pressedAt) return std::nullopt;
    std::optional<double> windowAt;
    std::optional<double> captureAt;
    const int captures = b_->count(kCaptureStarted);
    const auto deadline = Clock::now() + testing::kProgramPatience;
    for (int poll = 0; Clock::now() < deadline; ++poll) {
      // The window manager is woken now and then (see nudgeWindowManager),
      // not on every look, which would slow the looking.
      if (poll % 20 == 19) a_->nudgeWindowManager();
      const auto windows = testing::managedWindows(*onA_, testing::kViewerClassPrefix);
      if (windows.size() == 1 && !windowAt) windowAt = secondsSince(*pressedAt);
      if (!captureAt && b_->count(kCaptureStarted) > captures) captureAt = secondsSince(*pressedAt);
      if (windows.size() == 1 && showsPattern(windows.front())) {
        const double picture = secondsSince(*pressedAt);
        return TimedOpen{*windowAt, captureAt.value_or(picture), picture, windows.front()};
      }
    }
    return std::nullopt;
  }
};

TEST_F(SharedWindowBench, OpenAndAWindowChanging60TimesASecond) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));

  // Open to first frame, over several opens: each closed again on a and
  // gone before the next.
  std::vector<double> opens;
  std::vector<double> windows;
  std::vector<double> captures;
  std::optional<ShownWindow> viewer;
  for (int open = 0; open < kOpens; ++open) {
    if (viewer) {
      const int ended = b_->count(kCaptureEnded);
      closeWindow(*viewer);
      ASSERT_TRUE(testing::waitUntil([&] { return viewerGone(viewer->pid) && b_->count(kCaptureEnded) > ended; },
                                     testing::kDesktopPatience))
          << "the viewer did not end\n"
          << logs();
    }
    const auto opened = timedOpen();
    ASSERT_TRUE(opened.has_value()) << "a never showed the application's window\n" << logs();
    opens.push_back(opened->picture);
    windows.push_back(opened->window);
    captures.push_back(opened->capture);
    viewer = opened->shown;
  }
  a_->screenshot("opened");
  std::sort(opens.begin(), opens.end());
  std::sort(windows.begin(), windows.end());
  std::sort(captures.begin(), captures.end());
  std::printf("open to first frame at %dx%d: median %.0f ms, max %.0f ms over %d opens (goal < %.0f ms)\n", kWidth,
              kHeight, 1000 * bench::percentile(opens, 0.5), 1000 * opens.back(), kOpens, 1000 * kGoalOpenSeconds);
  std::printf("  on the way (medians): a showed the viewer's window after %.0f ms, b started capturing after %.0f ms\n",
              1000 * bench::percentile(windows, 0.5), 1000 * bench::percentile(captures, 0.5));
  std::printf("goal met: median %s, every open %s\n", bench::percentile(opens, 0.5) < kGoalOpenSeconds ? "yes" : "no",
              opens.back() < kGoalOpenSeconds ? "yes" : "no");

  // The window changing 60 times a second.
  WindowPainter painter(b_->display(), editorWindow_);
  ASSERT_TRUE(painter.ok()) << "b's display cannot be drawn on";
  const int left = viewer->x;
  const int top = viewer->y + viewer->height - kHeight;
  std::array<std::atomic<std::int64_t>, 1u << kBits> paintedAt{};
  std::atomic<std::uint32_t> painted{0};
  std::jthread changing([&](std::stop_token stop) {
    auto next = Clock::now();
    for (std::uint32_t change = 1; !stop.stop_requested(); ++change) {
      std::this_thread::sleep_until(next);
      paintedAt[change % paintedAt.size()] = Clock::now().time_since_epoch().count();
      painted = change;
      painter.paint(change);
      next += kChangeInterval;
    }
  });

  std::vector<double> milliseconds;
  int seen = 0;
  std::optional<std::uint32_t> last;
  const auto begin = Clock::now();
  std::optional<Clock::time_point> measuring;
  std::optional<double> cpuA, cpuViewer, cpuB;
  while (Clock::now() - begin < kWarmUp + kMeasured) {
    if (!measuring && Clock::now() - begin >= kWarmUp) {
      measuring = Clock::now();
      cpuA = programCpuSeconds(*a_);
      cpuViewer = programCpuSeconds(*a_, testing::kViewerProgram);
      cpuB = programCpuSeconds(*b_);
    }
    const auto shown = shownChange(*onA_, left, top);
    const auto now = Clock::now();
    if (!shown || shown == last) continue;
    // Only a change painted within the last half of the numbers counts: a
    // wrong reading would otherwise pass for a very late one.
    const std::uint32_t newest = painted % paintedAt.size();
    const std::uint32_t behind = (newest - *shown) % static_cast<std::uint32_t>(paintedAt.size());
    last = shown;
    if (!measuring || behind >= paintedAt.size() / 2) continue;
    ++seen;
    const Clock::time_point at{Clock::duration(paintedAt[*shown].load())};
    milliseconds.push_back(std::chrono::duration<double, std::milli>(now - at).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - *measuring).count();
  const auto cpuAAfter = programCpuSeconds(*a_);
  const auto cpuViewerAfter = programCpuSeconds(*a_, testing::kViewerProgram);
  const auto cpuBAfter = programCpuSeconds(*b_);
  changing.request_stop();
  changing.join();
  a_->screenshot("changing");
  b_->screenshot("changing");

  ASSERT_FALSE(milliseconds.empty()) << "no change reached a's viewer\n" << logs();
  std::sort(milliseconds.begin(), milliseconds.end());
  const double p50 = bench::percentile(milliseconds, 0.50);
  const double p99 = bench::percentile(milliseconds, 0.99);
  std::printf(
      "change on b to a's viewer showing it, %dx%d window changing 60 times a second: p50 %.1f ms "
      "(goal < %.0f ms), p99 %.1f ms, max %.1f ms, %zu samples\n",
      kWidth, kHeight, p50, kGoalP50Milliseconds, p99, milliseconds.back(), milliseconds.size());
  std::printf("goal met: p50 %s\n", p50 < kGoalP50Milliseconds ? "yes" : "no");
  std::printf("frames shown on a: %.1f per second\n", seen / seconds);
  if (cpuA && cpuViewer && cpuB && cpuAAfter && cpuViewerAfter && cpuBAfter) {
    std::printf(
        "CPU per second of streaming: b (sharing) program %.2f cores; a (viewing) program %.2f + viewer %.2f "
        "cores (no goal set)\n",
        (*cpuBAfter - *cpuB) / seconds, (*cpuAAfter - *cpuA) / seconds, (*cpuViewerAfter - *cpuViewer) / seconds);
  }
}

}  // namespace
}  // namespace quandrel
