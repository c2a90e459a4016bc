// Two installed programs on two computers of a private link, paired and
// arranged side by side (b to the right of a, as each one's workspace
// preferences place the other). The person at a moves a's mouse across the
// shared edge: b's pointer moves, a click and typed keys reach a window on
// b, and a's own cursor is hidden meanwhile. The emergency chord and a cut
// link each return the pointer to a, the last one within the liveness limit
// and with no key left held on b; after the chord a cut link is still
// noticed.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/testing/xi_observer.h"
#include "tests/e2e/held_keys.h"
#include "tests/e2e/side_by_side_programs.h"

namespace quandrel {
namespace {

using testing::entered;
using testing::Identity;
using testing::kAKey;
using testing::keysDown;
using testing::kDesktopPatience;
using testing::kScreenHeight;
using testing::kScreenWidth;
using testing::pointerOf;
using testing::Position;
using testing::ProgramSide;
using testing::returned;
using testing::waitUntil;
using testing::XClient;

// Whether the cursor a person sees on the display is blank: its current
// image (XFixes) has no visible pixel. A hidden cursor or an empty one both
// count.
bool cursorBlank(const XClient& client) {
  xcb_connection_t* c = client.get();
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  auto* reply = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr);
  if (reply == nullptr) return false;
  const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply);
  const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply);
  const bool blank = std::all_of(pixels, pixels + count, [](std::uint32_t argb) { return (argb >> 24) == 0; });
  std::free(reply);
  return blank;
}

// A window of another program on b, covering its screen and holding the
// keyboard focus: what a person clicks into and types into.
class TargetWindow {
public:
  explicit TargetWindow(const std::string& display) : client_(display) {
    if (!client_.ok()) return;
    xcb_connection_t* c = client_.get();
    window_ = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, client_.root(), 0, 0, kScreenWidth, kScreenHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(c, window_);
    client_.sync();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    client_.sync();
  }

  bool ok() const { return window_ != XCB_WINDOW_NONE && client_.ok(); }

  // Buttons pressed and key codes pressed in the window so far.
  std::vector<int> buttons() {
    read();
    return buttons_;
  }
  std::vector<int> keys() {
    read();
    return keys_;
  }

private:
  void read() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(client_.get())) {
      const auto type = event->response_type & 0x7f;
      if (type == XCB_BUTTON_PRESS) buttons_.push_back(reinterpret_cast<xcb_button_press_event_t*>(event)->detail);
      if (type == XCB_KEY_PRESS) keys_.push_back(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
      std::free(event);
    }
  }

  XClient client_;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  std::vector<int> buttons_;
  std::vector<int> keys_;
};

class PointerCrossingProgramIntegrationTest : public testing::SideBySidePrograms {};

TEST_F(PointerCrossingProgramIntegrationTest, ThePointerCrossesToTheRightNeighbourWithClicksAndKeys) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  // The cursor a person sees on a is the one its nested display shows on
  // the outer one.
  XClient onA(a.keyboardDisplay());
  XClient onB(b.display());
  TargetWindow window(b.display());
  ASSERT_TRUE(onA.ok() && onB.ok() && window.ok()) << "the displays cannot be observed";
  const Position before = pointerOf(onB);
  EXPECT_FALSE(cursorBlank(onA));

  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  // b's pointer is moved by a's mouse, and a's own cursor is hidden.
  EXPECT_TRUE(waitUntil([&] { return !(pointerOf(onB) == before); }, kDesktopPatience))
      << "b's pointer stayed at " << before.x << "," << before.y << "\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return cursorBlank(onA); }, kDesktopPatience))
      << "a's cursor stays visible while b has the pointer";

  // A click and a typed letter on a arrive in the window on b.
  a.type({"click", "1"});
  a.type({"key", "a"});
  EXPECT_TRUE(waitUntil([&] { return !window.buttons().empty() && !window.keys().empty(); }, kDesktopPatience))
      << "b's window saw " << window.buttons().size() << " clicks and " << window.keys().size() << " keys\n"
      << logs();
  EXPECT_EQ(window.buttons(), std::vector<int>{1});
  EXPECT_EQ(window.keys(), std::vector<int>{static_cast<int>(kAKey)});
  b.screenshot("after-crossing");

  // a's mouse moves b's pointer, and pushing it back over b's left edge
  // gives the pointer back to a, with a's cursor shown again.
  const Position onBNow = pointerOf(onB);
  a.type({"mousemove_relative", "--", "0", "30"});
  EXPECT_TRUE(waitUntil([&] { return pointerOf(onB).y > onBNow.y; }, kDesktopPatience))
      << "b's pointer did not follow a's mouse down from " << onBNow.x << "," << onBNow.y << "\n"
      << logs();
  const int returns = a.count(returned(idb.id));
  const bool back = waitUntil(
      [&] {
        a.type({"mousemove_relative", "--", "-20", "0"});
        return a.count(returned(idb.id)) > returns;
      },
      kDesktopPatience);
  EXPECT_TRUE(back) << "the pointer never came back to a\n" << logs();
  EXPECT_TRUE(waitUntil([&] { return !cursorBlank(onA); }, kDesktopPatience)) << "a's cursor stayed hidden";
}

