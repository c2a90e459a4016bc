// Two installed programs, both desktops with a window manager, the tests'
// own application on b, opened from b's list in a's window as in the shared
// window test. The person on a works in the viewer window with a's own
// mouse and keyboard (xdotool on a's display): a click at a point of the
// picture reaches b's application at that point of its window, and the text
// typed after it is the text the application receives; the dialog the
// application then opens on b shows in the viewer's picture and in a viewer
// window of its own, and a click on its button there presses it on b, also
// once that window is no longer active. A click of b's own person into
// another application's window on b takes the input back: the keys a types
// then never reach that window; Ctrl+Q in the viewer ends the viewer and
// leaves b's application running. A key held in the viewer when a's link
// goes down is let go of on b. A menu longer than its window (the tests'
// application's, and xterm's Ctrl+click "Main Options" menu) shows whole on
// a, and its last item chosen there is chosen on b.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/held_keys.h"
#include "tests/e2e/shared_apps_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kDesktopPatience;
using testing::ShownWindow;
using testing::waitUntil;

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

  void TearDown() override {
    other_.stop();
    otherOnA_.stop();
    SharedAppsPrograms::TearDown();
  }

  // The person's mouse and keyboard on a's display.
  std::string onA(const std::vector<std::string>& xdotool) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), xdotool.begin(), xdotool.end());
    return a_->runInSession(argv);
  }

  // The person clicks a's screen at `point`.
  void clickOnA(std::pair<int, int> point) const {
    onA({"mousemove", std::to_string(point.first), std::to_string(point.second)});
    onA({"click", "1"});
  }

  // The person clicks the viewer's picture at (`x`, `y`) of b's window.
  void clickPicture(const ShownWindow& viewer, int x, int y) const { clickOnA(onScreen(viewer, x, y)); }

  // The dialog b's application opened last, once it logged one.
  std::optional<std::uint32_t> loggedDialog() const {
    const std::string log = editorLog();
    const auto at = log.rfind("dialog window=");
    if (at == std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(log.substr(at + 14)));
  }

  // Where b's window manager put the dialog, relative to the application's
  // window.
  std::optional<std::pair<int, int>> dialogOffset(std::uint32_t dialog) const {
    const testing::XClient onB(b_->display());
    if (!onB.ok()) return std::nullopt;
    auto* offset = xcb_translate_coordinates_reply(
        onB.get(), xcb_translate_coordinates(onB.get(), dialog, editorWindow_, 0, 0), nullptr);
    if (offset == nullptr) return std::nullopt;
    const std::pair<int, int> found{offset->dst_x, offset->dst_y};
    std::free(offset);
    return found;
  }

  // a's viewer window `width` pixels wide, when there is one.
  std::optional<ShownWindow> viewerWindowOfWidth(int width) const {
    a_->nudgeWindowManager();
    for (const auto& window : testing::managedWindows(*onA_, testing::kViewerClassPrefix))
      if (window.width == width) return window;
    return std::nullopt;
  }

  // Whether `window` is a's active window.
  bool isActiveOnA(xcb_window_t window) const {
    // xprop prints "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x...".
    const std::string active = a_->rootProperty("_NET_ACTIVE_WINDOW");
    const auto at = active.find("# ");
    return at != std::string::npos && std::strtoul(active.c_str() + at + 2, nullptr, 16) == window;
  }

  // a's viewer windows as the window manager lists them, for messages.
  std::string viewerWindows() const {
    a_->nudgeWindowManager();
    std::ostringstream text;
    for (const auto& window : testing::managedWindows(*onA_, testing::kViewerClassPrefix)) {
      text << "[" << window.id << " at " << window.x << "," << window.y << " " << window.width << "x" << window.height
           << "]";
    }
    return text.str().empty() ? "no viewer window" : text.str();
  }

  // A second application on b beside the shared one, of a class no desktop
  // entry names (so it is not offered), logging to its own file; returns
  // once the window manager shows it.
  void startOtherApplication() {
    otherLog_ = output_ / "b-other-events.log";
    const auto window = startApplicationOn(*b_, otherLog_, other_, "other");
    ASSERT_TRUE(window.has_value());
    otherWindow_ = *window;
  }

  // The tests' application on `side`, as "Other Document", 300 by 200,
  // logging to `log`; its window once `side`'s window manager shows it, none
  // (and a failure) when it does not.
  std::optional<xcb_window_t> startApplicationOn(testing::ProgramSide& side, const std::filesystem::path& log,
                                                 testing::ChildProcess& process, const std::string& name) {
    std::filesystem::remove(log);
    process = side.startInSession({testing::kTestApplication, "--log", log.string(), "--class", "QuandrelTestOther",
                                   "--title", "Other Document", "--size", "300x200"},
                                  name);
    xcb_window_t window = XCB_WINDOW_NONE;
    const bool managed = waitUntil(
        [&] {
          const std::string events = testing::readTextFile(log);
          const auto at = events.find("ready window=");
          if (at == std::string::npos) return false;
          window = static_cast<xcb_window_t>(std::stoul(events.substr(at + 13)));
          char hex[32];
          std::snprintf(hex, sizeof hex, "0x%x", window);
          side.nudgeWindowManager();
          return side.rootProperty("_NET_CLIENT_LIST").find(hex) != std::string::npos;
        },
        kDesktopPatience);
    if (managed) return window;
    ADD_FAILURE() << "the other application's window was not managed\n" << testing::readTextFile(log);
    return std::nullopt;
  }

  // The person on b clicks the middle of `window` with b's own mouse.
  void clickOnBsOwn(xcb_window_t window) const {
    const testing::XClient onB(b_->display());
    ASSERT_TRUE(onB.ok());
    auto* origin = xcb_translate_coordinates_reply(
        onB.get(), xcb_translate_coordinates(onB.get(), window, onB.root(), 0, 0), nullptr);
    ASSERT_NE(origin, nullptr);
    const int x = origin->dst_x + 150;
    const int y = origin->dst_y + 100;
    std::free(origin);
    b_->runInSession({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }

  // Waits until b's application logs a press of button 1 in `window` and
  // returns the last one.
  std::optional<LoggedClick> clickSeenOnB(std::uint32_t window, std::size_t before) const {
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

  testing::ChildProcess other_;
  std::filesystem::path otherLog_;
  xcb_window_t otherWindow_ = XCB_WINDOW_NONE;
  // An application of a's own, beside the viewer.
  testing::ChildProcess otherOnA_;
};

TEST_F(SharedWindowInputProgramIntegrationTest, AsClickAndTypingInTheViewerReachBsApplicationAndItsDialog) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  const ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());

  // A click at a known point of the picture reaches that point of b's window.
  constexpr int kClickX = 213;
  constexpr int kClickY = 157;
  clickPicture(viewer, kClickX, kClickY);
  const auto click = clickSeenOnB(editorWindow_, 0);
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
  ASSERT_TRUE(typed);

  // The application's dialog key, typed in the viewer: the dialog b's
  // application opens over its window shows in a's picture, its button
  // where b shows it.
  using Dialog = testing::TestApplicationDialogPattern;
  onA({"key", "d"});
  std::optional<std::uint32_t> dialog;
  ASSERT_TRUE(waitUntil([&] { return (dialog = loggedDialog()).has_value(); }, kDesktopPatience))
      << "b's application opened no dialog\n"
      << editorLog() << logs();
  std::optional<std::pair<int, int>> offset;
  std::pair<int, int> button;
  const bool shown = waitUntil(
      [&] {
        b_->nudgeWindowManager();
        offset = dialogOffset(*dialog);
        if (!offset) return false;
        button = {offset->first + Dialog::kButtonX + Dialog::kButtonWidth / 2,
                  offset->second + Dialog::kButtonY + Dialog::kButtonHeight / 2};
        const auto [x, y] = onScreen(viewer, button.first, button.second);
        const auto colour = testing::colourAt(*onA_, x, y);
        return colour && testing::coloursNear(*colour, Dialog::kButton, testing::kViewerPictureTolerance);
      },
      kDesktopPatience);
  a_->screenshot("dialog");
  b_->screenshot("dialog");
  ASSERT_TRUE(shown) << "a's picture does not show the dialog's button at "
                     << (offset ? std::to_string(button.first) + "," + std::to_string(button.second)
                                : std::string("(the dialog has no place on b)"))
                     << "\n"
                     << logs();

  // b lists the dialog among the application's windows, so a moment later a
  // also shows it in a viewer window of its own, over the picture, and gives
  // that window the focus.
  std::optional<ShownWindow> dialogViewer;
  std::pair<int, int> onDialogViewer;
  const bool dialogShown = waitUntil(
      [&] {
        dialogViewer = viewerWindowOfWidth(Dialog::kWidth);
        if (!dialogViewer || !isActiveOnA(dialogViewer->id)) return false;
        onDialogViewer = {
            dialogViewer->x + Dialog::kButtonX + Dialog::kButtonWidth / 2,
            dialogViewer->y + dialogViewer->height - Dialog::kHeight + Dialog::kButtonY + Dialog::kButtonHeight / 2};
        const auto colour = testing::colourAt(*onA_, onDialogViewer.first, onDialogViewer.second);
        return colour && testing::coloursNear(*colour, Dialog::kButton, testing::kViewerPictureTolerance);
      },
      kDesktopPatience);
  a_->screenshot("dialog-window");
  ASSERT_TRUE(dialogShown) << "a shows no active viewer window with the dialog's button; a shows " << viewerWindows()
                           << "\n"
                           << logs();

  // The person turns to an application of a's own for a moment: the
  // dialog's viewer window stays where it is, no longer active.
  const auto otherOnALog = output_ / "a-other-events.log";
  const auto otherOnA = startApplicationOn(*a_, otherOnALog, otherOnA_, "other-on-a");
  ASSERT_TRUE(otherOnA.has_value());
  onA({"windowmove", std::to_string(*otherOnA), "0", "0"});
  onA({"mousemove", "--window", std::to_string(*otherOnA), "150", "100"});
  onA({"click", "1"});
  const bool turnedAway = waitUntil([&] { return isActiveOnA(*otherOnA); }, kDesktopPatience);
  a_->screenshot("dialog-window-inactive");
  ASSERT_TRUE(turnedAway) << "a's own application did not become active\n" << logs();
  const auto stillShown = viewerWindowOfWidth(Dialog::kWidth);
  ASSERT_TRUE(stillShown && stillShown->x == dialogViewer->x && stillShown->y == dialogViewer->y)
      << "the dialog's viewer window moved or went: a shows " << viewerWindows();
  const auto colour = testing::colourAt(*onA_, onDialogViewer.first, onDialogViewer.second);
  ASSERT_TRUE(colour && testing::coloursNear(*colour, Dialog::kButton, testing::kViewerPictureTolerance))
      << "a's own application covers the dialog's button";

  // Clicked there on a, in the window that is not active, the button is
  // pressed on b (the click that activates the window is sent as well): the
  // dialog closes, and a's picture shows the application's window again.
  clickOnA(onDialogViewer);
  EXPECT_TRUE(waitUntil(
      [&] { return editorLog().find("dialog button window=" + std::to_string(*dialog)) != std::string::npos; },
      kDesktopPatience))
      << "the dialog's button was not pressed on b; a shows " << viewerWindows() << "\n"
      << editorLog() << logs();
  EXPECT_TRUE(waitUntil([&] { return showsPicture(viewer); }, kDesktopPatience))
      << "a's picture still shows the closed dialog\n"
      << logs();
  a_->screenshot("dialog-closed");
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

TEST_F(SharedWindowInputProgramIntegrationTest, BsOwnClickElsewhereTakesTheKeysBackAndCtrlQEndsOnlyTheViewer) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  ASSERT_NO_FATAL_FAILURE(startOtherApplication());
  const ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());

  clickPicture(viewer, 100, 100);
  onA({"type", "--delay", "60", "ab"});
  ASSERT_TRUE(waitUntil([&] { return loggedText(editorLog(), editorWindow_) == "ab"; }, kDesktopPatience))
      << "b's application received \"" << loggedText(editorLog(), editorWindow_) << "\"\n"
      << editorLog() << logs();

  // b's own person clicks into the other application: the input is b's
  // again.
  ASSERT_NO_FATAL_FAILURE(clickOnBsOwn(otherWindow_));
  EXPECT_TRUE(waitUntil([&] { return b_->count("Shared input yielded") > 0; }, kDesktopPatience))
      << "b did not take its input back\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return loggedClicks(testing::readTextFile(otherLog_)).size() == 1; }, kDesktopPatience))
      << testing::readTextFile(otherLog_);
  b_->screenshot("blurred");

  // What a types now never reaches the window b's person works in: a key
  // typed into the viewer asks for the focus again, as a click does, and
  // goes to the shared application or nowhere.
  onA({"type", "--delay", "60", "xyz"});
  waitUntil([] { return false; }, std::chrono::milliseconds(1500));
  a_->screenshot("typed-after-blur");
  b_->screenshot("typed-after-blur");
  EXPECT_EQ(testing::occurrences(testing::readTextFile(otherLog_), "key press"), 0)
      << "a's keys reached the other application on b\n"
      << testing::readTextFile(otherLog_);

  // Clicked into again, the viewer's keys reach the shared application.
  clickPicture(viewer, 100, 100);
  onA({"type", "--delay", "60", "c"});
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string text = loggedText(editorLog(), editorWindow_);
        return text.starts_with("ab") && text.ends_with("c");
      },
      kDesktopPatience))
      << "b's application received \"" << loggedText(editorLog(), editorWindow_) << "\" after a clicked again\n"
      << editorLog() << logs();

  // Ctrl+Q in the viewer ends the viewer, not b's application, which sees
  // no Q.
  onA({"key", "ctrl+q"});
  EXPECT_TRUE(waitUntil([&] { return viewerGone(viewer.pid); }, kDesktopPatience)) << "the viewer outlived Ctrl+Q\n"
                                                                                   << logs();
  a_->screenshot("quit");
  EXPECT_TRUE(editor_.running()) << editorLog();
  EXPECT_EQ(loggedText(editorLog(), editorWindow_).find_first_of("qQ"), std::string::npos) << editorLog();
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

