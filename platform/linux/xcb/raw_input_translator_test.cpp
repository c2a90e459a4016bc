#include "platform/linux/xcb/raw_input_translator.h"

#include <xcb/xinput.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/xcb/x_keycodes_test_support.h"

// Raw events of one session turned into the system's events: the state a
// raw event lacks (buttons held, modifiers, absolute positions) carried from
// one event to the next.

namespace quandrel::platform {
namespace {

using F = ModifierFlag;
using Field = NativeEventField;

constexpr std::uint16_t kMouse = 10, kTablet = 11;

RawInput motion(std::optional<double> x, std::optional<double> y, std::uint16_t device = kMouse) {
  return {XCB_INPUT_RAW_MOTION, device, 0, 0, false, x, y, device == kTablet};
}
RawInput button(std::uint32_t xButton, bool press) {
  return {static_cast<std::uint16_t>(press ? XCB_INPUT_RAW_BUTTON_PRESS : XCB_INPUT_RAW_BUTTON_RELEASE), kMouse, xButton};
}
RawInput key(std::uint8_t keycode, bool press) {
  return {static_cast<std::uint16_t>(press ? XCB_INPUT_RAW_KEY_PRESS : XCB_INPUT_RAW_KEY_RELEASE), 3, keycode};
}

struct Expected {
  std::uint32_t type;
  double dx = 0;
  double dy = 0;
  std::int64_t button = 0;
  std::uint64_t flags = 0;
};

TEST(RawInputTranslator, CarriesButtonsModifiersAndPositionsFromEventToEvent) {
  struct Step {
    std::string name;
    RawInput raw;
    std::optional<Expected> expected;
  };
  const std::vector<Step> steps{
      {"relative motion is the accelerated delta", motion(3.75, -2), Expected{NativeEvent::kMouseMoved, 3.75, -2}},
      {"motion on other axes only is no motion", motion(std::nullopt, std::nullopt), std::nullopt},
      {"left down", button(1, true), Expected{NativeEvent::kLeftMouseDown, 0, 0, MouseButton::kLeft}},
      {"motion with left held drags", motion(1, 0), Expected{NativeEvent::kLeftMouseDragged, 1, 0, MouseButton::kLeft}},
      {"left up", button(1, false), Expected{NativeEvent::kLeftMouseUp, 0, 0, MouseButton::kLeft}},
      {"middle is another button", button(2, true), Expected{NativeEvent::kOtherMouseDown, 0, 0, MouseButton::kCenter}},
      {"motion with middle held drags it", motion(0, 1),
       Expected{NativeEvent::kOtherMouseDragged, 0, 1, MouseButton::kCenter}},
      {"middle up", button(2, false), Expected{NativeEvent::kOtherMouseUp, 0, 0, MouseButton::kCenter}},
      {"X button 9 is button 4", button(9, true), Expected{NativeEvent::kOtherMouseDown, 0, 0, 4}},
      {"X button 12 continues after it", button(12, true), Expected{NativeEvent::kOtherMouseDown, 0, 0, 7}},
      {"a button beyond the largest is dropped", button(40, true), std::nullopt},
      {"a wheel release is dropped", button(5, false), std::nullopt},
      {"first tablet position is no motion yet", motion(500, 400, kTablet), Expected{NativeEvent::kOtherMouseDragged, 0, 0, 4}},
      {"tablet moves by the change of position", motion(510, 390, kTablet),
       Expected{NativeEvent::kOtherMouseDragged, 10, -10, 4}},
      {"shift down", key(kXShiftL, true), Expected{NativeEvent::kFlagsChanged, 0, 0, 0, F::kShift | F::kDeviceLeftShift}},
      {"buttons carry the modifiers", button(3, true),
       Expected{NativeEvent::kRightMouseDown, 0, 0, MouseButton::kRight, F::kShift | F::kDeviceLeftShift}},
      {"shift up", key(kXShiftL, false), Expected{NativeEvent::kFlagsChanged}},
      {"caps lock locks", key(kXCapsLock, true), Expected{NativeEvent::kFlagsChanged, 0, 0, 0, F::kAlphaShift}},
      {"caps lock release keeps it", key(kXCapsLock, false), Expected{NativeEvent::kFlagsChanged, 0, 0, 0, F::kAlphaShift}},
      {"keys carry the lock", key(kXA, true), Expected{NativeEvent::kKeyDown, 0, 0, 0, F::kAlphaShift}},
      {"caps lock again unlocks", key(kXCapsLock, true), Expected{NativeEvent::kFlagsChanged}},
      {"an unmapped key is dropped", key(255, true), std::nullopt},
  };
  RawInputTranslator translator(XKeymap{}, false);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const auto event = translator.translate(step.raw, {7, 8});
    ASSERT_EQ(event.has_value(), step.expected.has_value());
    if (!event) continue;
    EXPECT_EQ(event->type, step.expected->type);
    EXPECT_EQ(event->flags, step.expected->flags);
    EXPECT_EQ(event->location, (NativePoint{7, 8}));
    if (NativeEvent::isPointerType(event->type)) {
      EXPECT_EQ(event->integerValue(Field::mouseButtonNumber), step.expected->button);
    }
    EXPECT_EQ(event->doubleValue(Field::mouseDeltaX), step.expected->dx);
    EXPECT_EQ(event->doubleValue(Field::mouseDeltaY), step.expected->dy);
    EXPECT_EQ(event->integerValue(Field::sourceUserData), 0);
  }
}

TEST(RawInputTranslator, WheelClicksScrollByALineAndSynthesizedInputIsTagged) {
  struct Case {
    std::uint8_t wheel;
    double vertical;
    double horizontal;
  };
  RawInputTranslator translator(XKeymap{}, false);
  for (const auto& c : {Case{4, 1, 0}, Case{5, -1, 0}, Case{6, 0, 1}, Case{7, 0, -1}}) {
    SCOPED_TRACE(static_cast<int>(c.wheel));
    auto raw = button(c.wheel, true);
    raw.synthesized = true;
    const auto event = translator.translate(raw, {});
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, NativeEvent::kScrollWheel);
    EXPECT_EQ(event->doubleValue(Field::scrollDeltaAxis1), c.vertical);
    EXPECT_EQ(event->doubleValue(Field::scrollDeltaAxis2), c.horizontal);
    EXPECT_EQ(event->doubleValue(Field::scrollFixedDeltaAxis1), c.vertical);
    EXPECT_EQ(event->doubleValue(Field::scrollPointDeltaAxis1), c.vertical * 10);
    EXPECT_EQ(event->integerValue(Field::scrollIsContinuous), 0);
    EXPECT_EQ(event->integerValue(Field::sourceUserData), NativeEvent::kInjectedTag);
  }
}

