#include "platform/key_table.h"

#include <gtest/gtest.h>

#include "platform/native_event.h"

namespace quandrel::platform {
namespace {

using V = VirtualKey;
using F = ModifierFlag;

TEST(KeyTable, EveryMappedKeyRoundTripsBothWays) {
  const auto keys = mappedVirtualKeys();
  EXPECT_GT(keys.size(), 110u);
  for (const std::uint16_t key : keys) {
    const auto x = xKeycodeFor(key);
    ASSERT_TRUE(x.has_value()) << key;
    EXPECT_GE(*x, 8) << key;
    EXPECT_EQ(virtualKeyFor(*x), key);
  }
  int mappedX = 0;
  for (int x = 0; x <= 255; ++x) {
    const auto key = virtualKeyFor(static_cast<std::uint8_t>(x));
    if (!key) continue;
    ++mappedX;
    EXPECT_EQ(xKeycodeFor(*key), x);
  }
  EXPECT_EQ(mappedX, static_cast<int>(keys.size()));
}

TEST(KeyTable, KeysMapByPositionAndModifiersByTheirLinuxMeaning) {
  struct Case {
    std::uint16_t virtualKey;
    std::uint8_t xKeycode;
  };
  // X key codes as the evdev rules number them (evdev code + 8).
  const Case cases[] = {
      {V::kA, 38},           {V::kZ, 52},           {V::kReturn, 36},       {V::kSpace, 65},
      {V::kEscape, 9},       {V::kDelete, 22},      {V::kForwardDelete, 119}, {V::kGrave, 49},
      {V::kISOSection, 94},  {V::kLeftArrow, 113},  {V::kKeypadEnter, 104}, {V::kF1, 67},
      // Ctrl is Command, Super is Control, Alt is Option, Shift is Shift.
      {V::kCommand, 37},     {V::kRightCommand, 105}, {V::kControl, 133},   {V::kRightControl, 134},
      {V::kOption, 64},      {V::kRightOption, 108},  {V::kShift, 50},      {V::kRightShift, 62},
      {V::kCapsLock, 66},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xKeycodeFor(c.virtualKey), c.xKeycode) << c.virtualKey;
    EXPECT_EQ(virtualKeyFor(c.xKeycode), c.virtualKey) << int(c.xKeycode);
  }
}

TEST(KeyTable, CodesWithoutAKeyAreRefused) {
  for (const std::uint16_t key : {V::kFunction, std::uint16_t{0x34}, std::uint16_t{0x42}, std::uint16_t{0x7F},
                                  std::uint16_t{255}, std::uint16_t{256}, std::uint16_t{0xFFFF}}) {
    EXPECT_FALSE(xKeycodeFor(key).has_value()) << key;
  }
  for (const int x : {0, 1, 7, 255}) EXPECT_FALSE(virtualKeyFor(static_cast<std::uint8_t>(x)).has_value()) << x;
}

TEST(KeyTable, ModifierFlagsFollowTheKeysDownWithLeftAndRightApart) {
  EXPECT_EQ(modifierFlags({V::kCommand, V::kRightShift, V::kA}, false),
            F::kCommand | F::kDeviceLeftCommand | F::kShift | F::kDeviceRightShift);
  EXPECT_EQ(modifierFlags({V::kRightControl, V::kRightOption}, true),
            F::kAlphaShift | F::kControl | F::kDeviceRightControl | F::kOption | F::kDeviceRightOption);
  // Caps lock counts by its lock, not by its key being down.
  EXPECT_EQ(modifierFlags({V::kCapsLock}, false), 0u);
  EXPECT_FALSE(modifierKey(V::kA).has_value());
  EXPECT_EQ(modifierKey(V::kFunction)->flag, F::kSecondaryFunction);
}

TEST(KeyTable, AModifierIsDownByItsDeviceFlagOrByItsFlagAlone) {
  const auto left = *modifierKey(V::kShift);
  const auto right = *modifierKey(V::kRightShift);
  const auto caps = *modifierKey(V::kCapsLock);
  struct Case {
    std::uint64_t flags;
    bool leftDown;
    bool rightDown;
  };
  const Case cases[] = {
      {F::kShift | F::kDeviceLeftShift, true, false},
      {F::kShift | F::kDeviceRightShift, false, true},
      {F::kShift | F::kDeviceLeftShift | F::kDeviceRightShift, true, true},
      // A sender without device flags: both copies read as the modifier.
      {F::kShift, true, true},
      {0, false, false},
      {F::kCommand | F::kDeviceLeftCommand, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modifierDown(left, c.flags), c.leftDown) << c.flags;
    EXPECT_EQ(modifierDown(right, c.flags), c.rightDown) << c.flags;
  }
  EXPECT_TRUE(modifierDown(caps, F::kAlphaShift));
  EXPECT_FALSE(modifierDown(caps, F::kShift | F::kDeviceLeftShift));
}

TEST(KeyTable, ButtonsMapOneThreeTwoEightNineAndTheWheelIsNoButton) {
  const std::pair<std::uint8_t, std::uint8_t> pairs[] = {{0, 1}, {1, 3}, {2, 2}, {3, 8}, {4, 9}};
  for (const auto& [mouse, x] : pairs) {
    EXPECT_EQ(xButtonFor(mouse), x);
    EXPECT_EQ(mouseButtonFor(x), mouse);
  }
  for (const std::uint8_t x : {kXWheelUp, kXWheelDown, kXWheelLeft, kXWheelRight}) {
    EXPECT_FALSE(mouseButtonFor(x).has_value());
  }
  EXPECT_FALSE(xButtonFor(5).has_value());
  EXPECT_FALSE(xButtonFor(MouseButton::kLargest).has_value());
}

}  // namespace
}  // namespace quandrel::platform
