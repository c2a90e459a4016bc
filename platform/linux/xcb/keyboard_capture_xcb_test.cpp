#include "platform/linux/xcb/keyboard_capture_xcb.h"

#include <gtest/gtest.h>

#include "platform/linux/xcb/x_keycodes_test_support.h"

namespace quandrel::platform {
namespace {

using F = ModifierFlag;
using V = VirtualKey;
using Field = NativeEventField;

// A key code the keyboard has no key for.
constexpr std::uint8_t kXUnmapped = 255;

XKeymap keymapWith(std::initializer_list<std::uint8_t> codes) {
  XKeymap keymap{};
  for (auto code : codes) keymap[code / 8] |= static_cast<std::uint8_t>(1u << (code % 8));
  return keymap;
}

TEST(CapturedKeys, KeysBecomeKeyEventsAndModifiersFlagsChangesWithTheFlagsAfterwards) {
  struct Step {
    std::uint8_t keycode;
    bool press;
    bool capsBefore;
    std::uint32_t type;
    std::uint16_t key;
    std::uint64_t flags;
  };
  // Left shift is down when the grab begins.
  CapturedKeys keys(keymapWith({kXShiftL}));
  const Step steps[] = {
      {kXA, true, false, NativeEvent::kKeyDown, V::kA, F::kShift | F::kDeviceLeftShift},
      {kXControlR, true, false, NativeEvent::kFlagsChanged, V::kRightCommand,
       F::kShift | F::kDeviceLeftShift | F::kCommand | F::kDeviceRightCommand},
      {kXShiftL, false, false, NativeEvent::kFlagsChanged, V::kShift, F::kCommand | F::kDeviceRightCommand},
      {kXA, false, false, NativeEvent::kKeyUp, V::kA, F::kCommand | F::kDeviceRightCommand},
      {kXControlR, false, false, NativeEvent::kFlagsChanged, V::kRightCommand, 0},
      // Caps lock locks on its press and stays locked after its release.
      {kXCapsLock, true, false, NativeEvent::kFlagsChanged, V::kCapsLock, F::kAlphaShift},
      {kXCapsLock, false, true, NativeEvent::kFlagsChanged, V::kCapsLock, F::kAlphaShift},
      {kXCapsLock, true, true, NativeEvent::kFlagsChanged, V::kCapsLock, 0},
  };
  for (const auto& step : steps) {
    auto event = keys.translate(step.keycode, step.press, false, step.capsBefore, false);
    ASSERT_TRUE(event.has_value()) << int(step.keycode);
    EXPECT_EQ(event->type, step.type) << int(step.keycode);
    EXPECT_EQ(event->integerValue(Field::keyboardKeycode), step.key) << int(step.keycode);
    EXPECT_EQ(event->flags, step.flags) << int(step.keycode);
    EXPECT_EQ(event->location, (NativePoint{0, 0}));
    EXPECT_FALSE(event->isTagged());
  }

  auto repeated = keys.translate(kXA, true, true, false, true);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->integerValue(Field::keyboardAutorepeat), 1);
  EXPECT_EQ(repeated->integerValue(Field::sourceUserData), NativeEvent::kInjectedTag);
  EXPECT_FALSE(keys.translate(kXUnmapped, true, false, false, false).has_value());
}

TEST(CapturedKeys, OnlyEscapeWithControlOptionAndCommandIsTheEmergencyChord) {
  struct Case {
    std::initializer_list<std::uint8_t> held;
    std::uint8_t pressed;
    bool chord;
  };
  const Case cases[] = {
      {{kXSuperL, kXAltL, kXControlL}, kXEscape, true},
      {{kXSuperL, kXAltL, kXControlL, kXShiftL}, kXEscape, true},
      {{kXSuperL, kXAltL}, kXEscape, false},
      {{kXAltL, kXControlL}, kXEscape, false},
      {{kXSuperL, kXAltL, kXControlL}, kXA, false},
      {{}, kXEscape, false},
  };
  for (const auto& c : cases) {
    CapturedKeys keys(keymapWith(c.held));
    auto event = keys.translate(c.pressed, true, false, false, false);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(CapturedKeys::emergencyChord(*event), c.chord) << int(c.pressed) << " with " << c.held.size();
    auto release = keys.translate(c.pressed, false, false, false, false);
    EXPECT_FALSE(CapturedKeys::emergencyChord(*release));
  }
}

TEST(CapturedKeys, KeyStateListsVirtualKeysAscendingWithTheirFlags) {
  const auto state = keyStateOf(keymapWith({kXShiftL, kXA, kXControlL, kXUnmapped}), true);
  EXPECT_EQ(state.keysDown, (std::vector<std::uint16_t>{V::kA, V::kCommand, V::kShift}));
  EXPECT_EQ(state.flags, F::kShift | F::kDeviceLeftShift | F::kCommand | F::kDeviceLeftCommand | F::kAlphaShift);
  EXPECT_TRUE(state.otherKeyDown);
  EXPECT_EQ(keyStateOf(XKeymap{}, false), KeyboardCapture::KeyState{});
}

}  // namespace
}  // namespace quandrel::platform
