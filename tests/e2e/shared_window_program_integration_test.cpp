// Two installed programs, both desktops with a window manager, the tests'
// own application on b: a person on a opens it from b's list in a's window
// ("Open", pressed through the accessibility tree). A viewer process of its
// own on a shows the application's window as a top-level window, its
// picture b's pattern within the tolerance of the video's compression;
// it holds none of a's program's sockets and pipes but its channel's two;
// resizing that window on a resizes the application's window on b; closing
// it ends b's capture; opened again, the application quitting on b takes
// a's viewer window away and its process ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/process_descriptors.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kCaptureEnded;
using testing::kCaptureStarted;
using testing::kDesktopPatience;
using testing::kEditorHeight;
using testing::kEditorName;
using testing::kEditorWidth;
using testing::kProgramPatience;
using testing::kViewerProgram;
using testing::kViewerStarted;
using testing::processName;
using testing::ProgramSide;
using testing::ShownWindow;
using testing::waitUntil;

// Per channel; the shared window comes through the same video codec as a
// shared screen.
constexpr int kPictureTolerance = 40;
// The size the person drags the viewer window to.
constexpr int kResizedWidth = 800;
constexpr int kResizedHeight = 600;

// The size xwininfo reports for a window of b's display, "WIDTHxHEIGHT".
std::string windowSize(const ProgramSide& side, xcb_window_t window) {
  const std::string info = testing::commandOutput(
      testing::shellLine({"xwininfo", "-display", side.display(), "-id", std::to_string(window)}) + " 2>&1");
  const auto number = [&](const std::string& label) {
    const auto at = info.find(label);
    return at == std::string::npos ? std::string("?")
                                   : info.substr(at + label.size(), info.find('\n', at) - at - label.size());
  };
  return number("Width: ") + "x" + number("Height: ");
}

class SharedWindowProgramIntegrationTest : public testing::SharedAppsPrograms {
protected:
  // The viewer decodes what b sends, so it must hold nothing of a's program
  // a fault in it could hand over: none of the program's sockets, and of
  // its pipes only the two of its own channel with the program. And every
  // socket of the program is close-on-exec, so nothing else it starts holds
  // one either.
  static void expectNoneOfTheProgramsDescriptors(pid_t viewer) {
    const pid_t program = testing::parentOf(viewer);
    ASSERT_GT(program, 0);
    const auto programs = testing::descriptorsOf(program);
    const auto viewers = testing::descriptorsOf(viewer);
    ASSERT_FALSE(programs.empty() || viewers.empty()) << "cannot read /proc of " << program << " or " << viewer;
    std::set<std::string> held;
    for (const auto& [fd, target] : programs) {
      if (!testing::namesKernelObject(target)) continue;
      held.insert(target);
      EXPECT_TRUE(!target.starts_with("socket:") || testing::isCloseOnExec(program, fd)) << fd << " " << target;
    }
    std::set<std::string> pipes;
    for (const auto& [fd, target] : viewers) {
      if (!held.contains(target)) continue;
      EXPECT_TRUE(target.starts_with("pipe:")) << "the viewer holds a's " << target << " as " << fd;
      pipes.insert(target);
    }
    EXPECT_LE(pipes.size(), 2u) << "the viewer holds more of a's pipes than its channel's two";
  }

  void SetUp() override {
    SharedAppsPrograms::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }

  // The person scrolls a's window down to its Shared Apps block with the
  // mouse wheel, for a screenshot of it.
  void scrollToSharedApps() const {
    a_->runInSession({"xdotool", "mousemove", "700", "600", "click", "--repeat", "20", "--delay", "20", "5"});
  }