TEST_F(SharedWindowInputProgramIntegrationTest, AKeyHeldWhenTheLinkIsCutIsReleasedOnB) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  const ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());
  clickPicture(viewer, 100, 100);

  // a's person holds "a" down in the viewer: b's application has it down.
  const std::string pressed = "key press code=" + std::to_string(testing::kAKey);
  const std::string released = "key release code=" + std::to_string(testing::kAKey);
  onA({"keydown", "a"});
  ASSERT_TRUE(waitUntil([&] { return editorLog().find(pressed) != std::string::npos; }, kDesktopPatience))
      << "b's application did not receive the key held on a\n"
      << editorLog() << logs();
  const testing::XClient onB(b_->display());
  ASSERT_TRUE(onB.ok());

  // The link goes down while it is held: b lets go of it.
  cutLink();
  const bool let = waitUntil(
      [&] {
        const std::string log = editorLog();
        const auto down = testing::keysDown(onB);
        return log.rfind(released) != std::string::npos && log.rfind(released) > log.rfind(pressed) &&
               std::find(down.begin(), down.end(), static_cast<int>(testing::kAKey)) == down.end();
      },
      kDesktopPatience);
  onA({"keyup", "a"});
  b_->screenshot("link-cut");
  EXPECT_TRUE(let) << "b still holds the key a held when the link went down\n" << editorLog() << logs();
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

