#include "engine/pointer/captured_held_input.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using platform::NativeEvent;
using platform::NativeEventField;

NativeEvent inputEvent(std::uint32_t type, std::int64_t key = 0, std::int64_t button = 0, std::uint64_t flags = 0) {
  NativeEvent made(type);
  made.setIntegerValue(NativeEventField::keyboardKeycode, key);
  made.setIntegerValue(NativeEventField::mouseButtonNumber, button);
  made.flags = flags;
  return made;
}

TEST(CapturedHeldInput, FollowsKeysButtonsAndModifiersByEventType) {
  CapturedHeldInput held;
  for (const auto& e : {inputEvent(NativeEvent::kLeftMouseDown), inputEvent(NativeEvent::kRightMouseDown),
                        inputEvent(NativeEvent::kOtherMouseDown, 0, 300), inputEvent(NativeEvent::kOtherMouseDown, 0, -4),
                        inputEvent(NativeEvent::kKeyDown, 0x24), inputEvent(NativeEvent::kScrollWheel, 0x30, 7),
                        inputEvent(NativeEvent::kMouseMoved, 0x31, 8)}) {
    held.update(e);
  }
  EXPECT_EQ(held.buttons, (std::set<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(held.keys, std::set<std::uint16_t>{0x24});
  EXPECT_FALSE(held.isFree());

  for (const auto& e : {inputEvent(NativeEvent::kLeftMouseUp), inputEvent(NativeEvent::kRightMouseUp),
                        inputEvent(NativeEvent::kOtherMouseUp, 0, 999), inputEvent(NativeEvent::kOtherMouseUp, 0, -1),
                        inputEvent(NativeEvent::kKeyUp, 0x24)}) {
    held.update(e);
  }
  EXPECT_TRUE(held.isFree());

  held.update(inputEvent(NativeEvent::kFlagsChanged, 0x38, 0, 0x20000));
  EXPECT_FALSE(held.isFree());
  held.update(inputEvent(NativeEvent::kFlagsChanged, 0x39, 0, 0x10000));  // caps lock alone holds nothing
  EXPECT_TRUE(held.isFree());
}

TEST(CapturedHeldInput, ReconcileDropsWhatTheSystemNoLongerHolds) {
  CapturedHeldInput held;
  held.keys = {1, 2};
  held.buttons = {0, 2};
  held.reconcile([](std::uint16_t key) { return key == 2; }, [](std::uint8_t button) { return button == 0; });
  EXPECT_EQ(held.keys, std::set<std::uint16_t>{2});
  EXPECT_EQ(held.buttons, std::set<std::uint8_t>{0});
}

}  // namespace
}  // namespace quandrel