TEST(RawInputTranslator, ARelativeDeviceThatReportsPositionsIsTakenForAbsolute) {
  RawInputTranslator translator(XKeymap{}, false);
  const auto at = [&](double x, double y, NativePoint location) {
    return translator.translate(motion(x, y), location)->doubleValue(Field::mouseDeltaX);
  };
  EXPECT_EQ(at(5, 0, {105, 50}), 5);        // a delta that is no position
  EXPECT_EQ(at(3, 2, {3, 2}), 3);           // near the origin a delta may equal the position
  EXPECT_EQ(at(1240, 400, {1240, 400}), 1237);  // from where the pointer was
  EXPECT_EQ(at(1230, 400, {1230, 400}), -10);
  EXPECT_EQ(at(1250, 400, {1230, 400}), 20);    // held: still moves by the positions
}

TEST(RawInputTranslator, ASeededAbsoluteDeviceMovesFromTheSeed) {
  RawInputTranslator translator(XKeymap{}, false);
  translator.seed(kTablet, {100, 100});
  const auto event = translator.translate(motion(130, 90, kTablet), {130, 90});
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->integerValue(Field::mouseDeltaX), 30);
  EXPECT_EQ(event->integerValue(Field::mouseDeltaY), -10);
}

}  // namespace
}  // namespace quandrel::platform
