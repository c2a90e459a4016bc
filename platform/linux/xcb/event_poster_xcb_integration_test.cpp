#include "platform/linux/xcb/event_poster_xcb.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/linux/testing/xi_observer.h"
#include "platform/linux/xcb/x_keycodes_test_support.h"

// Posted events as another program on the display sees them through
// XInput 2: in order, with the right keys, buttons, places and modifiers,
// and sent by the XTEST devices.

namespace quandrel::platform {
namespace {

using testing::ObservedEvent;
using testing::waitUntil;
using testing::XiObserver;
using F = ModifierFlag;
using V = VirtualKey;
using Field = NativeEventField;

constexpr std::uint16_t kKeyPress = XCB_INPUT_KEY_PRESS;
constexpr std::uint16_t kKeyRelease = XCB_INPUT_KEY_RELEASE;
constexpr std::uint16_t kButtonPress = XCB_INPUT_BUTTON_PRESS;
constexpr std::uint16_t kButtonRelease = XCB_INPUT_BUTTON_RELEASE;
constexpr std::uint16_t kMotion = XCB_INPUT_MOTION;

NativeEvent keyEvent(std::uint32_t type, std::uint16_t key, std::uint64_t flags = 0) {
  NativeEvent event(type);
  event.setIntegerValue(Field::keyboardKeycode, key);
  event.flags = flags;
  return event;
}

NativeEvent mouseEvent(std::uint32_t type, double x, double y, std::int64_t button = 0) {
  NativeEvent event(type);
  event.location = {x, y};
  event.setIntegerValue(Field::mouseButtonNumber, button);
  return event;
}

NativeEvent lines(std::int64_t vertical, std::int64_t horizontal) {
  NativeEvent event(NativeEvent::kScrollWheel);
  event.setIntegerValue(Field::scrollDeltaAxis1, vertical);
  event.setIntegerValue(Field::scrollDeltaAxis2, horizontal);
  return event;
}

NativeEvent points(double vertical, double horizontal) {
  NativeEvent event(NativeEvent::kScrollWheel);
  event.setIntegerValue(Field::scrollIsContinuous, 1);
  event.setDoubleValue(Field::scrollPointDeltaAxis1, vertical);
  event.setDoubleValue(Field::scrollPointDeltaAxis2, horizontal);
  return event;
}

struct Seen {
  std::uint16_t type;
  std::uint32_t detail;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const std::vector<ObservedEvent>& events) {
  std::vector<Seen> all;
  for (const auto& event : events) all.push_back({event.type, event.detail});
  return all;
}

void PrintTo(const Seen& seen, std::ostream* out) { *out << "{" << seen.type << ", " << seen.detail << "}"; }

class EventPosterXcbTest : public testing::XDisplayTest {
protected:
  void SetUp() override {
    XDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto connection = XcbConnection::shared(XcbRole::input, displayName());
    ASSERT_TRUE(connection.has_value()) << connection.error().reason;
    connection_ = *connection;
    auto poster = EventPosterXcb::make(connection_);
    ASSERT_TRUE(poster.has_value()) << poster.error().reason;
    poster_ = std::move(*poster);
    observer_.emplace(displayName());
    ASSERT_TRUE(observer_->ok());
    ASSERT_NE(observer_->xtestKeyboard(), 0);
  }

  void TearDown() override {
    poster_.reset();
    connection_.reset();
    XDisplayTest::TearDown();
  }

  bool post(const NativeEvent& event) { return poster_->post(event, EventTap::session); }

