// bench-harness: whole-program
// Glass to glass: a change of pixels on b's screen until a shows the same
// change in its remote screen window, between two installed programs, each
// on a machine of its own (network namespace, veth link, Avahi daemon,
// display, session bus) with 1920x1080 displays. a shows b's screen because
// the person set b's screen hand-off to "on" and moved the pointer onto b.
// The path measured: b's capture (SHM after a damage event), conversion,
// encoding, the video lane over the link, a's reassembly, decoding and
// drawing, read back from a's display as a screenshot reads it.
//
// Printed beside the goals: p50 under 20 ms and p99 under 50 ms; also the
// frames per second a shows while b's screen changes at 60 per second, and
// the CPU each program spends meanwhile (goal: under 0.3 of a core each). Measured with the view the program
// chooses and with its OpenGL view forced (drawn here by Mesa's software
// rasteriser). Needs root (the namespaces) and the
// desktop tools of scripts/setup; skips elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "bench/program_cpu.h"
#include "tests/e2e/screen_handoff_programs.h"

namespace quandrel {
namespace {

using Clock = std::chrono::steady_clock;
using bench::programCpuSeconds;
using testing::colourAt;
using testing::coloursNear;
using testing::Identity;
using testing::PatternWindow;
using testing::ProgramSide;
using testing::XClient;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kGoalP50Milliseconds = 20;
constexpr double kGoalP99Milliseconds = 50;
constexpr int kWarmUpChanges = 20;
constexpr int kMeasuredChanges = 300;
// A change that never shows on a counts as lost, not as a sample.
constexpr auto kChangeDeadline = std::chrono::milliseconds(1000);
// Per channel, for the video's compression.
constexpr int kTolerance = 40;
// The block that changes, in the middle of the screen.
constexpr int kBlock = 240;
constexpr int kBlockX = (kWidth - kBlock) / 2;
constexpr int kBlockY = (kHeight - kBlock) / 2;
constexpr auto kSustainedWindow = std::chrono::seconds(5);
constexpr double kGoalCoresEachSide = 0.3;

// The program's own choice of video view (QPainter on these virtual
// displays, whose OpenGL is Mesa's software rasteriser), and its OpenGL view
// forced.
class RemoteViewGlassToGlass : public testing::ScreenHandoffPrograms,
                               public ::testing::WithParamInterface<const char*> {
protected:
  RemoteViewGlassToGlass() { setScreenSize(kWidth, kHeight); }

  // Waits until a shows `rgb` in the block's middle; false after the deadline.
  static bool blockShown(const XClient& onA, std::uint32_t rgb, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      const auto colour = colourAt(onA, kBlockX + kBlock / 2, kBlockY + kBlock / 2);
      if (colour && coloursNear(*colour, rgb, kTolerance)) return true;
    }
    return false;
  }
};

TEST_P(RemoteViewGlassToGlass, APixelChangeOnBUntilAShowsIt) {
  const std::string view = GetParam();
  if (view != "default") a_->addProgramEnvironment("QUANDREL_VIDEO_VIEW=" + view);
  PatternWindow pattern(b_->display(), kWidth, kHeight);
  ASSERT_TRUE(pattern.ok()) << "b's display cannot be drawn on";
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startShowingB(ida, idb, pattern));
  pattern.fill(0, 0, kWidth, kHeight, 0x000000);
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  XClient onA(a_->display());
  ASSERT_TRUE(onA.ok()) << "a's display cannot be observed";
  pattern.fill(kBlockX, kBlockY, kBlock, kBlock, 0xffffff);
  const bool shown = blockShown(onA, 0xffffff, Clock::now() + testing::kDesktopPatience);
  a_->screenshot("shown");
  ASSERT_TRUE(shown) << "a never showed b's screen\n" << logs();

  std::vector<double> milliseconds;
  int lost = 0;
  for (int change = 0; change < kWarmUpChanges + kMeasuredChanges; ++change) {
    // Alternating dark and light greys, each clearly apart from the last.
    const std::uint32_t grey = change % 2 == 0 ? 0x303030 : 0xd0d0d0;
    const auto start = Clock::now();
    pattern.fill(kBlockX, kBlockY, kBlock, kBlock, grey);
    const bool arrived = blockShown(onA, grey, start + kChangeDeadline);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (change >= kWarmUpChanges) {
      if (arrived) milliseconds.push_back(took);
      else ++lost;
    }
    // Off the frame clock, so changes land at every phase of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + change % 17));
  }
  ASSERT_FALSE(milliseconds.empty()) << "no change reached a\n" << logs();
  std::sort(milliseconds.begin(), milliseconds.end());
  const double p50 = bench::percentile(milliseconds, 0.50);
  const double p99 = bench::percentile(milliseconds, 0.99);
  std::printf("video view: %s\n", view.c_str());
  std::printf("glass to glass at %dx%d: p50 %.1f ms (goal < %.0f ms), p99 %.1f ms (goal < %.0f ms), max %.1f ms, "
              "%zu samples, %d lost\n",
              kWidth, kHeight, p50, kGoalP50Milliseconds, p99, kGoalP99Milliseconds, milliseconds.back(),
              milliseconds.size(), lost);
  std::printf("goals met: p50 %s, p99 %s\n", p50 < kGoalP50Milliseconds ? "yes" : "no",
              p99 < kGoalP99Milliseconds ? "yes" : "no");

  // Sustained: b's block takes a new grey 60 times a second; every new grey
  // a shows counts as one frame seen.
  const auto cpuA = programCpuSeconds(*a_);
  const auto cpuB = programCpuSeconds(*b_);
  const auto begin = Clock::now();
  auto nextChange = begin;
  int level = 0;
  int seen = 0;
  std::optional<std::uint32_t> last;
  while (Clock::now() - begin < kSustainedWindow) {
    if (Clock::now() >= nextChange) {
      level = (level + 37) % 200;
      const auto value = static_cast<std::uint32_t>(40 + level);
      pattern.fill(kBlockX, kBlockY, kBlock, kBlock, value * 0x010101u, false);
      nextChange += std::chrono::microseconds(16667);
    }
    const auto colour = colourAt(onA, kBlockX + kBlock / 2, kBlockY + kBlock / 2);
    if (colour && (!last || !coloursNear(*colour, *last, 8))) {
      ++seen;
      last = colour;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const auto cpuAAfter = programCpuSeconds(*a_);
  const auto cpuBAfter = programCpuSeconds(*b_);
  std::printf("sustained while b changes 60 times a second: %.1f frames/s shown on a\n", seen / seconds);
  if (cpuA && cpuB && cpuAAfter && cpuBAfter) {
    std::printf("CPU meanwhile: a (viewing) %.2f cores, b (sharing) %.2f cores (goal < %.1f each)\n",
                (*cpuAAfter - *cpuA) / seconds, (*cpuBAfter - *cpuB) / seconds, kGoalCoresEachSide);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, RemoteViewGlassToGlass, ::testing::Values("default", "opengl"));

}  // namespace
}  // namespace quandrel
