// Two installed programs, both desktops with a window manager, the tests'
// own application on b, opened from b's list in a's window as in the shared
// window test. The person on a works in the viewer window with a's own
// mouse and keyboard (xdotool on a's display): a click at a point of the
// picture reaches b's application at that point of its window, and the text
// typed after it is the text the application receives.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kDesktopPatience;
using testing::kEditorHeight;
using testing::kEditorWidth;
using testing::kProgramPatience;
using testing::ShownWindow;
using testing::waitUntil;

// Per channel, as the shared window test reads the picture.
constexpr int kOperatedPictureTolerance = 40;
// How far from the clicked point b's application may see the click: the
// picture is b's window at its own size.
constexpr int kClickTolerance = 3;
// The text the person types: no "d", the application's dialog key.
constexpr const char* kTypedText = "Hi there";

// One click the application logged: its button, the point in the window's
// own pixels, and the window.
struct LoggedClick {
  int button = 0;
  int x = 0;
  int y = 0;
  std::uint32_t window = 0;
};

// The value after " <name>=" in a line of the application's log.
std::optional<std::string> loggedField(const std::string& line, const std::string& name) {
  const std::string label = " " + name + "=";
  const auto at = line.find(label);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + label.size();
  return line.substr(start, line.find(' ', start) - start);
}

// The presses of buttons the application logged, the first first.
std::vector<LoggedClick> loggedClicks(const std::string& log) {
  std::vector<LoggedClick> clicks;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("button press ", 0) != 0) continue;
    const auto button = loggedField(line, "button");
    const auto x = loggedField(line, "x");
    const auto y = loggedField(line, "y");
    const auto window = loggedField(line, "window");
    if (!button || !x || !y || !window) continue;
    clicks.push_back(
        {std::stoi(*button), std::stoi(*x), std::stoi(*y), static_cast<std::uint32_t>(std::stoul(*window))});
  }
  return clicks;
}

// The text the keys pressed in `window` typed, as the application logged it.
std::string loggedText(const std::string& log, std::uint32_t window) {
  std::string text;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("key press ", 0) != 0 || loggedField(line, "window") != std::to_string(window)) continue;
    // The character is the line's last field, and may be a space.
    const auto at = line.find(" text=");
    if (at != std::string::npos && at + 7 == line.size()) text += line.back();
  }
  return text;
}

class SharedWindowInputProgramIntegrationTest : public testing::SharedAppsPrograms {
protected:
  void SetUp() override {
    SharedAppsPrograms::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }

  // What b's application has logged so far.
  std::string editorLog() const {
    return testing::readTextFile(output_ / ("b-editor-events-" + std::to_string(editorRuns_) + ".log"));
  }

  // The person's mouse and keyboard on a's display.
  std::string onA(const std::vector<std::string>& xdotool) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), xdotool.begin(), xdotool.end());
    return a_->runInSession(argv);
  }

  // Presses "Open" beside the application in a's window and returns the
  // viewer window once it shows b's window at its own size.
  ShownWindow openViewer() {
    EXPECT_TRUE(waitUntil([&] { return pressOpen(); }, kProgramPatience))
        << "a's window has no \"Open\" button for the application\n"
        << a_->windowText(std::filesystem::path(testing::kWindowReader));
    std::optional<ShownWindow> shown;
    const bool appeared = waitUntil(
        [&] {
          shown = viewerWindow();
          return shown && shown->width == kEditorWidth && shown->height >= kEditorHeight && showsPicture(*shown);
        },
        kProgramPatience);
    a_->screenshot("opened");
    b_->screenshot("opened");
    EXPECT_TRUE(appeared) << "no viewer window showing b's application appeared on a\n" << logs();
    return shown.value_or(ShownWindow{});
  }

  // Where a point of b's window, (`x`, `y`) of its own pixels, is on a's
  // screen: the picture, at its own size, is at the bottom of the viewer
  // window (a menu bar may be above it).
  static std::pair<int, int> onScreen(const ShownWindow& viewer, int x, int y) {
    return {viewer.x + x, viewer.y + viewer.height - kEditorHeight + y};
  }

  // Whether a's display shows the application's pattern at the centre of
  // each cell of the viewer's picture.
  bool showsPicture(const ShownWindow& viewer) const {
    using Pattern = testing::TestApplicationPattern;
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        const int x = Pattern::centre(column, kEditorWidth);
        const int y = Pattern::centre(row, kEditorHeight);
        const auto [screenX, screenY] = onScreen(viewer, x, y);
        const auto colour = testing::colourAt(*onA_, screenX, screenY);
        if (!colour || !testing::coloursNear(*colour, Pattern::colourAt(x, y, kEditorWidth, kEditorHeight),
                                             kOperatedPictureTolerance)) {
          return false;
        }
      }
    }
    return true;
  }

  // The person clicks the viewer's picture at (`x`, `y`) of b's window.
  void clickPicture(const ShownWindow& viewer, int x, int y) const {
    const auto [screenX, screenY] = onScreen(viewer, x, y);
    onA({"mousemove", std::to_string(screenX), std::to_string(screenY)});
    onA({"click", "1"});
  }

  // Waits until b's application logs a press of button 1 in `window` and
  // returns the last one.
  std::optional<LoggedClick> clickOnB(std::uint32_t window, std::size_t before) const {
    std::optional<LoggedClick> found;
    waitUntil(
        [&] {
          const auto clicks = loggedClicks(editorLog());
          for (std::size_t i = before; i < clicks.size(); ++i) {
            if (clicks[i].button == 1 && clicks[i].window == window) found = clicks[i];
          }
          return found.has_value();
        },
        kDesktopPatience);
    return found;
  }
};

TEST_F(SharedWindowInputProgramIntegrationTest, AsClickAndTypingInTheViewerReachBsApplication) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  const ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());

  // A click at a known point of the picture reaches that point of b's window.
  constexpr int kClickX = 213;
  constexpr int kClickY = 157;
  clickPicture(viewer, kClickX, kClickY);
  const auto click = clickOnB(editorWindow_, 0);
  ASSERT_TRUE(click.has_value()) << "b's application saw no click\n" << editorLog() << logs();
  EXPECT_NEAR(click->x, kClickX, kClickTolerance) << editorLog();
  EXPECT_NEAR(click->y, kClickY, kClickTolerance) << editorLog();

  // The text typed after it on a's keyboard is the text b's application
  // receives.
  onA({"type", "--delay", "60", kTypedText});
  const bool typed = waitUntil([&] { return loggedText(editorLog(), editorWindow_) == kTypedText; }, kDesktopPatience);
  a_->screenshot("typed");
  b_->screenshot("typed");
  EXPECT_TRUE(typed) << "b's application received \"" << loggedText(editorLog(), editorWindow_) << "\", not \""
                     << kTypedText << "\"\n"
                     << editorLog() << logs();
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