  std::shared_ptr<XcbConnection> connection_;
  std::unique_ptr<EventPosterXcb> poster_;
  std::optional<XiObserver> observer_;
};

TEST_F(EventPosterXcbTest, KeysAndModifiersArriveInOrderFromTheXtestKeyboard) {
  // Command-V, then Shift held left and right apart, then Option on the right.
  const NativeEvent events[] = {
      keyEvent(NativeEvent::kFlagsChanged, V::kCommand, F::kCommand | F::kDeviceLeftCommand),
      keyEvent(NativeEvent::kKeyDown, V::kV, F::kCommand | F::kDeviceLeftCommand),
      keyEvent(NativeEvent::kKeyUp, V::kV, F::kCommand | F::kDeviceLeftCommand),
      keyEvent(NativeEvent::kFlagsChanged, V::kCommand, 0),
      keyEvent(NativeEvent::kFlagsChanged, V::kShift, F::kShift | F::kDeviceLeftShift),
      // Already down: nothing is posted.
      keyEvent(NativeEvent::kFlagsChanged, V::kShift, F::kShift | F::kDeviceLeftShift),
      keyEvent(NativeEvent::kFlagsChanged, V::kRightShift, F::kShift | F::kDeviceLeftShift | F::kDeviceRightShift),
      keyEvent(NativeEvent::kFlagsChanged, V::kShift, F::kShift | F::kDeviceRightShift),
      keyEvent(NativeEvent::kKeyDown, V::kA, F::kShift | F::kDeviceRightShift),
      keyEvent(NativeEvent::kKeyUp, V::kA, F::kShift | F::kDeviceRightShift),
      keyEvent(NativeEvent::kFlagsChanged, V::kRightShift, 0),
      keyEvent(NativeEvent::kFlagsChanged, V::kRightOption, F::kOption | F::kDeviceRightOption),
      keyEvent(NativeEvent::kFlagsChanged, V::kRightOption, 0),
      keyEvent(NativeEvent::kFlagsChanged, V::kControl, F::kControl),
      keyEvent(NativeEvent::kFlagsChanged, V::kControl, 0),
  };
  for (const auto& event : events) ASSERT_TRUE(post(event));

  const std::vector<Seen> expected = {
      {kKeyPress, kXControlL}, {kKeyPress, kXV},        {kKeyRelease, kXV},       {kKeyRelease, kXControlL},
      {kKeyPress, kXShiftL},   {kKeyPress, kXShiftR},   {kKeyRelease, kXShiftL},  {kKeyPress, kXA},
      {kKeyRelease, kXA},      {kKeyRelease, kXShiftR}, {kKeyPress, kXAltR},      {kKeyRelease, kXAltR},
      {kKeyPress, kXSuperL},   {kKeyRelease, kXSuperL},
  };
  const auto observed = observer_->waitFor(expected.size());
  EXPECT_EQ(seen(observed), expected);
  for (const auto& event : observed) EXPECT_EQ(event.sourceid, observer_->xtestKeyboard());
  ASSERT_GE(observed.size(), 9u);
  // Applications see the modifiers: Control on V, Shift on A.
  EXPECT_EQ(observed[1].mods & XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_CONTROL);
  EXPECT_EQ(observed[7].mods & XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_SHIFT);
  EXPECT_EQ(observed[7].mods & XCB_MOD_MASK_CONTROL, 0u);
}

TEST_F(EventPosterXcbTest, CapsLockIsTappedOnlyWhenTheLockMustChange) {
  ASSERT_TRUE(post(keyEvent(NativeEvent::kFlagsChanged, V::kCapsLock, F::kAlphaShift)));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyDown, V::kA, F::kAlphaShift)));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kFlagsChanged, V::kCapsLock, F::kAlphaShift)));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyUp, V::kA, F::kAlphaShift)));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kFlagsChanged, V::kCapsLock, 0)));
  const std::vector<Seen> expected = {{kKeyPress, kXCapsLock}, {kKeyRelease, kXCapsLock}, {kKeyPress, kXA},
                                      {kKeyRelease, kXA},      {kKeyPress, kXCapsLock},   {kKeyRelease, kXCapsLock}};
  const auto observed = observer_->waitFor(expected.size());
  EXPECT_EQ(seen(observed), expected);
  ASSERT_GE(observed.size(), 3u);
  EXPECT_EQ(observed[2].mods & XCB_MOD_MASK_LOCK, XCB_MOD_MASK_LOCK);
}

