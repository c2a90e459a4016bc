// Two installed programs side by side (b to the right of a), with a's
// screen hand-off for b set to "on", as the person chose it: when the
// person's pointer crosses into b, a shows b's screen. b's display shows a
// known pattern of coloured cells; what a shows is read from a's display as a
// person sees it and compared with that pattern within the tolerance of the
// video's compression. The picture follows changes on b, survives lost
// datagrams on the video lane, and ends on either side.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/e2e/screen_handoff_programs.h"
#include "tests/e2e/screen_pattern.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kDesktopPatience;
using testing::kScreenHeight;
using testing::kScreenWidth;
using testing::PatternWindow;
using testing::ProgramSide;
using testing::waitUntil;
using testing::XClient;

using Palette = testing::CellPattern::Palette;
constexpr testing::CellPattern kCells{kScreenWidth, kScreenHeight};
// Per channel; H.264 at the balanced quality keeps flat cells much closer.
constexpr int kTolerance = 40;
// The view lane's port, and the video lane's beside it.
constexpr int kVideoPort = 42475;
// The library that stands in for a lossy link (udp_loss_shim.cpp).
constexpr const char* kLossShim = QUANDREL_E2E_UDP_LOSS_SHIM;

// The side of the ticking square in b's top left corner, away from every
// cell's centre.
constexpr int kTicker = 48;

// Keeps a window changing colour at 60 per second while it lives.
class Ticking {
public:
  explicit Ticking(PatternWindow& window)
      : thread_([&window](std::stop_token stop) {
          window.raise();
          for (std::uint32_t tick = 0; !stop.stop_requested(); ++tick) {
            window.fill(0, 0, kTicker, kTicker, tick % 2 == 0 ? 0x000000 : 0xffffff);
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
          }
        }) {}

private:
  std::jthread thread_;
};

// Two sets of clearly different colours: every cell changes between them.
constexpr Palette kFirst = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff, 0x00ffff, 0xffffff, 0x202020,
                            0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xc0c0c0, 0xff8000};
constexpr Palette kSecond = {0x00ffff, 0xff00ff, 0xffff00, 0x0000ff, 0x00ff00, 0xff0000, 0x202020, 0xffffff,
                             0x008080, 0x800080, 0x808000, 0x000080, 0x008000, 0x800000, 0xff8000, 0xc0c0c0};

// Paints `palette` in cells over the whole of b's screen.
void paint(PatternWindow& pattern, const Palette& palette) { kCells.paint(pattern, palette); }

// Whether the display shows `palette`.
bool shows(const XClient& client, const Palette& palette) { return kCells.shows(client, palette, kTolerance); }

class RemoteScreenProgramIntegrationTest : public testing::ScreenHandoffPrograms {
protected:
  // Both started as ScreenHandoffPrograms::startShowingB leaves them, with
  // the first palette in front on b (`pattern_`) and a's display observed
  // (`onA_`).
  void startShowingB(Identity& ida, Identity& idb) {
    pattern_.emplace(b_->display(), kScreenWidth, kScreenHeight);
    ASSERT_TRUE(pattern_->ok()) << "b's display cannot be drawn on";
    ASSERT_NO_FATAL_FAILURE(ScreenHandoffPrograms::startShowingB(ida, idb, *pattern_));
    paint(*pattern_, kFirst);
    XClient onB(b_->display());
    ASSERT_TRUE(waitUntil([&] { return shows(onB, kFirst); }, kDesktopPatience))
        << "the pattern is not in front on b";
    onA_.emplace(a_->display());
    ASSERT_TRUE(onA_->ok()) << "a's display cannot be observed";
  }

  // Waits until a's display shows `palette`; a screenshot of both sides
  // named `name` either way.
  void expectAShows(const Palette& palette, const std::string& name) {
    const bool shown = waitUntil([&] { return shows(*onA_, palette); }, kDesktopPatience);
    a_->screenshot(name);
    b_->screenshot(name);
    EXPECT_TRUE(shown) << "a does not show b's screen (" << name << ")\n" << logs();
  }

  std::optional<PatternWindow> pattern_;
  std::optional<XClient> onA_;
};