// b's application in a window lower than its menu.
class SharedWindowMenuProgramIntegrationTest : public SharedWindowInputProgramIntegrationTest {
protected:
  SharedWindowMenuProgramIntegrationTest() { editorHeight_ = 300; }
};

// A menu of b's application longer than its window: a's viewer shows it
// whole, also where it reaches below the window, and a click on its last
// item there chooses that item on b.
TEST_F(SharedWindowMenuProgramIntegrationTest, AMenuLongerThanItsWindowShowsWholeAndItsLastItemIsChosen) {
  using Menu = testing::TestApplicationMenuPattern;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startListing(ida, idb));
  const ShownWindow viewer = openViewer();
  ASSERT_FALSE(HasFailure());
  // The right button near the bottom of the picture opens the menu there.
  constexpr int kMenuX = 100;
  const int menuY = editorHeight_ - 50;
  const auto [pressX, pressY] = onScreen(viewer, kMenuX, menuY);
  onA({"mousemove", std::to_string(pressX), std::to_string(pressY)});
  onA({"click", "3"});
  ASSERT_TRUE(waitUntil([&] { return editorLog().find("menu window=") != std::string::npos; }, kDesktopPatience))
      << "b's application opened no menu\n"
      << editorLog() << logs();
  ASSERT_GT(menuY + Menu::kHeight, editorHeight_ + Menu::kItemHeight * 3) << "the menu reaches far below the window";

  // Its last item shows on a below where the window ends, at its place.
  const int itemX = kMenuX + Menu::kWidth / 2;
  const int itemY = menuY + Menu::kHeight - Menu::kItemHeight / 2;
  const auto lastItem = onScreen(viewer, itemX, itemY);
  const bool shown = waitUntil(
      [&] {
        const auto colour = testing::colourAt(*onA_, lastItem.first, lastItem.second);
        return colour && testing::coloursNear(*colour, Menu::colourOf(Menu::kItems), testing::kViewerPictureTolerance);
      },
      kDesktopPatience);
  a_->screenshot("menu");
  b_->screenshot("menu");
  ASSERT_TRUE(shown) << "a does not show the menu's last item at " << lastItem.first << "," << lastItem.second
                     << "; a shows " << viewerWindows() << "\n"
                     << logs();

  clickOnA(lastItem);
  EXPECT_TRUE(waitUntil(
      [&] { return editorLog().find("menu item " + std::to_string(Menu::kItems) + "\n") != std::string::npos; },
      kDesktopPatience))
      << "b's application saw no choice of the last item\n"
      << editorLog() << logs();
  // With the menu closed the viewer is the window's size again.
  EXPECT_TRUE(waitUntil(
      [&] { return viewerWindowOfWidth(viewer.width) && viewerWindowOfWidth(viewer.width)->height == viewer.height; },
      kDesktopPatience))
      << viewerWindows();
  a_->screenshot("menu-chosen");
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

