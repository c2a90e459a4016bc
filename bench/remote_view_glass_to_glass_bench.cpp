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
// Two changes are measured: a 240x240 block in the middle of the screen
// taking a new grey (a small change, 2.8 % of the pixels), and the whole
// screen scrolling up by a band of 40 rows. For each: glass to glass, then
// the frames per second a shows while b's screen changes 60 times a second
// and the CPU each program spends meanwhile.
//
// Beside each figure, the same measured the same way in the same run, right
// after ours and on the same cores: x11vnc sharing a display and TigerVNC's
// viewer showing it (bench/vnc_reference.h; left out where they are not
// installed). Printed beside the goals: p50 under 20 ms and p99 under 50 ms;
// under 0.3 of a core each side; on the block, the sharing side at most 2x
// x11vnc's CPU, the viewing side at most 3x the viewer's, glass to glass p50
// at most half of theirs; on the scroll, p50 at most theirs and at least
// their frames shown. Measured with the view the program chooses and with
// its OpenGL view forced (drawn here by Mesa's software rasteriser). Needs
// root (the namespaces) and the desktop tools of scripts/setup; skips
// elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentiles.h"
#include "bench/program_cpu.h"
#include "bench/vnc_reference.h"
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
constexpr int kMeasuredScrolls = 120;
// A change that never shows on a counts as lost, not as a sample.
constexpr auto kChangeDeadline = std::chrono::milliseconds(1000);
// Per channel, for the video's compression.
constexpr int kTolerance = 40;
// The block that changes, in the middle of the screen.
constexpr int kBlock = 240;
constexpr int kBlockX = (kWidth - kBlock) / 2;
constexpr int kBlockY = (kHeight - kBlock) / 2;
// The scrolled screen: bands of 40 rows in six colours, one band a step;
// the probe sits in the middle of a band.
constexpr int kBand = 40;
constexpr int kBands = kHeight / kBand;
constexpr std::uint32_t kPalette[] = {0x000000, 0xffffff, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
constexpr int kProbeX = kWidth / 2;
constexpr int kProbeBand = kBands / 2;
constexpr int kProbeY = kProbeBand * kBand + kBand / 2;
constexpr auto kSustainedWindow = std::chrono::seconds(5);
constexpr auto kChangeInterval = std::chrono::microseconds(16667);
constexpr double kGoalCoresEachSide = 0.3;
constexpr double kSharingLimit = 2.0;       // x our CPU against x11vnc's, block
constexpr double kViewingLimit = 3.0;       // x our CPU against the viewer's, block
constexpr double kBlockLatencyLimit = 0.5;  // x our p50 against theirs, block

using CpuReader = std::function<std::optional<double>()>;

struct Latency {
  double p50 = 0;
  double p99 = 0;
  double max = 0;
  std::size_t samples = 0;
  int lost = 0;
};

struct Sustained {
  double framesPerSecond = 0;
  std::optional<double> viewingCores;
  std::optional<double> sharingCores;
};

struct Figures {
  Latency latency;
  Sustained sustained;
};

std::uint32_t bandColour(int band) { return kPalette[band % std::size(kPalette)]; }

// Waits until `onViewer` shows `rgb` at (x, y); false after the deadline.
bool shown(const XClient& onViewer, int x, int y, std::uint32_t rgb, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    const auto colour = colourAt(onViewer, x, y);
    if (colour && coloursNear(*colour, rgb, kTolerance)) return true;
  }
  return false;
}

Latency latencyOf(std::vector<double> milliseconds, int lost) {
  Latency latency;
  latency.lost = lost;
  latency.samples = milliseconds.size();
  if (milliseconds.empty()) return latency;
  std::sort(milliseconds.begin(), milliseconds.end());
  latency.p50 = bench::percentile(milliseconds, 0.50);
  latency.p99 = bench::percentile(milliseconds, 0.99);
  latency.max = milliseconds.back();
  return latency;
}