  // Presses "Open" beside the application in a's window and returns the
  // viewer window that appears, its picture b's window of `width` by
  // `height`.
  ShownWindow open(const std::string& shot, int width, int height) {
    EXPECT_TRUE(waitUntil([&] { return pressOpen(); }, kProgramPatience))
        << "a's window has no \"Open\" button for the application\n"
        << a_->windowText(std::filesystem::path(testing::kWindowReader));
    std::optional<ShownWindow> shown;
    const bool appeared = waitUntil(
        [&] {
          shown = viewerWindow();
          return shown && shown->width == width && shown->height >= height && showsEditorPattern(*shown, height);
        },
        kProgramPatience);
    a_->screenshot(shot);
    b_->screenshot(shot);
    EXPECT_TRUE(appeared) << (shown ? "a's viewer window is " + std::to_string(shown->width) + "x" +
                                          std::to_string(shown->height) + ", not " + std::to_string(width) + "x" +
                                          std::to_string(height) + " (or taller) showing the application's picture"
                                    : std::string("no viewer window appeared on a"))
                          << "\n"
                          << logs();
    return shown.value_or(ShownWindow{});
  }

  // Whether a's display shows the test application's pattern at the centre
  // of each cell, at its size on b: the application paints its first
  // size's area whatever its window's size, and a window that fits a's
  // screen is shown at its own size. The picture, `height` tall, is at the
  // bottom of the viewer window (a menu bar may be above it).
  bool showsEditorPattern(const ShownWindow& window, int height) const {
    const int top = window.y + window.height - height;
    using Pattern = testing::TestApplicationPattern;
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        const int x = Pattern::centre(column, kEditorWidth);
        const int y = Pattern::centre(row, kEditorHeight);
        const auto colour = testing::colourAt(*onA_, window.x + x, top + y);
        const auto drawn = Pattern::colourAt(x, y, kEditorWidth, kEditorHeight);
        if (!colour || !testing::coloursNear(*colour, drawn, kPictureTolerance)) return false;
      }
    }
    return true;
  }
};

TEST_F(SharedWindowProgramIntegrationTest, AShowsBsApplicationWindowInAViewerOfItsOwn) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  scrollToSharedApps();
  a_->screenshot("listed");

  const ShownWindow shown = open("opened", kEditorWidth, kEditorHeight);
  ASSERT_FALSE(HasFailure());
  // Its own process, the one a's program started.
  EXPECT_EQ(processName(shown.pid), kViewerProgram);
  EXPECT_EQ(a_->count(std::string(kViewerStarted) + std::to_string(shown.pid)), 1) << logs();
  EXPECT_EQ(b_->count(kCaptureStarted), 1) << logs();
  expectNoneOfTheProgramsDescriptors(shown.pid);

  // Resized on a, the application's window on b follows: the picture's
  // area takes the new size.
  resize(shown, kResizedWidth, kResizedHeight + shown.height - kEditorHeight);
  const std::string resized = std::to_string(kResizedWidth) + "x" + std::to_string(kResizedHeight);
  EXPECT_TRUE(waitUntil([&] { return windowSize(*b_, editorWindow_) == resized; }, kDesktopPatience))
      << "b's window is " << windowSize(*b_, editorWindow_) << ", not " << resized << "\n"
      << logs();
  a_->screenshot("resized");

  // Closed on a: b stops capturing, the viewer ends, the application runs on.
  closeWindow(shown);
  EXPECT_TRUE(waitUntil([&] { return b_->count(kCaptureEnded) == 1; }, kDesktopPatience))
      << "b still captures the window closed on a\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return viewerGone(shown.pid); }, kDesktopPatience))
      << "the viewer outlived its closed window\n"
      << logs();
  EXPECT_TRUE(editor_.running());

  // Opened again, then the application quits on b: a's viewer goes with it.
  // b's window keeps the size a gave it.
  const ShownWindow again = open("opened-again", kResizedWidth, kResizedHeight);
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(again.pid, shown.pid);
  quitEditor();
  EXPECT_TRUE(waitUntil([&] { return viewerGone(again.pid); }, kDesktopPatience))
      << "a's viewer outlived the application on b\n"
      << logs();
  a_->screenshot("application-quit");
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
