// Two installed programs, both desktops with a window manager, the tests'
// own application on b: a person on a opens it from b's list in a's window
// ("Open", pressed through the accessibility tree). A viewer process of its
// own on a shows the application's window as a top-level window, its
// picture b's pattern within the tolerance of the video's compression;
// resizing that window on a resizes the application's window on b; closing
// it ends b's capture; opened again, the application quitting on b takes
// a's viewer window away and its process ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kDesktopPatience;
using testing::kEditorHeight;
using testing::kEditorName;
using testing::kEditorWidth;
using testing::kProgramPatience;
using testing::ProgramSide;
using testing::readTextFile;
using testing::waitUntil;
using testing::XClient;

// Per channel; the shared window comes through the same video codec as a
// shared screen.
constexpr int kPictureTolerance = 40;
// The viewer windows' class begins with this (the generated desktop entry's
// StartupWMClass), and the process that shows them is this program.
constexpr std::string_view kViewerClassPrefix = "quandrel.remoteapp.";
constexpr std::string_view kViewerProgram = "quandrel-viewer";
// The size the person drags the viewer window to.
constexpr int kResizedWidth = 800;
constexpr int kResizedHeight = 600;
// What b logs as it starts and ends capturing a window, and what a logs as it
// starts a viewer.
constexpr std::string_view kCaptureStarted = "Window-only capture started";
constexpr std::string_view kCaptureEnded = "Window-only capture ended; active streams=0";
constexpr std::string_view kViewerStarted = "Viewer started pid=";

// A managed top-level window of a display: its id, the process that made it
// (_NET_WM_PID), and its content's place on the screen.
struct ShownWindow {
  xcb_window_t id = XCB_WINDOW_NONE;
  pid_t pid = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

std::optional<std::string> textProperty(const XClient& client, xcb_window_t window, xcb_atom_t property) {
  auto* reply = xcb_get_property_reply(
      client.get(), xcb_get_property(client.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::string> text;
  if (reply->format == 8) {
    text = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return text;
}

std::vector<std::uint32_t> cardinals(const XClient& client, xcb_window_t window, xcb_atom_t property) {
  std::vector<std::uint32_t> values;
  auto* reply = xcb_get_property_reply(
      client.get(), xcb_get_property(client.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (reply == nullptr) return values;
  if (reply->format == 32) {
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

// The windows the window manager lists whose class begins with
// `classPrefix`, with where their content is on the screen.
std::vector<ShownWindow> managedWindows(const XClient& client, std::string_view classPrefix) {
  std::vector<ShownWindow> found;
  for (const std::uint32_t id : cardinals(client, client.root(), client.atom("_NET_CLIENT_LIST"))) {
    const auto wmClass = textProperty(client, id, XCB_ATOM_WM_CLASS);
    // WM_CLASS holds the instance and then the class, each ended by a NUL.
    if (!wmClass || wmClass->find(classPrefix) == std::string::npos) continue;
    ShownWindow window{.id = id};
    if (const auto pid = cardinals(client, id, client.atom("_NET_WM_PID")); !pid.empty()) {
      window.pid = static_cast<pid_t>(pid.front());
    }
    auto* geometry = xcb_get_geometry_reply(client.get(), xcb_get_geometry(client.get(), id), nullptr);
    auto* origin = xcb_translate_coordinates_reply(
        client.get(), xcb_translate_coordinates(client.get(), id, client.root(), 0, 0), nullptr);
    if (geometry != nullptr && origin != nullptr) {
      window.x = origin->dst_x;
      window.y = origin->dst_y;
      window.width = geometry->width;
      window.height = geometry->height;
      found.push_back(window);
    }
    std::free(geometry);
    std::free(origin);
  }
  return found;
}

// The program a process runs, by its name; empty once it has gone (and been
// reaped).
std::string processName(pid_t pid) {
  std::string name = readTextFile(std::filesystem::path("/proc") / std::to_string(pid) / "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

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
  void SetUp() override {
    SharedAppsPrograms::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
  }

  // b's application running, both programs connected with a's window
  // showing b's panel and its Shared Apps block listing the application, a
  // managing its windows as a person's desktop does.
  void startListing(Identity& ida, Identity& idb) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    ASSERT_NO_FATAL_FAILURE(a_->startWindowManager());
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));
    ASSERT_TRUE(aLists({kEditorName})) << testing::shown(appsOnA()) << "\n" << logs();
    onA_.emplace(a_->display());
    ASSERT_TRUE(onA_->ok()) << "a's display cannot be observed";
  }

  // The person scrolls a's window down to its Shared Apps block with the
  // mouse wheel, for a screenshot of it.
  void scrollToSharedApps() const {
    a_->runInSession({"xdotool", "mousemove", "700", "600", "click", "--repeat", "20", "--delay", "20", "5"});
  }

  // Presses "Open" beside the application in a's window, as a person using
  // a screen reader does, and returns the viewer window that appears.
  // It has b's window's size, `width` by `height`.
  ShownWindow open(const std::string& shot, int width, int height) {
    const std::string button = std::string("Open ") + kEditorName;
    EXPECT_TRUE(waitUntil([&] { return a_->pressButton(std::filesystem::path(testing::kButtonPresser), button); },
                          kProgramPatience))
        << "a's window has no \"" << button << "\" button\n"
        << a_->windowText(std::filesystem::path(testing::kWindowReader));
    std::optional<ShownWindow> shown;
    const bool appeared = waitUntil(
        [&] {
          a_->nudgeWindowManager();
          const auto windows = managedWindows(*onA_, kViewerClassPrefix);
          if (windows.size() == 1) shown = windows.front();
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

  // The person drags the viewer window's edge: the window manager gives it
  // the new size.
  void resize(const ShownWindow& window, int width, int height) const {
    const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(onA_->get(), window.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    onA_->sync();
  }

  // The person presses the viewer window's close button: the window manager
  // asks it to close.
  void closeWindow(const ShownWindow& window) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = onA_->atom("WM_PROTOCOLS");
    message.data.data32[0] = onA_->atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(onA_->get(), 0, window.id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    onA_->sync();
  }

  // Whether a shows no viewer window and the viewer process `pid` has
  // ended and been reaped.
  bool viewerGone(pid_t pid) {
    a_->nudgeWindowManager();
    return managedWindows(*onA_, kViewerClassPrefix).empty() && processName(pid).empty();
  }

  std::optional<XClient> onA_;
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
