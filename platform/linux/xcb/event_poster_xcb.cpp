#include "platform/linux/xcb/event_poster_xcb.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/key_table.h"
#include "platform/linux/xcb/xcb_modifiers.h"
#include "platform/linux/xcb/xcb_xkb.h"

namespace quandrel::platform {

namespace {

using Field = NativeEventField;

// An X coordinate (16 bits) for a finite value, the nearest one that fits.
std::int16_t coordinate(double value) {
  return static_cast<std::int16_t>(std::round(std::clamp<double>(value, std::numeric_limits<std::int16_t>::min(),
                                                                 std::numeric_limits<std::int16_t>::max())));
}

// Clicks of one wheel axis: positive toward `positive`, negative toward
// `negative`, at most kMostClicks.
struct Clicks {
  std::uint8_t button = 0;
  int count = 0;
};

Clicks clicksFor(double amount, std::uint8_t positive, std::uint8_t negative) {
  const double whole = std::min<double>(std::floor(std::fabs(amount)), EventPosterXcb::kMostClicks);
  return {amount >= 0 ? positive : negative, static_cast<int>(whole)};
}

// Whole points summed into clicks; the remainder waits for the next event
// of the same direction.
double takeClicks(double& sum, double points) {
  if (!std::isfinite(points)) return 0;
  if ((sum > 0 && points < 0) || (sum < 0 && points > 0)) sum = 0;
  sum += points;
  const double clicks = std::trunc(sum / EventPosterXcb::kPointsPerClick);
  sum -= clicks * EventPosterXcb::kPointsPerClick;
  return clicks;
}

// Switches the server's autorepeat off for the XTEST keyboard: the XKB
// RepeatKeys control of that device.
void disableAutorepeat(XcbLink& link, std::uint16_t device) {
  const std::array<std::uint8_t, 32> perKeyRepeat{};
  xcb_xkb_set_controls(link.get(), device, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, XCB_XKB_BOOL_CTRL_REPEAT_KEYS, 0,
                       XCB_XKB_CONTROL_CONTROLS_ENABLED, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       perKeyRepeat.data());
}

}  // namespace

Created<EventPosterXcb> EventPosterXcb::make(std::shared_ptr<XcbConnection> connection) {
  auto link = connection->linkOrError();
  if (!link) return std::unexpected(link.error());
  if (!(*link)->extensions().xtest) return std::unexpected(PlatformError::unavailable("the X display has no XTEST"));
  return std::unique_ptr<EventPosterXcb>(new EventPosterXcb(std::move(connection)));
}

EventPosterXcb::~EventPosterXcb() {
  std::lock_guard lock(mutex_);
  auto link = prepared_.lock();
  if (link && link == connection_->link()) {
    releaseAll(*link);
    (void)link->flush();
  }
}

bool EventPosterXcb::post(const NativeEvent& event, EventTap) {
  std::lock_guard lock(mutex_);
  auto link = connection_->link();
  if (!link || !link->extensions().xtest) return false;
  if (prepared_.lock() != link) prepare(*link);
  bool taken = false;
  switch (event.type) {
    case NativeEvent::kKeyDown:
    case NativeEvent::kKeyUp:
      taken = key(*link, event, event.type == NativeEvent::kKeyDown);
      break;
    case NativeEvent::kFlagsChanged:
      taken = flagsChanged(*link, event);
      break;
    case NativeEvent::kLeftMouseDown:
    case NativeEvent::kRightMouseDown:
    case NativeEvent::kOtherMouseDown:
      taken = button(*link, event, true);
      break;
    case NativeEvent::kLeftMouseUp:
    case NativeEvent::kRightMouseUp:
    case NativeEvent::kOtherMouseUp:
      taken = button(*link, event, false);
      break;
    case NativeEvent::kMouseMoved:
    case NativeEvent::kLeftMouseDragged:
    case NativeEvent::kRightMouseDragged:
    case NativeEvent::kOtherMouseDragged:
      taken = motion(*link, event);
      break;
    case NativeEvent::kScrollWheel:
      taken = scroll(*link, event);
      break;
    default:
      return false;
  }
  return taken && link->flush().has_value();
}

void EventPosterXcb::prepare(XcbLink& link) {
  prepared_ = connection_->link();
  keysDown_.reset();
  buttonsDown_.reset();
  pointsX_ = pointsY_ = 0;
  const auto& extensions = link.extensions();
  if (extensions.xkb && extensions.xtestKeyboard != 0) disableAutorepeat(link, extensions.xtestKeyboard);
}

bool EventPosterXcb::key(XcbLink& link, const NativeEvent& event, bool down) {
  const std::int64_t code = event.integerValue(Field::keyboardKeycode);
  if (code < 0 || code > VirtualKey::kLargest) return false;
  const auto keycode = xKeycodeFor(static_cast<std::uint16_t>(code));
  if (!keycode) return false;
  pressKey(link, *keycode, down);
  return true;
}

bool EventPosterXcb::flagsChanged(XcbLink& link, const NativeEvent& event) {
  const std::int64_t code = event.integerValue(Field::keyboardKeycode);
  if (code < 0 || code > VirtualKey::kLargest) return false;
  const auto modifier = modifierKey(static_cast<std::uint16_t>(code));
  const auto keycode = xKeycodeFor(static_cast<std::uint16_t>(code));
  if (!modifier || !keycode) return false;
  const bool wanted = modifierDown(*modifier, event.flags);
  if (modifier->virtualKey == VirtualKey::kCapsLock) {
    if (capsLocked(link) != wanted) {
      pressKey(link, *keycode, true);
      pressKey(link, *keycode, false);
    }
    return true;
  }
  if (keysDown_.test(*keycode) != wanted) pressKey(link, *keycode, wanted);
  return true;
}

bool EventPosterXcb::button(XcbLink& link, const NativeEvent& event, bool down) {
  std::int64_t number = event.integerValue(Field::mouseButtonNumber);
  if (event.type == NativeEvent::kLeftMouseDown || event.type == NativeEvent::kLeftMouseUp) number = MouseButton::kLeft;
  if (event.type == NativeEvent::kRightMouseDown || event.type == NativeEvent::kRightMouseUp) {
    number = MouseButton::kRight;
  }
  if (number < 0 || number > MouseButton::kLargest) return false;
  const auto x = xButtonFor(static_cast<std::uint8_t>(number));
  if (!x) return false;
  if (std::isfinite(event.location.x) && std::isfinite(event.location.y)) moveTo(link, event.location);
  pressButton(link, *x, down);
  return true;
}

bool EventPosterXcb::motion(XcbLink& link, const NativeEvent& event) {
  if (std::isfinite(event.location.x) && std::isfinite(event.location.y)) {
    moveTo(link, event.location);
    return true;
  }
  const auto dx = event.integerValue(Field::mouseDeltaX);
  const auto dy = event.integerValue(Field::mouseDeltaY);
  xcb_test_fake_input(link.get(), XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE,
                      coordinate(static_cast<double>(dx)), coordinate(static_cast<double>(dy)), 0);
  return true;
}

bool EventPosterXcb::scroll(XcbLink& link, const NativeEvent& event) {
  double vertical = 0;
  double horizontal = 0;
  if (event.integerValue(Field::scrollIsContinuous) != 0) {
    vertical = takeClicks(pointsY_, event.doubleValue(Field::scrollPointDeltaAxis1));
    horizontal = takeClicks(pointsX_, event.doubleValue(Field::scrollPointDeltaAxis2));
  } else {
    pointsX_ = pointsY_ = 0;
    vertical = static_cast<double>(event.integerValue(Field::scrollDeltaAxis1));
    horizontal = static_cast<double>(event.integerValue(Field::scrollDeltaAxis2));
  }
  for (const Clicks clicks : {clicksFor(vertical, kXWheelUp, kXWheelDown), clicksFor(horizontal, kXWheelLeft, kXWheelRight)}) {
    for (int i = 0; i < clicks.count; ++i) {
      pressButton(link, clicks.button, true);
      pressButton(link, clicks.button, false);
    }
  }
  return true;
}

void EventPosterXcb::pressKey(XcbLink& link, std::uint8_t keycode, bool down) {
  xcb_test_fake_input(link.get(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                      0);
  keysDown_.set(keycode, down);
}

void EventPosterXcb::pressButton(XcbLink& link, std::uint8_t button, bool down) {
  xcb_test_fake_input(link.get(), down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0,
                      0, 0);
  if (button < buttonsDown_.size()) buttonsDown_.set(button, down);
}

void EventPosterXcb::moveTo(XcbLink& link, NativePoint point) {
  xcb_test_fake_input(link.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, link.root(), coordinate(point.x),
                      coordinate(point.y), 0);
}

void EventPosterXcb::releaseAll(XcbLink& link) {
  for (std::size_t keycode = 0; keycode < keysDown_.size(); ++keycode) {
    if (keysDown_.test(keycode)) pressKey(link, static_cast<std::uint8_t>(keycode), false);
  }
  for (std::size_t button = 0; button < buttonsDown_.size(); ++button) {
    if (buttonsDown_.test(button)) pressButton(link, static_cast<std::uint8_t>(button), false);
  }
}

}  // namespace quandrel::platform