// The tallest mapped override-redirect window of `client`'s screen (a menu,
// a popup), when one is taller than `height`.
std::optional<ShownWindow> tallestPopup(const testing::XClient& client, int height) {
  if (!client.ok()) return std::nullopt;
  auto* tree = xcb_query_tree_reply(client.get(), xcb_query_tree(client.get(), client.root()), nullptr);
  if (tree == nullptr) return std::nullopt;
  std::optional<ShownWindow> found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto* attributes = xcb_get_window_attributes_reply(client.get(),
                                                       xcb_get_window_attributes(client.get(), children[i]), nullptr);
    auto* geometry = xcb_get_geometry_reply(client.get(), xcb_get_geometry(client.get(), children[i]), nullptr);
    if (attributes != nullptr && geometry != nullptr && attributes->override_redirect &&
        attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->height > (found ? found->height : height)) {
      found = ShownWindow{
          .id = children[i], .x = geometry->x, .y = geometry->y, .width = geometry->width, .height = geometry->height};
    }
    std::free(attributes);
    std::free(geometry);
  }
  std::free(tree);
  return found;
}

// xterm on b, shared with its own desktop entry: its Ctrl+click "Main
// Options" menu reaches far below its window.
class SharedTerminalMenuProgramIntegrationTest : public SharedWindowInputProgramIntegrationTest {
protected:
  static constexpr const char* kTerminal = "/usr/bin/xterm";
  static constexpr const char* kTerminalEntry =
      "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nStartupWMClass=XTerm\n";

