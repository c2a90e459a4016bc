#pragma once

// Two installed programs as the application sharing tests use them: b's
// desktop with a window manager, the tests' own application (the "Test
// Editor", with its desktop entry) started on it, what a's window lists in
// its "Shared Apps" block as the accessibility tree reads it, and, once an
// application is opened there, a's viewer windows as its window manager
// lists them, resized and closed as a person does it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/testing/window_manager.h"
#include "tests/e2e/paired_programs.h"
#include "tests/e2e/screen_pattern.h"
#include "tests/e2e/test_application_pattern.h"

namespace quandrel::testing {

inline constexpr const char* kTestApplication = QUANDREL_E2E_TEST_APPLICATION;
// The test application's window class, and the desktop entry that names it.
inline constexpr const char* kEditorClass = "QuandrelTestEditor";
inline constexpr int kEditorWidth = 640;
inline constexpr int kEditorHeight = 480;
// Per channel: how far a's picture of the application's window may be from
// its colours (the video's compression).
inline constexpr int kViewerPictureTolerance = 40;
inline constexpr const char* kEditorName = "Test Editor";
// The accessible name of the button beside it in a's Shared Apps block.
inline constexpr const char* kOpenEditorButton = "Open Test Editor";
inline constexpr const char* kEditorEntry =
    "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=true\nStartupWMClass=QuandrelTestEditor\n";
// The "Shared Apps" block's one setting, a check box like the applications'
// own.
inline constexpr const char* kExcludeChildWindows = "Exclude child windows";

// The names listed in the window's "Shared Apps" block, in reading order
// (each application's check box); absent while the window shows no such
// block.
inline std::optional<std::vector<std::string>> sharedApps(const std::string& windowText) {
  std::istringstream lines(windowText);
  std::string line;
  std::size_t depth = std::string::npos;
  std::vector<std::string> names;
  while (std::getline(lines, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string element = line.substr(indent);
    if (depth == std::string::npos) {
      if (element == "panel: Shared Apps") depth = indent;
      continue;
    }
    if (indent <= depth) break;
    constexpr std::string_view kBox = "check box: ";
    if (element.rfind(kBox, 0) != 0) continue;
    const std::string name = element.substr(kBox.size());
    if (!name.empty() && name != kExcludeChildWindows) names.push_back(name);
  }
  if (depth == std::string::npos) return std::nullopt;
  return names;
}

inline std::string shown(const std::optional<std::vector<std::string>>& names) {
  if (!names) return "no Shared Apps block";
  std::string text = "Shared Apps:";
  for (const auto& name : *names) text += " [" + name + "]";
  return text;
}

// The viewer windows' class begins with this (the generated desktop entry's
// StartupWMClass), and the process that shows them is this program.
inline constexpr std::string_view kViewerClassPrefix = "quandrel.remoteapp.";
inline constexpr std::string_view kViewerProgram = "quandrel-viewer";
// What a logs as it starts a viewer, and b as it starts and ends capturing a
// window.
inline constexpr std::string_view kViewerStarted = "Viewer started pid=";
inline constexpr std::string_view kCaptureStarted = "Window-only capture started";
inline constexpr std::string_view kCaptureEnded = "Window-only capture ended; active streams=0";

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

inline std::optional<std::string> textProperty(const XClient& client, xcb_window_t window, xcb_atom_t property) {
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

inline std::vector<std::uint32_t> cardinals(const XClient& client, xcb_window_t window, xcb_atom_t property) {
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
inline std::vector<ShownWindow> managedWindows(const XClient& client, std::string_view classPrefix) {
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
inline std::string processName(pid_t pid) {
  std::string name = readTextFile(std::filesystem::path("/proc") / std::to_string(pid) / "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

class SharedAppsPrograms : public PairedProgramsTest {
protected:
  void SetUp() override {
    PairedProgramsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WindowManager::installed()) GTEST_SKIP() << "openbox is missing (scripts/setup installs it)";
    ASSERT_NO_FATAL_FAILURE(b_->startWindowManager());
    const auto entries = b_->dataHome() / "applications";
    std::filesystem::create_directories(entries);
    writeTextFile(entries / "org.quandrel.TestEditor.desktop", kEditorEntry);
  }

  void TearDown() override {
    editor_.stop();
    PairedProgramsTest::TearDown();
  }

  // The test application on b, returned once the window manager shows its
  // window and the window shows its pattern.
  void startEditor() {
    const auto log = output_ / ("b-editor-events-" + std::to_string(++editorRuns_) + ".log");
    std::filesystem::remove(log);
    const std::string size = std::to_string(editorWidth_) + "x" + std::to_string(editorHeight_);
    std::vector<std::string> argv{kTestApplication, "--log", log.string(), "--class", kEditorClass, "--size", size};
    argv.insert(argv.end(), editorOptions_.begin(), editorOptions_.end());
    editor_ = b_->startInSession(argv, "editor");
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::string events = readTextFile(log);
          const auto at = events.find("ready window=");
          if (at == std::string::npos) return false;
          editorWindow_ = static_cast<xcb_window_t>(std::stoul(events.substr(at + 13)));
          char hex[32];
          std::snprintf(hex, sizeof hex, "0x%x", editorWindow_);
          b_->nudgeWindowManager();
          return b_->rootProperty("_NET_CLIENT_LIST").find(hex) != std::string::npos;
        },
        kDesktopPatience))
        << "the test application's window was not managed\n"
        << readTextFile(log);
    EXPECT_TRUE(waitUntil([&] { return bShowsEditorPattern(); }, kDesktopPatience))
        << "b's display does not show the test application's pattern";
  }

  // Whether b's display shows the pattern at the centre of each cell of the
  // test application's window.
  bool bShowsEditorPattern() const {
    using Pattern = TestApplicationPattern;
    const XClient onB(b_->display());
    if (!onB.ok()) return false;
    auto* origin = xcb_translate_coordinates_reply(
        onB.get(), xcb_translate_coordinates(onB.get(), editorWindow_, onB.root(), 0, 0), nullptr);
    if (origin == nullptr) return false;
    const int left = origin->dst_x;
    const int top = origin->dst_y;
    std::free(origin);
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        const int x = Pattern::centre(column, editorWidth_);
        const int y = Pattern::centre(row, editorHeight_);
        const auto shown = colourAt(onB, left + x, top + y);
        if (!shown || *shown != Pattern::colourAt(x, y, editorWidth_, editorHeight_)) return false;
      }
    }
    return true;
  }

  // The log of the test application started last.
  std::filesystem::path editorLogFile() const {
    return output_ / ("b-editor-events-" + std::to_string(editorRuns_) + ".log");
  }

  // What b's application has logged so far.
  std::string editorLog() const { return readTextFile(editorLogFile()); }

  void quitEditor() {
    editor_.stop();
    b_->nudgeWindowManager();
  }

  // Both programs started; returns once each has the other's control
  // channel ready and a's window shows b's panel.
  void startBoth(const Identity& ida, const Identity& idb) {
    a_->startProgram();
    b_->startProgram();
    ASSERT_TRUE(
        waitUntil([&] { return a_->count(ready(idb.id)) > 0 && b_->count(ready(ida.id)) > 0; }, kProgramPatience))
        << "the computers did not connect\n"
        << logs();
    ASSERT_TRUE(selectComputer(*a_, AvahiNetwork::kPeerHostName))
        << "a's window never showed b's panel\n"
        << a_->showingText(std::filesystem::path(kWindowReader)) << logs();
  }

  std::optional<std::vector<std::string>> appsOnA() const {
    return sharedApps(a_->windowText(std::filesystem::path(kWindowReader)));
  }

  // Waits until a's block lists exactly `names`.
  bool aLists(const std::vector<std::string>& names) {
    return waitUntil([&] { return appsOnA() == names; }, kProgramPatience);
  }

  // b's application running, both programs connected with a's window
  // showing b's panel and its Shared Apps block listing the application, a
  // managing its windows as a person's desktop does.
  void startListing(Identity& ida, Identity& idb) {
    ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
    ASSERT_NO_FATAL_FAILURE(a_->startWindowManager());
    ASSERT_NO_FATAL_FAILURE(startEditor());
    ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));
    ASSERT_TRUE(aLists({kEditorName})) << shown(appsOnA()) << "\n" << logs();
    onA_.emplace(a_->display());
    ASSERT_TRUE(onA_->ok()) << "a's display cannot be observed";
  }

  // Presses "Open" beside the application in a's window once, as a person
  // using a screen reader does; false while there is no such button.
  bool pressOpen() const { return a_->pressButton(std::filesystem::path(kButtonPresser), kOpenEditorButton); }

  // a's viewer window, once there is exactly one.
  std::optional<ShownWindow> viewerWindow() const {
    a_->nudgeWindowManager();
    const auto windows = managedWindows(*onA_, kViewerClassPrefix);
    if (windows.size() != 1) return std::nullopt;
    return windows.front();
  }

  // Presses "Open" beside the application in a's window and returns the
  // viewer window once it shows b's window at its own size.
  ShownWindow openViewer() {
    EXPECT_TRUE(waitUntil([&] { return pressOpen(); }, kProgramPatience))
        << "a's window has no \"Open\" button for the application\n"
        << a_->windowText(std::filesystem::path(kWindowReader));
    std::optional<ShownWindow> shown;
    const bool appeared = waitUntil(
        [&] {
          shown = viewerWindow();
          return shown && shown->width == editorWidth_ && shown->height >= editorHeight_ && showsPicture(*shown);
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
  std::pair<int, int> onScreen(const ShownWindow& viewer, int x, int y) const {
    return {viewer.x + x, viewer.y + viewer.height - editorHeight_ + y};
  }

  // Whether a's display shows the application's pattern at the centre of
  // each cell of the viewer's picture.
  bool showsPicture(const ShownWindow& viewer) const {
    using Pattern = TestApplicationPattern;
    for (int row = 0; row < Pattern::kCells; ++row) {
      for (int column = 0; column < Pattern::kCells; ++column) {
        const int x = Pattern::centre(column, editorWidth_);
        const int y = Pattern::centre(row, editorHeight_);
        const auto [screenX, screenY] = onScreen(viewer, x, y);
        const auto colour = colourAt(*onA_, screenX, screenY);
        if (!colour ||
            !coloursNear(*colour, Pattern::colourAt(x, y, editorWidth_, editorHeight_), kViewerPictureTolerance)) {
          return false;
        }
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

  // Set by a test's constructor: the size the test application starts with.
  int editorWidth_ = kEditorWidth;
  int editorHeight_ = kEditorHeight;
  // Set by a test's constructor: options added to the test application's
  // command line.
  std::vector<std::string> editorOptions_;
  std::optional<XClient> onA_;
  ChildProcess editor_;
  xcb_window_t editorWindow_ = XCB_WINDOW_NONE;
  int editorRuns_ = 0;
};

}  // namespace quandrel::testing
