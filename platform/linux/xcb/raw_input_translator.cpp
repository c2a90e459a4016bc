#include "platform/linux/xcb/raw_input_translator.h"

#include <xcb/xinput.h>

#include <cmath>

#include "platform/key_table.h"

namespace quandrel::platform {

namespace {

using Field = NativeEventField;

constexpr double kPointsPerLine = 10.0;

NativeEvent scrollEvent(std::uint8_t wheel) {
  NativeEvent event(NativeEvent::kScrollWheel);
  // Axis 1 is vertical, positive when the wheel turns up; axis 2 horizontal,
  // positive to the left.
  const bool vertical = wheel == kXWheelUp || wheel == kXWheelDown;
  const double lines = (wheel == kXWheelUp || wheel == kXWheelLeft) ? 1 : -1;
  event.setDoubleValue(vertical ? Field::scrollDeltaAxis1 : Field::scrollDeltaAxis2, lines);
  event.setDoubleValue(vertical ? Field::scrollFixedDeltaAxis1 : Field::scrollFixedDeltaAxis2, lines);
  event.setDoubleValue(vertical ? Field::scrollPointDeltaAxis1 : Field::scrollPointDeltaAxis2,
                       lines * kPointsPerLine);
  return event;
}

std::uint32_t buttonType(std::uint8_t button, bool press) {
  switch (button) {
    case MouseButton::kLeft:
      return press ? NativeEvent::kLeftMouseDown : NativeEvent::kLeftMouseUp;
    case MouseButton::kRight:
      return press ? NativeEvent::kRightMouseDown : NativeEvent::kRightMouseUp;
    default:
      return press ? NativeEvent::kOtherMouseDown : NativeEvent::kOtherMouseUp;
  }
}

// A further X button beyond those platform/key_table.h names: the numbers above 9
// continue after mouse button 4.
std::optional<std::uint8_t> anyMouseButton(std::uint32_t xButton) {
  if (xButton == 0 || xButton > 255) return std::nullopt;
  if (auto known = mouseButtonFor(static_cast<std::uint8_t>(xButton))) return known;
  if (xButton < 10) return std::nullopt;
  const auto number = xButton - 5;
  if (number > MouseButton::kLargest) return std::nullopt;
  return static_cast<std::uint8_t>(number);
}

}  // namespace

RawInputTranslator::RawInputTranslator(const XKeymap& keymap, bool capsLocked)
    : keys_(keymap), flags_(keyStateOf(keymap, capsLocked).flags) {}

std::optional<NativeEvent> RawInputTranslator::translate(const RawInput& raw, NativePoint location) {
  std::optional<NativeEvent> event;
  switch (raw.type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
      event = key(raw);
      break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE:
      event = button(raw, raw.type == XCB_INPUT_RAW_BUTTON_PRESS);
      break;
    case XCB_INPUT_RAW_MOTION:
      event = motion(raw, location);
      break;
    default:
      break;
  }
  if (raw.type != XCB_INPUT_RAW_KEY_PRESS && raw.type != XCB_INPUT_RAW_KEY_RELEASE) lastLocation_ = location;
  if (!event) return std::nullopt;
  event->location = location;
  event->flags = flags_;
  if (raw.synthesized) event->setIntegerValue(Field::sourceUserData, NativeEvent::kInjectedTag);
  return event;
}

std::optional<NativeEvent> RawInputTranslator::key(const RawInput& raw) {
  if (raw.detail > 255) return std::nullopt;
  const bool press = raw.type == XCB_INPUT_RAW_KEY_PRESS;
  const bool repeat = (raw.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
  auto event = keys_.translate(static_cast<std::uint8_t>(raw.detail), press, repeat,
                               (flags_ & ModifierFlag::kAlphaShift) != 0, raw.synthesized);
  if (event) flags_ = event->flags;
  return event;
}

std::optional<NativeEvent> RawInputTranslator::button(const RawInput& raw, bool press) {
  if (raw.detail >= kXWheelUp && raw.detail <= kXWheelRight) {
    // A wheel click is one press and one release: the press scrolls.
    if (!press) return std::nullopt;
    return scrollEvent(static_cast<std::uint8_t>(raw.detail));
  }
  const auto number = anyMouseButton(raw.detail);
  if (!number) return std::nullopt;
  if (press) {
    buttons_.insert(*number);
  } else {
    buttons_.erase(*number);
  }
  NativeEvent event(buttonType(*number, press));
  event.setIntegerValue(Field::mouseButtonNumber, *number);
  event.setIntegerValue(Field::mouseClickState, 1);
  return event;
}

// A device whose "motion" equals the position the pointer moved to, far
// from the origin, reports positions whatever its axes announce; it is taken
// for an absolute device from then on, moving from where the pointer was.
bool RawInputTranslator::reportsPositions(const RawInput& raw, NativePoint location) {
  if (raw.absolute || positionDevices_.contains(raw.deviceid)) return true;
  constexpr double kFarFromOrigin = 64;
  if (!raw.x || !raw.y || std::fabs(*raw.x - location.x) > 0.5 || std::fabs(*raw.y - location.y) > 0.5 ||
      std::fabs(*raw.x) + std::fabs(*raw.y) < kFarFromOrigin) {
    return false;
  }
  positionDevices_.insert(raw.deviceid);
  if (lastLocation_) {
    positions_[raw.deviceid] = {lastLocation_->x, lastLocation_->y};
  } else {
    positions_[raw.deviceid] = {};
  }
  return true;
}

std::optional<NativeEvent> RawInputTranslator::motion(const RawInput& raw, NativePoint location) {
  if (!raw.x && !raw.y) return std::nullopt;
  double dx = raw.x.value_or(0);
  double dy = raw.y.value_or(0);
  if (reportsPositions(raw, location)) {
    auto& [lastX, lastY] = positions_[raw.deviceid];
    dx = raw.x && lastX ? *raw.x - *lastX : 0;
    dy = raw.y && lastY ? *raw.y - *lastY : 0;
    if (raw.x) lastX = raw.x;
    if (raw.y) lastY = raw.y;
  }
  std::uint32_t type = NativeEvent::kMouseMoved;
  std::uint8_t held = MouseButton::kLeft;
  if (buttons_.contains(MouseButton::kLeft)) {
    type = NativeEvent::kLeftMouseDragged;
  } else if (buttons_.contains(MouseButton::kRight)) {
    type = NativeEvent::kRightMouseDragged;
    held = MouseButton::kRight;
  } else if (!buttons_.empty()) {
    type = NativeEvent::kOtherMouseDragged;
    held = *buttons_.begin();
  }
  NativeEvent event(type);
  event.setDoubleValue(Field::mouseDeltaX, std::isfinite(dx) ? dx : 0);
  event.setDoubleValue(Field::mouseDeltaY, std::isfinite(dy) ? dy : 0);
  event.setIntegerValue(Field::mouseButtonNumber, held);
  return event;
}

}  // namespace quandrel::platform
