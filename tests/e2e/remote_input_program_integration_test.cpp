// Two installed programs on two computers of a private link, paired: the
// person at a asks, in a's workspace window, to send a's keyboard to b, and
// types on a's keyboard. b's display receives the same keys, in order, with
// the same modifiers, as another program there sees them; and whatever a
// still held when the hand-off ended (by the emergency chord, or by a
// vanishing at once) is let go on b.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux/testing/xi_observer.h"
#include "tests/e2e/held_keys.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

using testing::Identity;
using testing::kAKey;
using testing::kBKey;
using testing::kButtonPresser;
using testing::kDesktopPatience;
using testing::keysDown;
using testing::kShiftKey;
using testing::kXKey;
using testing::kProgramPatience;
using testing::ObservedEvent;
using testing::ProgramSide;
using testing::waitUntil;
using testing::XClient;
using testing::XiObserver;

constexpr const char* kSendKeyboard = "Send Keyboard";
// What a's window says when the keyboard could not be taken.
constexpr const char* kCaptureRefused = "Capture could not start";

// A key event as a program sees it: press or release, key, modifiers.
struct Key {
  std::uint16_t type;
  std::uint32_t code;
  std::uint32_t mods;
  bool operator==(const Key&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
  return out << (key.type == XCB_INPUT_KEY_PRESS ? "press " : "release ") << key.code << " mods " << key.mods;
}

// The key events `observer` saw from `device` (any device when 0), repeats
// left out.
std::vector<Key> keysSeen(XiObserver& observer, std::uint16_t device = 0) {
  std::vector<Key> keys;
  for (const ObservedEvent& event : observer.only({XCB_INPUT_KEY_PRESS, XCB_INPUT_KEY_RELEASE})) {
    if ((device == 0 || event.sourceid == device) && !event.repeat) keys.push_back({event.type, event.detail, event.mods});
  }
  return keys;
}

// Events as a failure message lists them.
std::string shown(const std::vector<ObservedEvent>& events) {
  std::string text;
  for (const auto& event : events) {
    text += " [type " + std::to_string(event.type) + " detail " + std::to_string(event.detail) + " source " +
            std::to_string(event.sourceid) + " mods " + std::to_string(event.mods) + "]";
  }
  return text.empty() ? " nothing" : text;
}

std::string listed(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) {
    text += ' ';
    text += std::to_string(code);
  }
  return text.empty() ? " none" : text;
}

// The pointer rests on the desktop's background, which has the focus: keys
// go to the root window, where the watching programs see them (a window
// under the pointer, or one with the focus, would keep them to itself).
void restOnBackground(const XClient& client) {
  xcb_warp_pointer(client.get(), XCB_WINDOW_NONE, client.root(), 0, 0, 0, 0, 2, 797);
  xcb_set_input_focus(client.get(), XCB_INPUT_FOCUS_POINTER_ROOT, client.root(), XCB_CURRENT_TIME);
  client.sync();
}

class RemoteInputProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  RemoteInputProgramIntegrationTest() { typedOnA_ = true; }

  // The person holds shift on a while pressing "Send Keyboard" on b's panel
  // in a's window: a keeps its keyboard, its window says so in an alert
  // (which takes the focus there), and the person lets go of shift and
  // closes the alert.
  void pressSendKeyboardWithShiftHeld() {
    ProgramSide& a = *a_;
    ASSERT_TRUE(selectComputer(a, testing::AvahiNetwork::kPeerHostName))
        << "a's window never showed b's panel\n"
        << a.showingText(std::filesystem::path(testing::kWindowReader)) << logs();
    a.type({"keydown", "shift"});
    const auto refused = [&] {
      return a.windowText(std::filesystem::path(testing::kWindowReader)).find(kCaptureRefused) != std::string::npos;
    };
    ASSERT_TRUE(waitUntil([&] { return a.pressButton(kButtonPresser, kSendKeyboard); }, kProgramPatience))
        << "a's window has no \"" << kSendKeyboard << "\" to press";
    EXPECT_TRUE(waitUntil(refused, kProgramPatience))
        << "a took its keyboard with shift held; a shows:\n"
        << a.windowText(std::filesystem::path(testing::kWindowReader)) << logs();
    a.type({"keyup", "shift"});
    EXPECT_TRUE(waitUntil([&] { return a.pressButton(kButtonPresser, "OK") || !refused(); }, kProgramPatience))
        << "a's alert could not be closed";
  }

  // The person chooses b in a's window and presses "Send Keyboard" on its
  // panel; returns once a's keyboard reaches b: a tap of shift on a shows up
  // on b's display.
  // A tap that lands at the moment a takes the keyboard makes that attempt
  // fail (a key was down: a's alert says so and takes the focus), so the
  // button is pressed again after a while.
  void startSendingKeys(XiObserver& onB) {
    ProgramSide& a = *a_;
    ASSERT_TRUE(selectComputer(a, testing::AvahiNetwork::kPeerHostName))
        << "a's window never showed b's panel\n"
        << a.showingText(std::filesystem::path(testing::kWindowReader)) << logs();
    auto nextPress = std::chrono::steady_clock::now();
    const bool reached = waitUntil(
        [&] {
          if (std::chrono::steady_clock::now() >= nextPress && a.pressButton(kButtonPresser, kSendKeyboard)) {
            nextPress = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          }
          a.type({"key", "shift"});
          const auto keys = keysSeen(onB, onB.xtestKeyboard());
          return std::count(keys.begin(), keys.end(), Key{XCB_INPUT_KEY_RELEASE, kShiftKey, 1}) > 0;
        },
        kProgramPatience);
    if (!reached) a.screenshot("keyboard-not-sent");
    ASSERT_TRUE(reached) << "a's keyboard never reached b (b saw" << shown(onB.events()) << "); a shows:\n"
                         << a.windowText(std::filesystem::path(testing::kWindowReader)) << logs();
    onB.clear();
  }
};

