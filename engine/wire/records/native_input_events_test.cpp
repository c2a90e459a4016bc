#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {
namespace {

using C = NativeInputCodec;
using platform::NativeEvent;
using platform::NativeEventField;

NativeEvent captured(std::uint32_t type) {
  NativeEvent event(type);
  event.location = {100.5, 200.25};
  return event;
}

TEST(NativeInputEvents, CapturesNeverTurnTaggedOrForeignEventsIntoPackets) {
  struct Case {
    std::uint32_t type;
    std::int64_t tag;
    bool packet;
  };
  const Case cases[] = {
      {C::kKeyDown, 0, true},
      {C::kMouseMoved, 0, true},
      {C::kKeyDown, C::kMarker, false},
      {C::kMouseMoved, C::kLocalTag, false},
      {C::kScrollWheel, C::kMarker, false},
      {0, 0, false},
      {9, 0, false},
      {NativeEvent::kTapDisabledByTimeout, 0, false},
  };
  for (const auto& c : cases) {
    auto event = captured(c.type);
    event.setIntegerValue(NativeEventField::sourceUserData, c.tag);
    EXPECT_EQ(C::packet(event).has_value(), c.packet) << "type " << c.type << " tag " << c.tag;
  }
}

TEST(NativeInputEvents, FieldsAreReadPerTypeGroupAndClamped) {
  auto key = captured(C::kKeyDown);
  key.setIntegerValue(NativeEventField::keyboardKeycode, 70000);
  key.setIntegerValue(NativeEventField::keyboardAutorepeat, 2);
  key.setIntegerValue(NativeEventField::keyboardType, std::int64_t{1} << 40);
  key.setIntegerValue(NativeEventField::mouseButtonNumber, 5);
  key.flags = 0x20000 | 0x6 | 0x8 | 0x4000000;
  auto p = C::fields(key);
  EXPECT_EQ(p.key, 65535);
  EXPECT_TRUE(p.repeatKey);
  EXPECT_EQ(p.keyboardType, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(p.button, 0) << "a key event carries no button";
  EXPECT_EQ(p.flags, 0x20006u) << "command's device bit without command, and high bits, are dropped";
  EXPECT_EQ(p.x, 100.5);

  auto drag = captured(C::kOtherMouseDragged);
  drag.setIntegerValue(NativeEventField::mouseButtonNumber, 300);
  drag.setIntegerValue(NativeEventField::mouseClickState, -4);
  drag.setIntegerValue(NativeEventField::keyboardKeycode, 12);
  p = C::fields(drag);
  EXPECT_EQ(p.button, 255);
  EXPECT_EQ(p.clickCount, 0);
  EXPECT_EQ(p.key, 0);
  EXPECT_FALSE(p.pointerDeltaX);

  auto moved = captured(C::kMouseMoved);
  moved.setIntegerValue(NativeEventField::mouseButtonNumber, 3);
  EXPECT_EQ(C::fields(moved).button, 0);
  EXPECT_EQ(C::fields(moved).clickCount, 1);

  auto scroll = captured(C::kScrollWheel);
  scroll.setIntegerValue(NativeEventField::scrollDeltaAxis1, -3);
  scroll.setIntegerValue(NativeEventField::scrollDeltaAxis2, std::int64_t{1} << 35);
  scroll.setIntegerValue(NativeEventField::scrollPointDeltaAxis1, -30);
  scroll.setDoubleValue(NativeEventField::scrollFixedDeltaAxis1, -2.5);
  scroll.setIntegerValue(NativeEventField::scrollIsContinuous, 1);
  scroll.setIntegerValue(NativeEventField::scrollPhase, -1);
  scroll.setIntegerValue(NativeEventField::scrollMomentumPhase, 2);
  p = C::fields(scroll);
  EXPECT_EQ(p.scrollY, -3);
  EXPECT_EQ(p.scrollX, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(p.scrollPointY, -30);
  EXPECT_EQ(p.scrollFixedY, -2.5);
  EXPECT_TRUE(p.continuous);
  EXPECT_EQ(p.scrollPhase, 0u);
  EXPECT_EQ(p.momentumPhase, 2u);
}

TEST(NativeInputEvents, PortableFlagsKeepOnlyWhatAPeerCanReproduce) {
  struct Case {
    std::uint64_t in, out;
  };
  const Case cases[] = {
      {0x20000 | 0x6, 0x20006},   {0x6, 0},           {0x100, 0x100},          {0x2000000, 0},
      {0x40000 | 0x2001, 0x42001}, {0x2001, 0},        {0x80000 | 0x60, 0x80060}, {0x100000 | 0x18, 0x100018},
      {0x800000 | 0x10000, 0x810000}, {0x80, 0x80},
  };
  for (const auto& c : cases) EXPECT_EQ(C::portableFlags(c.in), c.out) << std::hex << c.in;
}

TEST(NativeInputEvents, ModifierTablesCoverExactlyTheTenModifierKeys) {
  EXPECT_EQ(C::modifierMask(56), 0x20000u);
  EXPECT_EQ(C::deviceModifierMask(56), 0x2u);
  EXPECT_EQ(C::deviceModifierMask(62), 0x2000u);
  EXPECT_EQ(C::modifierMask(57), 0x10000u);
  EXPECT_FALSE(C::deviceModifierMask(57));
  EXPECT_EQ(C::modifierMask(63), 0x800000u);
  EXPECT_FALSE(C::deviceModifierMask(63));
  for (std::uint16_t key : {0, 53, 64, 255, 1000}) {
    EXPECT_FALSE(C::modifierMask(key)) << key;
    EXPECT_FALSE(C::deviceModifierMask(key)) << key;
  }
}

TEST(NativeInputEvents, PostedEventsCarryTheMarkerAndThePacketsFields) {
  InputPacket flags(C::kFlagsChanged);
  flags.key = 56;
  flags.flags = 0x20002;
  flags.x = 40;
  flags.keyboardType = 45;
  auto event = C::event(flags);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->type, C::kFlagsChanged);
  EXPECT_EQ(event->location, (platform::NativePoint{0, 0})) << "no location update for key events";
  EXPECT_EQ(event->integerValue(NativeEventField::keyboardKeycode), 56);
  EXPECT_EQ(event->integerValue(NativeEventField::keyboardType), 45);
  EXPECT_EQ(event->integerValue(NativeEventField::sourceUserData), C::kMarker);
  EXPECT_EQ(event->flags, 0x20002u);
  EXPECT_EQ(C::deliveryTap(event->type), platform::EventTap::session);

  InputPacket scroll(C::kScrollWheel);
  scroll.scrollY = 2;
  scroll.scrollFixedY = 2.5;
  scroll.x = 10;
  scroll.y = 20;
  event = C::event(scroll);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->integerValue(NativeEventField::scrollIsContinuous), 0) << "line units";
  EXPECT_EQ(event->integerValue(NativeEventField::scrollDeltaAxis1), 2);
  EXPECT_EQ(event->doubleValue(NativeEventField::scrollFixedDeltaAxis1), 2.5);
  EXPECT_EQ(event->location, (platform::NativePoint{10, 20}));
  EXPECT_EQ(C::deliveryTap(event->type), platform::EventTap::hid);

  InputPacket right(C::kRightMouseDown);
  right.button = 1;
  right.clickCount = 2;
  event = C::event(right);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->integerValue(NativeEventField::mouseButtonNumber), 1);
  EXPECT_EQ(event->integerValue(NativeEventField::mouseClickState), 2);
  EXPECT_EQ(C::packet(*event), std::nullopt) << "a posted event is never captured back";