TEST_F(PointerCrossingProgramIntegrationTest, AnEntryBAnswersTooLateIsGivenUpAndTheNextPushCrosses) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  // One crossing and back: a's capture runs and its route to b is ready.
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  const bool back = waitUntil(
      [&] {
        a.type({"mousemove_relative", "--", "-20", "0"});
        return a.count(returned(idb.id)) > 0;
      },
      kDesktopPatience);
  ASSERT_TRUE(back) << "the pointer never came back to a\n" << logs();

  // b stalls, as a machine under load may, while a's pointer reaches the
  // edge again: the entry is not acknowledged within its 0.3 s and a gives
  // the route up (its capture, left without targets, stops). b runs again
  // as soon as a has (before its own stalled input would close the link);
  // a asks for a new route, and pushing on crosses. On a machine so loaded
  // that a's own main queue runs late, the input route's stall limit (1 s)
  // may end the entry first, by connecting the channel again: given up all
  // the same.
  const std::string givenUp = "Capture lost; released and renewing input routes=0";
  const std::string reconnected = "Input delivery stalled; reconnecting pinned channel";
  const int endedBefore = a.count(givenUp) + a.count(reconnected);
  const auto entryEnded = [&a, givenUp, reconnected, endedBefore] {
    return a.count(givenUp) + a.count(reconnected) > endedBefore;
  };
  b.pauseProgram(true);
  std::jthread resume([&b, entryEnded] {
    (void)waitUntil(entryEnded, std::chrono::milliseconds(5000));
    b.pauseProgram(false);
  });
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  EXPECT_TRUE(entryEnded()) << "the entry into the stalled b was not given up\n" << logs();
}

TEST_F(PointerCrossingProgramIntegrationTest, TheEmergencyChordReturnsThePointerAtOnce) {
  ProgramSide& a = *a_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  XClient onA(a.keyboardDisplay());
  ASSERT_TRUE(onA.ok()) << "the display cannot be observed";
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  EXPECT_TRUE(waitUntil([&] { return cursorBlank(onA); }, kDesktopPatience)) << "a's cursor was not hidden";
  a.type({"key", "super+alt+ctrl+Escape"});
  EXPECT_TRUE(waitUntil([&] { return a.count(returned(idb.id)) > 0; }, kDesktopPatience))
      << "the chord did not return the pointer\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return !cursorBlank(onA); }, kDesktopPatience)) << "a's cursor stayed hidden";
}

TEST_F(PointerCrossingProgramIntegrationTest, ACutLinkReturnsThePointerAndLeavesNoKeyHeldOnB) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  XClient onA(a.keyboardDisplay());
  XClient onB(b.display());
  ASSERT_TRUE(onA.ok() && onB.ok()) << "the displays cannot be observed";
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  a.type({"keydown", "a"});
  EXPECT_TRUE(waitUntil([&] { return keysDown(onB) == std::vector<int>{static_cast<int>(kAKey)}; }, kDesktopPatience))
      << "b never held the key\n"
      << logs();
  cutLink();
  // Both sides give up the route at the liveness limit (1.5 s); the bound
  // here is generous.
  EXPECT_TRUE(waitUntil([&] { return keysDown(onB).empty(); }, std::chrono::milliseconds(5000)))
      << "b still holds a key after the link was cut\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return !cursorBlank(onA); }, std::chrono::milliseconds(5000)))
      << "a's cursor stayed hidden\n"
      << logs();
  EXPECT_TRUE(waitUntil([&] { return a.count(returned(idb.id)) > 0; }, std::chrono::milliseconds(5000)))
      << "a did not take its pointer back\n"
      << logs();
  a.type({"keyup", "a"});
  EXPECT_TRUE(a.programRunning() && b.programRunning()) << logs();
}

// The pointer crosses to b and the emergency chord brings it back and
// pauses hand-off on a, so no input heartbeat proves either side alive any
// more; a still notices within about 10 s that the link to b is cut (the
// channel's own keepalive goes unanswered), and the two connect again once
// it is back.
TEST_F(PointerCrossingProgramIntegrationTest, AfterTheEmergencyChordACutLinkIsStillNoticed) {
  ProgramSide& a = *a_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startSideBySide(ida, idb));
  ASSERT_NO_FATAL_FAILURE(crossToB(idb));
  a.type({"key", "super+alt+ctrl+Escape"});
  ASSERT_TRUE(waitUntil([&] { return a.count("Capture stopped: emergency chord") > 0; }, kDesktopPatience))
      << "the chord was not taken\n"
      << logs();
  const int readies = a.count(testing::ready(idb.id));
  const int closes = a.count(testing::closed(idb.id));
  cutLink();
  // Noticed after 9 s of silence; the bound leaves room for a loaded machine.
  EXPECT_TRUE(waitUntil([&] { return a.count(testing::closed(idb.id)) > closes; }, std::chrono::milliseconds(20000)))
      << "a never noticed that b's link is gone\n"
      << logs();
  restoreLink();
  EXPECT_TRUE(waitUntil([&] { return a.count(testing::ready(idb.id)) > readies; }, testing::kProgramPatience))
      << "a did not connect to b again\n"
      << logs();
}

}  // namespace
}  // namespace quandrel