TEST_F(RemoteInputProgramIntegrationTest, KeysTypedOnAReachBInOrderAndNothingStaysHeldWhenTheHandOffEnds) {
  ProgramSide& a = *a_;
  ProgramSide& b = *b_;
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));

  // Programs on b's display and on a's (inside and outside its nesting),
  // watching the keys.
  XiObserver onB(b.display());
  XiObserver onA(a.display());
  XClient typed(a.keyboardDisplay());
  XClient bKeyboard(b.display());
  ASSERT_TRUE(onB.ok() && onA.ok() && typed.ok() && bKeyboard.ok()) << "the displays cannot be observed";
  // The keyboard a's person types on does not repeat held keys by itself,
  // so a held key stays one press (a's own display still repeats it).
  const std::uint32_t repeatOff = XCB_AUTO_REPEAT_MODE_OFF;
  xcb_change_keyboard_control(typed.get(), XCB_KB_AUTO_REPEAT_MODE, &repeatOff);
  typed.sync();
  for (const XClient* client : {&onB.client(), &onA.client()}) restOnBackground(*client);
  ASSERT_NO_FATAL_FAILURE(pressSendKeyboardWithShiftHeld());
  EXPECT_TRUE(keysSeen(onB, onB.xtestKeyboard()).empty()) << "b got keys of a refused hand-off";
  ASSERT_NO_FATAL_FAILURE(startSendingKeys(onB));

  // Letters with each modifier, and one with two: b sees what was typed on
  // a, key for key, modifiers included (xdotool lets go of a chord's keys
  // in the order it pressed them).
  constexpr std::uint16_t press = XCB_INPUT_KEY_PRESS, release = XCB_INPUT_KEY_RELEASE;
  constexpr std::uint32_t shift = 1, control = 4, alt = 8, super = 64;
  const std::vector<Key> expected{
      {press, 50, 0},      {press, 38, shift},          {release, 50, shift},   {release, 38, 0},  // shift+a
      {press, 37, 0},      {press, 56, control},        {release, 37, control}, {release, 56, 0},  // ctrl+b
      {press, 64, 0},      {press, 54, alt},            {release, 64, alt},     {release, 54, 0},  // alt+c
      {press, 133, 0},     {press, 40, super},          {release, 133, super},  {release, 40, 0},  // super+d
      {press, 50, 0},      {press, 64, shift},          {press, 26, shift | alt},                    // shift+alt+e
      {release, 50, shift | alt}, {release, 64, alt}, {release, 26, 0},
      {press, 36, 0},      {release, 36, 0},                                                       // Return
  };
  a.type({"key", "--delay", "30", "shift+a", "ctrl+b", "alt+c", "super+d", "shift+alt+e", "Return"});
  EXPECT_TRUE(waitUntil([&] { return keysSeen(onB).size() >= expected.size(); }, kDesktopPatience)) << logs();
  EXPECT_EQ(keysSeen(onB, onB.xtestKeyboard()), expected);
  EXPECT_EQ(listed(keysDown(bKeyboard)), listed({}));

  // a and b held on a, then the emergency chord ends the hand-off: b lets
  // go of everything, the chord's own keys included.
  a.type({"keydown", "a", "keydown", "b"});
  EXPECT_TRUE(waitUntil([&] { return keysDown(bKeyboard) == std::vector<int>{kAKey, kBKey}; }, kDesktopPatience))
      << "b holds" << listed(keysDown(bKeyboard));
  a.type({"key", "super+alt+ctrl+Escape"});
  EXPECT_TRUE(waitUntil([&] { return keysDown(bKeyboard).empty(); }, kDesktopPatience))
      << "b still holds" << listed(keysDown(bKeyboard)) << "\n"
      << logs();
  a.type({"keyup", "b", "keyup", "a"});
  // a has its keyboard back: what is typed now reaches a's own display,
  // and not b's. The alert closed above may have left the focus in a's
  // window, and one still open (of a start that a shift tap made fail) holds
  // it: the person puts it back on the background. A grab still held would
  // take the key whatever has the focus.
  restOnBackground(onA.client());
  onA.clear();
  onB.clear();
  a.type({"key", "x"});
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto keys = keysSeen(onA);
        return std::count(keys.begin(), keys.end(), Key{XCB_INPUT_KEY_RELEASE, kXKey, 0}) > 0;
      },
      kDesktopPatience))
      << "a's keyboard stayed taken (a saw" << shown(onA.events()) << ")\n"
      << logs();
  bKeyboard.sync();
  EXPECT_TRUE(keysSeen(onB).empty()) << "a key reached b after the hand-off ended";

  // Again, and a vanishes while a key is held: b lets go of it.
  ASSERT_NO_FATAL_FAILURE(startSendingKeys(onB));
  a.type({"keydown", "a"});
  EXPECT_TRUE(waitUntil([&] { return keysDown(bKeyboard) == std::vector<int>{kAKey}; }, kDesktopPatience))
      << "b holds" << listed(keysDown(bKeyboard));
  ASSERT_NO_FATAL_FAILURE(a.killProgram());
  EXPECT_TRUE(waitUntil([&] { return keysDown(bKeyboard).empty(); }, kDesktopPatience))
      << "b still holds" << listed(keysDown(bKeyboard)) << "\n"
      << logs();
  const auto released = keysSeen(onB, onB.xtestKeyboard());
  EXPECT_FALSE(released.empty() || released.back().type != XCB_INPUT_KEY_RELEASE || released.back().code != kAKey);
  a.type({"keyup", "a"});
  EXPECT_TRUE(b.programRunning()) << logs();
  b.screenshot("after-hand-off");
}

}  // namespace
}  // namespace quandrel