TEST_F(RemoteScreenProgramIntegrationTest, CrossingIntoBShowsBsScreenOnAAndFollowsIt) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startShowingB(ida, idb));
  EXPECT_FALSE(shows(*onA_, kFirst)) << "a shows the pattern before the pointer crossed";

  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  expectAShows(kFirst, "shown");
  paint(*pattern_, kSecond);
  expectAShows(kSecond, "changed");
  // The middle of one cell changes alone, a small change that travels as a
  // picture of that part only, drawn over what a shows: that cell shows it
  // and every other cell stays as it was.
  Palette oneCell = kSecond;
  oneCell[5] = 0x404040;
  constexpr int kPartWidth = kScreenWidth / 8;
  constexpr int kPartHeight = kScreenHeight / 8;
  pattern_->fill(kCells.cellX(5) + kPartWidth / 2, kCells.cellY(5) + kPartHeight / 2, kPartWidth, kPartHeight,
                 oneCell[5]);
  expectAShows(oneCell, "one-cell");

  ASSERT_NO_FATAL_FAILURE(returnToA(idb));
  EXPECT_TRUE(waitUntil([&] { return !shows(*onA_, oneCell); }, kDesktopPatience))
      << "a still shows b's screen after the pointer came back\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return b.count("View teardown reason=peer-end peer=" + ida.id) > 0; }, kDesktopPatience))
      << "b went on sharing its screen\n"
      << logs();
  a.screenshot("returned");
  EXPECT_TRUE(a.programRunning() && b.programRunning()) << logs();
}

// While b's screen keeps changing (a small ticking square in a corner, as a
// clock or a cursor would), frames travel as datagrams and a's status line
// says so. With a third of b's video datagrams lost, a asks for key frames
// and then for the stream; the status line names the stream, and the
// picture keeps following b.
TEST_F(RemoteScreenProgramIntegrationTest, ThePictureRecoversWhileDatagramsOfTheVideoLaneAreLost) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  const std::filesystem::path loss = scratch_ / "udp-loss";
  b.addProgramEnvironment(testing::preloading(kLossShim));
  b.addProgramEnvironment("QUANDREL_E2E_UDP_LOSS=" + loss.string());
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startShowingB(ida, idb));
  PatternWindow ticker(b.display(), kTicker, kTicker);
  ASSERT_TRUE(ticker.ok()) << "b's display cannot be drawn on";
  Ticking ticking(ticker);
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  expectAShows(kFirst, "before-loss");
  const auto statusSays = [&](std::string_view transport) {
    return a.windowText(std::filesystem::path(testing::kWindowReader)).find(transport) != std::string::npos;
  };
  // A sanitized program encodes a few frames a second: no frame follows the
  // first key frame within the viewer's 0.15 s, so its frames take the
  // stream from the start, and only what follows is checked. Otherwise a key
  // frame that is not acknowledged in half a second moves its view to
  // the stream for good, which a loaded machine can bring about before any
  // datagram is lost; a new view starts on datagrams again.
  bool datagrams = !testing::kSanitizerRuntime.empty();
  for (int view = 1; view <= 3 && !datagrams; ++view) {
    if (view > 1) {
      const int ended = b.count("View teardown reason=peer-end peer=" + ida.id);
      ASSERT_NO_FATAL_FAILURE(returnToA(idb));
      ASSERT_TRUE(waitUntil(
          [&] { return b.count("View teardown reason=peer-end peer=" + ida.id) > ended && !shows(*onA_, kFirst); },
          kDesktopPatience))
          << "the view did not end\n"
          << logs();
      ASSERT_NO_FATAL_FAILURE(crossToB(idb));
      expectAShows(kFirst, "before-loss-" + std::to_string(view));
    }
    datagrams = waitUntil([&] { return statusSays("DTLS UDP"); }, std::chrono::seconds(10));
  }
  EXPECT_TRUE(datagrams) << "frames of a changing screen do not come as datagrams\n"
                         << a.windowText(std::filesystem::path(testing::kWindowReader)) << logs();

  // A third of b's video datagrams lost from now on.
  testing::writePrivateFile(loss, "33 " + std::to_string(kVideoPort) + "\n");
  EXPECT_TRUE(waitUntil([&] { return statusSays("binary TLS"); }, kDesktopPatience))
      << "the session never moved to the stream\n"
      << a.windowText(std::filesystem::path(testing::kWindowReader)) << logs();
  paint(*pattern_, kSecond);
  expectAShows(kSecond, "under-loss");
  paint(*pattern_, kFirst);
  expectAShows(kFirst, "under-loss-again");
  EXPECT_TRUE(a.programRunning() && b.programRunning()) << logs();
}

TEST_F(RemoteScreenProgramIntegrationTest, BQuittingEndsTheViewOnA) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startShowingB(ida, idb));
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  expectAShows(kFirst, "shown");

  b.quitProgram();
  EXPECT_TRUE(waitUntil([&] { return !shows(*onA_, kFirst); }, kDesktopPatience))
      << "a still shows b's screen after b quit\n"
      << logs();
  a.screenshot("after-b-quit");
  EXPECT_TRUE(a.programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
