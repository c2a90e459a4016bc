#include "engine/pointer/captured_held_input.h"

#include <algorithm>
#include <iterator>

namespace quandrel {

using platform::NativeEvent;
using platform::NativeEventField;

namespace {

std::uint8_t clampedButton(const NativeEvent& event) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(
      event.integerValue(NativeEventField::mouseButtonNumber), 0, 255));
}

std::uint16_t keyCode(const NativeEvent& event) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(
      event.integerValue(NativeEventField::keyboardKeycode), 0, 0xFFFF));
}

}  // namespace

void CapturedHeldInput::update(const NativeEvent& event) {
  switch (event.type) {
    case NativeEvent::kLeftMouseDown: buttons.insert(0); break;
    case NativeEvent::kLeftMouseUp: buttons.erase(0); break;
    case NativeEvent::kRightMouseDown: buttons.insert(1); break;
    case NativeEvent::kRightMouseUp: buttons.erase(1); break;
    case NativeEvent::kOtherMouseDown: buttons.insert(clampedButton(event)); break;
    case NativeEvent::kOtherMouseUp: buttons.erase(clampedButton(event)); break;
    case NativeEvent::kKeyDown: keys.insert(keyCode(event)); break;
    case NativeEvent::kKeyUp: keys.erase(keyCode(event)); break;
    case NativeEvent::kFlagsChanged: modifiers = event.flags; break;
    default: break;
  }
}

void CapturedHeldInput::reconcile(const std::function<bool(std::uint16_t)>& keyIsDown,
                                  const std::function<bool(std::uint8_t)>& buttonIsDown) {
  if (keyIsDown) std::erase_if(keys, [&](std::uint16_t key) { return !keyIsDown(key); });
  if (buttonIsDown) std::erase_if(buttons, [&](std::uint8_t button) { return !buttonIsDown(button); });
}

}  // namespace quandrel