  InputPacket invalid(C::kKeyDown);
  invalid.key = 300;
  EXPECT_FALSE(C::event(invalid));
}

TEST(NativeInputEvents, ACapturedEventRoundTripsThroughItsPacket) {
  auto original = captured(C::kOtherMouseDown);
  original.setIntegerValue(NativeEventField::mouseButtonNumber, 3);
  original.setIntegerValue(NativeEventField::mouseClickState, 1);
  original.flags = 0x100008;
  auto packet = C::packet(original);
  ASSERT_TRUE(packet);
  auto posted = C::event(*packet);
  ASSERT_TRUE(posted);
  EXPECT_EQ(C::fields(*posted), *packet);
}

TEST(NativeInputEvents, OnlyTheStartOfAScrollGestureStartsASharedScroll) {
  struct Case {
    const char* name;
    std::uint32_t type, phase, momentum;
    std::int32_t scrollY;
    double fixedX;
    bool starts;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"not a scroll", C::kMouseMoved, 1, 0, 1, 0, false},
      {"momentum", C::kScrollWheel, 1, 1, 1, 0, false},
      {"began", C::kScrollWheel, 1, 0, 0, 0, true},
      {"may begin", C::kScrollWheel, 128, 0, 0, 0, true},
      {"ended", C::kScrollWheel, 4, 0, 5, 0, false},
      {"changed with movement", C::kScrollWheel, 2, 0, 1, 0, true},
      {"changed without movement", C::kScrollWheel, 2, 0, 0, 0, false},
      {"no phase, a wheel click", C::kScrollWheel, 0, 0, -1, 0, true},
      {"no phase, fixed NaN", C::kScrollWheel, 0, 0, 0, nan, true},
      {"no phase, nothing", C::kScrollWheel, 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    InputPacket p(c.type);
    p.scrollPhase = c.phase;
    p.momentumPhase = c.momentum;
    p.scrollY = c.scrollY;
    p.scrollFixedX = c.fixedX;
    EXPECT_EQ(C::startsSharedScroll(p), c.starts) << c.name;
  }
}

}  // namespace
}  // namespace quandrel