TEST_F(EventPosterXcbTest, WhatHasNoKeyOrButtonHereIsRefusedAndNothingIsPosted) {
  NativeEvent unknownType(9);
  const NativeEvent refused[] = {
      keyEvent(NativeEvent::kKeyDown, 0x34),
      keyEvent(NativeEvent::kKeyDown, 256),
      keyEvent(NativeEvent::kKeyUp, 0xFFFF),
      keyEvent(NativeEvent::kFlagsChanged, V::kFunction, F::kSecondaryFunction),
      keyEvent(NativeEvent::kFlagsChanged, V::kA, F::kShift),
      mouseEvent(NativeEvent::kOtherMouseDown, 10, 10, 5),
      mouseEvent(NativeEvent::kOtherMouseDown, 10, 10, 31),
      mouseEvent(NativeEvent::kOtherMouseDown, 10, 10, -1),
      unknownType,
      NativeEvent(NativeEvent::kTapDisabledByTimeout),
  };
  for (const auto& event : refused) EXPECT_FALSE(post(event)) << event.type;
  // A marker: the first thing observed is what follows the refusals.
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyDown, V::kA)));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyUp, V::kA)));
  const auto observed = observer_->waitFor(2);
  ASSERT_FALSE(observed.empty());
  EXPECT_EQ(seen(observed).front(), (Seen{kKeyPress, kXA}));
}

TEST_F(EventPosterXcbTest, ButtonsPressWhereTheEventIsAndMotionIsAbsoluteOrRelative) {
  const NativeEvent events[] = {
      mouseEvent(NativeEvent::kLeftMouseDown, 100, 200, MouseButton::kLeft),
      mouseEvent(NativeEvent::kLeftMouseDragged, 120.4, 210.6, MouseButton::kLeft),
      mouseEvent(NativeEvent::kLeftMouseUp, 120, 211, MouseButton::kLeft),
      mouseEvent(NativeEvent::kRightMouseDown, 300, 50, MouseButton::kRight),
      mouseEvent(NativeEvent::kRightMouseUp, 300, 50, MouseButton::kRight),
      mouseEvent(NativeEvent::kOtherMouseDown, 300, 50, MouseButton::kCenter),
      mouseEvent(NativeEvent::kOtherMouseUp, 300, 50, MouseButton::kCenter),
      mouseEvent(NativeEvent::kOtherMouseDown, 300, 50, 3),
      mouseEvent(NativeEvent::kOtherMouseUp, 300, 50, 3),
      mouseEvent(NativeEvent::kOtherMouseDown, 300, 50, 4),
      mouseEvent(NativeEvent::kOtherMouseUp, 300, 50, 4),
      mouseEvent(NativeEvent::kMouseMoved, 640, 400),
  };
  for (const auto& event : events) ASSERT_TRUE(post(event));
  NativeEvent relative(NativeEvent::kMouseMoved);
  relative.location = {std::numeric_limits<double>::quiet_NaN(), 0};
  relative.setIntegerValue(Field::mouseDeltaX, 10);
  relative.setIntegerValue(Field::mouseDeltaY, -5);
  ASSERT_TRUE(post(relative));

  const auto buttons = observer_->waitFor(10, {kButtonPress, kButtonRelease});
  const std::vector<Seen> expected = {{kButtonPress, 1}, {kButtonRelease, 1}, {kButtonPress, 3},
                                      {kButtonRelease, 3}, {kButtonPress, 2}, {kButtonRelease, 2},
                                      {kButtonPress, 8}, {kButtonRelease, 8}, {kButtonPress, 9},
                                      {kButtonRelease, 9}};
  EXPECT_EQ(seen(buttons), expected);
  ASSERT_EQ(buttons.size(), expected.size());
  EXPECT_EQ(buttons[0].rootX, 100);
  EXPECT_EQ(buttons[0].rootY, 200);
  EXPECT_EQ(buttons[1].rootX, 120);
  EXPECT_EQ(buttons[1].rootY, 211);
  EXPECT_EQ(buttons[2].rootX, 300);
  for (const auto& event : buttons) EXPECT_EQ(event.sourceid, observer_->xtestPointer());

  // The server may add motion of its own (a button posted elsewhere moves the
  // pointer first), so motion is looked for, not counted.
  const auto at = [](double x, double y) {
    return [x, y](const ObservedEvent& event) { return event.rootX == x && event.rootY == y; };
  };
  std::vector<ObservedEvent> motion;
  ASSERT_TRUE(waitUntil([&] {
    motion = observer_->only({kMotion});
    return !motion.empty() && at(650, 395)(motion.back());
  })) << motion.size();
  EXPECT_TRUE(std::any_of(motion.begin(), motion.end(), at(120, 211)));  // rounded
  EXPECT_EQ(motion.back().sourceid, observer_->xtestPointer());
}