// `change(step)` 60 times a second for the sustained window; every new
// colour at (x, y) on the viewer counts as one frame seen.
Sustained sustain(const char* what, const std::function<void(int)>& change, const XClient& onViewer, int x, int y,
                  const CpuReader& viewing, const CpuReader& sharing) {
  // On stderr as it happens, for a profiler to attach to the stretch.
  std::fprintf(stderr, "sustained %s begins\n", what);
  const auto viewingBefore = viewing();
  const auto sharingBefore = sharing();
  const auto begin = Clock::now();
  auto nextChange = begin;
  int step = 0;
  int seen = 0;
  std::optional<std::uint32_t> last;
  while (Clock::now() - begin < kSustainedWindow) {
    if (Clock::now() >= nextChange) {
      change(step++);
      nextChange += kChangeInterval;
    }
    const auto colour = colourAt(onViewer, x, y);
    if (colour && (!last || !coloursNear(*colour, *last, 8))) {
      ++seen;
      last = colour;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  std::fprintf(stderr, "sustained %s ends\n", what);
  const auto viewingAfter = viewing();
  const auto sharingAfter = sharing();
  Sustained sustained;
  sustained.framesPerSecond = seen / seconds;
  if (viewingBefore && viewingAfter) sustained.viewingCores = (*viewingAfter - *viewingBefore) / seconds;
  if (sharingBefore && sharingAfter) sustained.sharingCores = (*sharingAfter - *sharingBefore) / seconds;
  return sustained;
}

// The block takes alternating greys, each waited for on the viewer, then a
// new grey 60 times a second. The block shows white on the viewer already.
Figures measureBlock(PatternWindow& pattern, const XClient& onViewer, const CpuReader& viewing,
                     const CpuReader& sharing) {
  std::vector<double> milliseconds;
  int lost = 0;
  for (int change = 0; change < kWarmUpChanges + kMeasuredChanges; ++change) {
    // Alternating dark and light greys, each clearly apart from the last.
    const std::uint32_t grey = change % 2 == 0 ? 0x303030 : 0xd0d0d0;
    const auto start = Clock::now();
    pattern.fill(kBlockX, kBlockY, kBlock, kBlock, grey);
    const bool arrived = shown(onViewer, kBlockX + kBlock / 2, kBlockY + kBlock / 2, grey, start + kChangeDeadline);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (change >= kWarmUpChanges) {
      if (arrived)
        milliseconds.push_back(took);
      else
        ++lost;
    }
    // Off the frame clock, so changes land at every phase of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + change % 17));
  }
  Figures figures;
  figures.latency = latencyOf(std::move(milliseconds), lost);
  figures.sustained = sustain(
      "block",
      [&](int step) {
        const auto value = static_cast<std::uint32_t>(40 + (step * 37) % 200);
        pattern.fill(kBlockX, kBlockY, kBlock, kBlock, value * 0x010101u, false);
      },
      onViewer, kBlockX + kBlock / 2, kBlockY + kBlock / 2, viewing, sharing);
  return figures;
}

// The whole screen scrolls up a band at a time; each step waited for at the
// probe, then 60 steps a second.
Figures measureScroll(PatternWindow& pattern, const XClient& onViewer, const CpuReader& viewing,
                      const CpuReader& sharing) {
  for (int band = 0; band < kBands; ++band) pattern.fill(0, band * kBand, kWidth, kBand, bandColour(band), false);
  pattern.fill(0, 0, 1, 1, bandColour(0));
  int scrolled = 0;
  const auto step = [&] {
    ++scrolled;
    pattern.scrollUp(kWidth, kHeight, kBand, bandColour(kBands - 1 + scrolled));
  };
  shown(onViewer, kProbeX, kProbeY, bandColour(kProbeBand), Clock::now() + testing::kDesktopPatience);
  std::vector<double> milliseconds;
  int lost = 0;
  for (int change = 0; change < kWarmUpChanges + kMeasuredScrolls; ++change) {
    const auto start = Clock::now();
    step();
    const bool arrived = shown(onViewer, kProbeX, kProbeY, bandColour(kProbeBand + scrolled), start + kChangeDeadline);
    const auto took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (change >= kWarmUpChanges) {
      if (arrived)
        milliseconds.push_back(took);
      else
        ++lost;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + change % 17));
  }
  Figures figures;
  figures.latency = latencyOf(std::move(milliseconds), lost);
  figures.sustained = sustain(
      "scroll", [&](int) { step(); }, onViewer, kProbeX, kProbeY, viewing, sharing);
  return figures;
}

std::string cores(const std::optional<double>& value) {
  if (!value) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", *value);
  return text;
}

void print(const char* who, const Figures& figures) {
  const Latency& l = figures.latency;
  std::printf(
      "  %-24s glass to glass p50 %.1f ms, p99 %.1f ms, max %.1f ms, %zu samples, %d lost; "
      "%.1f frames/s shown; CPU viewing %s cores, sharing %s cores\n",
      who, l.p50, l.p99, l.max, l.samples, l.lost, figures.sustained.framesPerSecond,
      cores(figures.sustained.viewingCores).c_str(), cores(figures.sustained.sharingCores).c_str());
}

std::string ratio(const std::optional<double>& ours, const std::optional<double>& theirs) {
  if (!ours || !theirs || *theirs <= 0) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", *ours / *theirs);
  return text;
}

const char* met(bool yes) { return yes ? "yes" : "no"; }

// Our figures beside the goals and, when measured, beside the reference's.
void report(const char* change, const Figures& ours, const std::optional<Figures>& vnc, bool block) {
  std::printf("%s:\n", change);
  print("ours:", ours);
  const Latency& l = ours.latency;
  std::printf("  goals: p50 < %.0f ms %s, p99 < %.0f ms %s, CPU < %.1f cores each %s\n", kGoalP50Milliseconds,
              met(l.p50 < kGoalP50Milliseconds), kGoalP99Milliseconds, met(l.p99 < kGoalP99Milliseconds),
              kGoalCoresEachSide,
              met(ours.sustained.viewingCores.value_or(1e9) < kGoalCoresEachSide &&
                  ours.sustained.sharingCores.value_or(1e9) < kGoalCoresEachSide));
  if (!vnc) {
    std::printf("  x11vnc + vncviewer: not measured (not installed: scripts/setup --bench, or did not start)\n");
    return;
  }
  print("x11vnc + vncviewer:", *vnc);
  const auto& o = ours.sustained;
  const auto& t = vnc->sustained;
  const double latency = vnc->latency.p50 > 0 ? l.p50 / vnc->latency.p50 : 0;
  if (block) {
    std::printf(
        "  against them: sharing CPU %s (limit %.1fx) %s, viewing CPU %s (limit %.1fx) %s, "
        "p50 %.2fx (limit %.1fx) %s, frames shown %.2fx\n",
        ratio(o.sharingCores, t.sharingCores).c_str(), kSharingLimit,
        met(o.sharingCores && t.sharingCores && *o.sharingCores <= kSharingLimit * *t.sharingCores),
        ratio(o.viewingCores, t.viewingCores).c_str(), kViewingLimit,
        met(o.viewingCores && t.viewingCores && *o.viewingCores <= kViewingLimit * *t.viewingCores), latency,
        kBlockLatencyLimit, met(latency > 0 && latency <= kBlockLatencyLimit),
        t.framesPerSecond > 0 ? o.framesPerSecond / t.framesPerSecond : 0);
  } else {
    const double frames = t.framesPerSecond > 0 ? o.framesPerSecond / t.framesPerSecond : 0;
    std::printf(
        "  against them: p50 %.2fx (limit 1.0x) %s, frames shown %.2fx (limit at least 1.0x) %s, "
        "sharing CPU %s, viewing CPU %s\n",
        latency, met(latency > 0 && latency <= 1.0), frames, met(frames >= 1.0),
        ratio(o.sharingCores, t.sharingCores).c_str(), ratio(o.viewingCores, t.viewingCores).c_str());
  }
}

// The reference's block and scroll, measured the same way on its own pair
// of displays; nothing when it is not available.
std::optional<std::pair<Figures, Figures>> measureReference() {
  bench::VncReference vnc(kWidth, kHeight, QUANDREL_E2E_OUTPUT);
  if (!vnc.available()) return std::nullopt;
  PatternWindow pattern(vnc.sharedDisplay(), kWidth, kHeight);
  XClient onViewer(vnc.viewedDisplay());
  if (!pattern.ok() || !onViewer.ok()) return std::nullopt;
  pattern.raise();
  pattern.fill(0, 0, kWidth, kHeight, 0x000000);
  pattern.fill(kBlockX, kBlockY, kBlock, kBlock, 0xffffff);
  if (!shown(onViewer, kBlockX + kBlock / 2, kBlockY + kBlock / 2, 0xffffff,
             Clock::now() + testing::kDesktopPatience)) {
    return std::nullopt;
  }
  const CpuReader viewing = [&] { return vnc.viewerCpuSeconds(); };
  const CpuReader sharing = [&] { return vnc.serverCpuSeconds(); };
  Figures block = measureBlock(pattern, onViewer, viewing, sharing);
  Figures scroll = measureScroll(pattern, onViewer, viewing, sharing);
  return std::pair{block, scroll};
}

// The program's own choice of video view (QPainter on these virtual
// displays, whose OpenGL is Mesa's software rasteriser), and its OpenGL view
// forced.
class RemoteViewGlassToGlass : public testing::ScreenHandoffPrograms,
                               public ::testing::WithParamInterface<const char*> {
protected:
  RemoteViewGlassToGlass() { setScreenSize(kWidth, kHeight); }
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
  const bool first = shown(onA, kBlockX + kBlock / 2, kBlockY + kBlock / 2, 0xffffff,
                           Clock::now() + testing::kDesktopPatience);
  a_->screenshot("shown");
  ASSERT_TRUE(first) << "a never showed b's screen\n" << logs();

  const CpuReader viewing = [&] { return programCpuSeconds(*a_); };
  const CpuReader sharing = [&] { return programCpuSeconds(*b_); };
  const Figures block = measureBlock(pattern, onA, viewing, sharing);
  const Figures scroll = measureScroll(pattern, onA, viewing, sharing);
  a_->screenshot("scrolled");
  ASSERT_GT(block.latency.samples, 0u) << "no change reached a\n" << logs();
  const auto reference = measureReference();

  std::printf("video view: %s, %dx%d, changes 60 times a second while sustained\n", view.c_str(), kWidth, kHeight);
  report("240x240 block", block, reference ? std::optional(reference->first) : std::nullopt, true);
  report("full-screen scroll", scroll, reference ? std::optional(reference->second) : std::nullopt, false);
}

INSTANTIATE_TEST_SUITE_P(Views, RemoteViewGlassToGlass, ::testing::Values("default", "opengl"));

}  // namespace
}  // namespace quandrel
