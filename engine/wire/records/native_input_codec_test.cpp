#include "engine/wire/records/native_input_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace quandrel {
namespace {

using C = NativeInputCodec;

std::int64_t tagOf(std::string_view eightLetters) {
  std::uint64_t v = 0;
  for (char c : eightLetters) v = (v << 8) | static_cast<std::uint8_t>(c);
  return static_cast<std::int64_t>(v);
}

// A packet of `type` that passes every rule: buttons match their type group
// and a flags-changed packet names a modifier key.
InputPacket validPacket(std::uint32_t type) {
  InputPacket p(type);
  if (type == 3 || type == 4 || type == 7) p.button = 1;
  if (type == 25 || type == 26 || type == 27) p.button = 2;
  if (type == 12) p.key = 56;
  return p;
}

TEST(NativeInputCodec, SourceTagsSpellTheirNames) {
  EXPECT_EQ(C::kMarker, tagOf("QUANDREL"));
  EXPECT_EQ(C::kLocalTag, tagOf("QUANDLOC"));
}

TEST(NativeInputCodec, AcceptsExactlyTheFourteenTypes) {
  int accepted = 0;
  for (std::uint32_t type = 0; type < 64; ++type) {
    bool ok = C::isAcceptedType(type);
    accepted += ok;
    if (ok) {
      EXPECT_EQ(C::validationFailure(validPacket(type)), std::nullopt) << type;
    } else {
      EXPECT_EQ(C::validationFailure(validPacket(type)), C::kEventType) << type;
    }
  }
  EXPECT_EQ(accepted, 14);
  EXPECT_EQ(C::validationFailure(InputPacket(std::numeric_limits<std::uint32_t>::max())), C::kEventType);
}

TEST(NativeInputCodec, EachRuleReportsItsWord) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::uint32_t type;
    std::function<void(InputPacket&)> change;
    std::optional<std::string_view> failure;
    const char* what;
  };
  const Case cases[] = {
      {10, [](InputPacket& p) { p.key = 255; }, std::nullopt, "key 255"},
      {10, [](InputPacket& p) { p.key = 256; }, C::kKeyRange, "key 256"},
      {25, [](InputPacket& p) { p.button = 31; }, std::nullopt, "button 31"},
      {25, [](InputPacket& p) { p.button = 32; }, C::kButtonRange, "button 32"},
      {5, [](InputPacket& p) { p.x = 131072; p.y = -131072; }, std::nullopt, "coordinates at the limit"},
      {5, [](InputPacket& p) { p.x = 131072.5; }, C::kCoordinates, "x beyond the limit"},
      {5, [](InputPacket& p) { p.y = -131072.5; }, C::kCoordinates, "y beyond the limit"},
      {5, [=](InputPacket& p) { p.x = nan; }, C::kCoordinates, "x NaN"},
      {5, [=](InputPacket& p) { p.y = inf; }, C::kCoordinates, "y infinite"},
      {5, [](InputPacket& p) { p.pointerDeltaX = 1; }, C::kPointerDelta, "x delta alone"},
      {5, [](InputPacket& p) { p.pointerDeltaY = 1; }, C::kPointerDelta, "y delta alone"},
      {10, [](InputPacket& p) { p.pointerDeltaX = p.pointerDeltaY = 1; }, C::kPointerDelta, "deltas on a key"},
      {1, [](InputPacket& p) { p.pointerDeltaX = p.pointerDeltaY = 1; }, C::kPointerDelta, "deltas on a click"},
      {6, [](InputPacket& p) { p.pointerDeltaX = p.pointerDeltaY = 1; }, std::nullopt, "deltas on a left drag"},
      {27, [](InputPacket& p) { p.pointerDeltaX = p.pointerDeltaY = -131072; }, std::nullopt, "deltas at limit"},
      {7, [](InputPacket& p) { p.pointerDeltaX = 0; p.pointerDeltaY = 131072.5; }, C::kPointerDelta, "delta too big"},
      {5, [=](InputPacket& p) { p.pointerDeltaX = nan; p.pointerDeltaY = 0; }, C::kPointerDelta, "delta NaN"},
      {22, [](InputPacket& p) { p.scrollFixedY = 1000000; p.scrollPointX = -1000000; }, std::nullopt, "scroll limits"},
      {22, [](InputPacket& p) { p.scrollFixedY = 1000000.5; }, C::kScrollDelta, "fixed y too big"},
      {22, [=](InputPacket& p) { p.scrollFixedX = inf; }, C::kScrollDelta, "fixed x infinite"},
      {22, [](InputPacket& p) { p.scrollY = 1000001; }, C::kScrollDelta, "line y too big"},
      {22, [](InputPacket& p) { p.scrollX = -1000001; }, C::kScrollDelta, "line x too small"},
      {22, [](InputPacket& p) { p.scrollPointY = std::numeric_limits<std::int32_t>::min(); }, C::kScrollDelta,
       "point y at the type's minimum"},
      {22, [](InputPacket& p) { p.scrollPointX = 1000001; }, C::kScrollDelta, "point x too big"},
      {22, [](InputPacket& p) { p.scrollPhase = 143; p.momentumPhase = 3; }, std::nullopt, "phase mask, momentum 3"},
      {22, [](InputPacket& p) { p.scrollPhase = 16; }, C::kScrollPhase, "phase bit outside the mask"},
      {22, [](InputPacket& p) { p.momentumPhase = 4; }, C::kScrollPhase, "momentum 4"},
      {10, [](InputPacket& p) { p.keyboardType = 255; }, std::nullopt, "keyboard type 255"},
      {10, [](InputPacket& p) { p.keyboardType = 256; }, C::kKeyboardType, "keyboard type 256"},
      {10, [](InputPacket& p) { p.keyboardType = -1; }, C::kKeyboardType, "keyboard type -1"},
      {1, [](InputPacket& p) { p.clickCount = 16; }, std::nullopt, "click count 16"},
      {1, [](InputPacket& p) { p.clickCount = 0; }, std::nullopt, "click count 0"},
      {1, [](InputPacket& p) { p.clickCount = 17; }, C::kClickCount, "click count 17"},
      {1, [](InputPacket& p) { p.clickCount = -1; }, C::kClickCount, "click count -1"},
      {1, [](InputPacket& p) { p.button = 1; }, C::kLeftButton, "left down with button 1"},
      {6, [](InputPacket& p) { p.button = 2; }, C::kLeftButton, "left drag with button 2"},
      {4, [](InputPacket& p) { p.button = 0; }, C::kRightButton, "right up with button 0"},
      {25, [](InputPacket& p) { p.button = 1; }, C::kOtherButton, "other down with button 1"},
      {27, [](InputPacket& p) { p.button = 0; }, C::kOtherButton, "other drag with button 0"},
      {5, [](InputPacket& p) { p.button = 7; }, std::nullopt, "motion carries any button in range"},
      {12, [](InputPacket& p) { p.key = 0; }, C::kModifierKey, "flags changed for key 0"},
      {12, [](InputPacket& p) { p.key = 53; }, C::kModifierKey, "flags changed for key 53"},
      {12, [](InputPacket& p) { p.key = 64; }, C::kModifierKey, "flags changed for key 64"},
      {12, [](InputPacket& p) { p.key = 54; }, std::nullopt, "right command"},
      {12, [](InputPacket& p) { p.key = 63; }, std::nullopt, "function"},
      {10, [](InputPacket& p) { p.key = 0; }, std::nullopt, "key down needs no modifier key"},
  };
  for (const auto& c : cases) {
    InputPacket p = validPacket(c.type);
    c.change(p);
    EXPECT_EQ(C::validationFailure(p), c.failure) << c.what;
    EXPECT_EQ(C::valid(p), !c.failure) << c.what;
  }
}

TEST(NativeInputCodec, OnlyTheFirstFailingRuleIsReported) {
  InputPacket scroll = validPacket(22);
  scroll.scrollPhase = 0x100;
  scroll.clickCount = 20;
  EXPECT_EQ(C::validationFailure(scroll), C::kScrollPhase);

  InputPacket everything(0);
  everything.key = 300;
  everything.button = 40;
  everything.x = std::nan("");
  EXPECT_EQ(C::validationFailure(everything), C::kEventType);
  everything.type = 12;
  EXPECT_EQ(C::validationFailure(everything), C::kKeyRange);
  everything.key = 0;
  EXPECT_EQ(C::validationFailure(everything), C::kButtonRange);
  everything.button = 0;
  EXPECT_EQ(C::validationFailure(everything), C::kCoordinates);
  everything.x = 0;
  EXPECT_EQ(C::validationFailure(everything), C::kModifierKey);
}

}  // namespace
}  // namespace quandrel