TEST_F(EventPosterXcbTest, ScrollingBecomesWheelClicksAndPixelsAreSummedIntoClicks) {
  const NativeEvent events[] = {
      lines(2, 0), lines(-1, 0), lines(0, 1), lines(0, -1),
      // 25 points: two clicks, 5 kept; 5 more: the third; then down.
      points(25, 0), points(5, 0), points(-10, 0),
      // Far more than an event may click.
      lines(1000000, 0),
  };
  for (const auto& event : events) ASSERT_TRUE(post(event));
  const std::size_t clicks = 2 + 1 + 1 + 1 + 3 + 1 + EventPosterXcb::kMostClicks;
  const auto presses = observer_->waitFor(clicks, {kButtonPress});
  ASSERT_EQ(presses.size(), clicks);
  std::vector<std::uint32_t> buttons;
  for (const auto& event : presses) buttons.push_back(event.detail);
  const std::vector<std::uint32_t> first = {4, 4, 5, 6, 7, 4, 4, 4, 5, 4};
  EXPECT_EQ(std::vector(buttons.begin(), buttons.begin() + 10), first);
  for (const auto& event : presses) EXPECT_EQ(event.sourceid, observer_->xtestPointer());
}

TEST_F(EventPosterXcbTest, TheServerDoesNotRepeatPostedKeysAndHeldKeysAreReleasedAtTheEnd) {
  ASSERT_TRUE(observer_->repeats(observer_->xtestKeyboard()));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyDown, V::kA)));
  // The server reads our requests when it gets to them, not when post returns.
  EXPECT_TRUE(testing::waitUntil([&] { return !observer_->repeats(observer_->xtestKeyboard()); }));
  ASSERT_TRUE(post(mouseEvent(NativeEvent::kLeftMouseDown, 5, 5)));
  poster_.reset();
  const auto observed = observer_->waitFor(4, {kKeyPress, kKeyRelease, kButtonPress, kButtonRelease});
  const std::vector<Seen> expected = {{kKeyPress, kXA}, {kButtonPress, 1}, {kKeyRelease, kXA}, {kButtonRelease, 1}};
  EXPECT_EQ(seen(observed), expected);
  for (const auto& event : observed) EXPECT_FALSE(event.repeat);
}

TEST_F(EventPosterXcbTest, PostingFailsWhileTheDisplayIsGoneAndWorksWhenItReturns) {
  display().end();
  ASSERT_TRUE(testing::waitUntil([&] { return connection_->link() == nullptr; }));
  EXPECT_FALSE(post(keyEvent(NativeEvent::kKeyDown, V::kA)));
  EXPECT_FALSE(post(mouseEvent(NativeEvent::kMouseMoved, 1, 1)));

  ASSERT_TRUE(display().restart());
  ASSERT_TRUE(testing::waitUntil([&] { return connection_->link() != nullptr; }));
  XiObserver observer(displayName());
  ASSERT_TRUE(observer.ok());
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyDown, V::kA)));
  ASSERT_TRUE(post(keyEvent(NativeEvent::kKeyUp, V::kA)));
  EXPECT_EQ(seen(observer.waitFor(2)), (std::vector<Seen>{{kKeyPress, kXA}, {kKeyRelease, kXA}}));
  // The new server's XTEST keyboard was set up again.
  EXPECT_FALSE(observer.repeats(observer.xtestKeyboard()));
}

}  // namespace
}  // namespace quandrel::platform