  void SetUp() override {
    SharedWindowInputProgramIntegrationTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(kTerminal)) GTEST_SKIP() << "xterm is missing (scripts/setup installs it)";
    testing::writeTextFile(b_->dataHome() / "applications" / "debian-xterm.desktop", kTerminalEntry);
  }

  void TearDown() override {
    terminal_.stop();
    SharedWindowInputProgramIntegrationTest::TearDown();
  }

  // xterm's window on b, once b's window manager shows it.
  std::optional<ShownWindow> terminalOnB() const {
    const testing::XClient onB(b_->display());
    if (!onB.ok()) return std::nullopt;
    const auto windows = testing::managedWindows(onB, "XTerm");
    if (windows.size() != 1) return std::nullopt;
    return windows.front();
  }

  testing::ChildProcess terminal_;
};

// The person on a holds Ctrl and the left button in xterm's picture: the
// menu opens on b, reaching far below the window, and a shows it whole, its
// last item ("Quit") below the viewer's window; dragged there and let go,
// that item is chosen on b: xterm ends.
TEST_F(SharedTerminalMenuProgramIntegrationTest, ItsMainOptionsMenuShowsWholeAndItsLastItemQuitsIt) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(pair(ida, idb));
  ASSERT_NO_FATAL_FAILURE(a_->startWindowManager());
  terminal_ = b_->startInSession({kTerminal, "-geometry", "80x24+60+40"}, "xterm");
  std::optional<ShownWindow> terminal;
  ASSERT_TRUE(waitUntil(
      [&] {
        b_->nudgeWindowManager();
        return (terminal = terminalOnB()).has_value();
      },
      kDesktopPatience))
      << "xterm's window was not managed on b";
  editorWidth_ = terminal->width;
  editorHeight_ = terminal->height;
  ASSERT_NO_FATAL_FAILURE(startBoth(ida, idb));
  ASSERT_TRUE(aLists({"XTerm"})) << testing::shown(appsOnA()) << "\n" << logs();
  onA_.emplace(a_->display());
  ASSERT_TRUE(onA_->ok());
  ASSERT_TRUE(waitUntil([&] { return a_->pressButton(std::filesystem::path(testing::kButtonPresser), "Open XTerm"); },
                        testing::kProgramPatience))
      << a_->windowText(std::filesystem::path(testing::kWindowReader));
  // The viewer at the top of a's screen, so that the menu fits below it.
  std::optional<ShownWindow> viewer;
  ASSERT_TRUE(
      waitUntil([&] { return (viewer = viewerWindowOfWidth(editorWidth_)).has_value(); }, testing::kProgramPatience))
      << "a shows no viewer window of xterm's width; a shows " << viewerWindows() << "\n"
      << logs();
  onA({"windowmove", std::to_string(viewer->id), "40", "0"});
  ASSERT_TRUE(waitUntil(
      [&] {
        viewer = viewerWindowOfWidth(editorWidth_);
        if (!viewer || viewer->y > 40 || viewer->height < editorHeight_) return false;
        const auto [x, y] = onScreen(*viewer, editorWidth_ / 2, editorHeight_ / 2);
        const auto colour = testing::colourAt(*onA_, x, y);
        return colour && testing::coloursNear(*colour, 0xffffff, testing::kViewerPictureTolerance);
      },
      testing::kProgramPatience))
      << "a's viewer does not show xterm's window; a shows " << viewerWindows() << "\n"
      << logs();
  a_->screenshot("terminal-opened");

  // Ctrl and the left button held near the top of the picture: the menu
  // opens on b, reaching below the window.
  const auto [pressX, pressY] = onScreen(*viewer, 150, 30);
  onA({"mousemove", std::to_string(pressX), std::to_string(pressY)});
  onA({"keydown", "ctrl"});
  onA({"mousedown", "1"});
  const testing::XClient onB(b_->display());
  std::optional<ShownWindow> menu;
  const bool opened = waitUntil([&] { return (menu = tallestPopup(onB, editorHeight_)).has_value(); },
                                kDesktopPatience);
  b_->screenshot("terminal-menu");
  if (!opened) onA({"mouseup", "1", "keyup", "ctrl"});
  ASSERT_TRUE(opened) << "xterm opened no menu taller than its window on b\n" << logs();
  ASSERT_GT(menu->y + menu->height, terminal->y + terminal->height + 100) << "the menu reaches far below the window";

  // Its last item, at the right of its row (no text there: the menu's
  // white), shows on a below the viewer's window, at its place, in a popup
  // over what lies below the viewer.
  const int itemX = menu->x + menu->width - 30 - terminal->x;
  const int itemY = menu->y + menu->height - 12 - terminal->y;
  const auto lastItem = onScreen(*viewer, itemX, itemY);
  ASSERT_GT(lastItem.second, viewer->y + viewer->height);
  const bool shown = waitUntil(
      [&] {
        const auto popup = tallestPopup(*onA_, editorHeight_);
        if (!popup || popup->y + popup->height <= lastItem.second || popup->x > lastItem.first ||
            popup->x + popup->width <= lastItem.first)
          return false;
        const auto colour = testing::colourAt(*onA_, lastItem.first, lastItem.second);
        return colour && testing::coloursNear(*colour, 0xffffff, testing::kViewerPictureTolerance);
      },
      kDesktopPatience);
  a_->screenshot("terminal-menu");
  if (!shown) onA({"mouseup", "1", "keyup", "ctrl"});
  ASSERT_TRUE(shown) << "a does not show the menu's last item at " << lastItem.first << "," << lastItem.second
                     << "; a shows " << viewerWindows() << "\n"
                     << logs();

  // Dragged down to it and let go: xterm quits on b.
  onA({"mousemove", std::to_string(lastItem.first), std::to_string(lastItem.second - 60)});
  onA({"mousemove", std::to_string(lastItem.first), std::to_string(lastItem.second)});
  onA({"mouseup", "1"});
  onA({"keyup", "ctrl"});
  EXPECT_TRUE(waitUntil([&] { return !terminal_.running(); }, kDesktopPatience))
      << "xterm did not quit on b; b shows " << (tallestPopup(onB, editorHeight_) ? "the menu" : "no menu") << "\n"
      << logs();
  b_->screenshot("terminal-quit");
  EXPECT_TRUE(a_->programRunning() && b_->programRunning()) << logs();
}

}  // namespace
}  // namespace quandrel
