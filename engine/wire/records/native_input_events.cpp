// The conversions of NativeInputCodec between captured or posted system
// events and packets, the modifier tables and the scroll-gesture rule.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

namespace {

using platform::ModifierFlag;
using platform::NativeEvent;
using platform::NativeEventField;
using platform::VirtualKey;

struct ModifierKey {
  std::uint16_t key;
  std::uint64_t modifier;
  std::uint64_t device;  // 0: none
};

constexpr ModifierKey kModifierKeys[] = {
    {VirtualKey::kRightCommand, ModifierFlag::kCommand, ModifierFlag::kDeviceRightCommand},
    {VirtualKey::kCommand, ModifierFlag::kCommand, ModifierFlag::kDeviceLeftCommand},
    {VirtualKey::kShift, ModifierFlag::kShift, ModifierFlag::kDeviceLeftShift},
    {VirtualKey::kCapsLock, ModifierFlag::kAlphaShift, 0},
    {VirtualKey::kOption, ModifierFlag::kOption, ModifierFlag::kDeviceLeftOption},
    {VirtualKey::kControl, ModifierFlag::kControl, ModifierFlag::kDeviceLeftControl},
    {VirtualKey::kRightShift, ModifierFlag::kShift, ModifierFlag::kDeviceRightShift},
    {VirtualKey::kRightOption, ModifierFlag::kOption, ModifierFlag::kDeviceRightOption},
    {VirtualKey::kRightControl, ModifierFlag::kControl, ModifierFlag::kDeviceRightControl},
    {VirtualKey::kFunction, ModifierFlag::kSecondaryFunction, 0},
};

// Each modifier flag with the device bits that belong to it, in the order
// the normalization applies them.
constexpr std::pair<std::uint64_t, std::uint64_t> kFlagPairs[] = {
    {ModifierFlag::kControl, ModifierFlag::kDeviceLeftControl | ModifierFlag::kDeviceRightControl},
    {ModifierFlag::kOption, ModifierFlag::kDeviceLeftOption | ModifierFlag::kDeviceRightOption},
    {ModifierFlag::kShift, ModifierFlag::kDeviceLeftShift | ModifierFlag::kDeviceRightShift},
    {ModifierFlag::kCommand, ModifierFlag::kDeviceLeftCommand | ModifierFlag::kDeviceRightCommand},
};

const ModifierKey* modifierKey(std::uint16_t key) {
  auto found = std::find_if(std::begin(kModifierKeys), std::end(kModifierKeys),
                            [key](const ModifierKey& m) { return m.key == key; });
  return found == std::end(kModifierKeys) ? nullptr : found;
}

template <typename T>
T clampedField(const NativeEvent& event, NativeEventField field, std::int64_t low, std::int64_t high) {
  return static_cast<T>(std::clamp(event.integerValue(field), low, high));
}

std::int32_t int32Field(const NativeEvent& event, NativeEventField field) {
  return clampedField<std::int32_t>(event, field, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
}

std::uint32_t uint32Field(const NativeEvent& event, NativeEventField field) {
  return clampedField<std::uint32_t>(event, field, 0, std::numeric_limits<std::uint32_t>::max());
}

void readScroll(const NativeEvent& event, InputPacket& p) {
  p.scrollY = int32Field(event, NativeEventField::scrollDeltaAxis1);
  p.scrollX = int32Field(event, NativeEventField::scrollDeltaAxis2);
  p.scrollPointY = int32Field(event, NativeEventField::scrollPointDeltaAxis1);
  p.scrollPointX = int32Field(event, NativeEventField::scrollPointDeltaAxis2);
  p.scrollFixedY = event.doubleValue(NativeEventField::scrollFixedDeltaAxis1);
  p.scrollFixedX = event.doubleValue(NativeEventField::scrollFixedDeltaAxis2);
  p.continuous = event.integerValue(NativeEventField::scrollIsContinuous) != 0;
  p.scrollPhase = uint32Field(event, NativeEventField::scrollPhase);
  p.momentumPhase = uint32Field(event, NativeEventField::scrollMomentumPhase);
}

void writeScroll(const InputPacket& p, NativeEvent& event) {
  event.setIntegerValue(NativeEventField::scrollDeltaAxis1, p.scrollY);
  event.setIntegerValue(NativeEventField::scrollDeltaAxis2, p.scrollX);
  event.setIntegerValue(NativeEventField::scrollIsContinuous, p.continuous ? 1 : 0);
  event.setIntegerValue(NativeEventField::scrollPointDeltaAxis1, p.scrollPointY);
  event.setIntegerValue(NativeEventField::scrollPointDeltaAxis2, p.scrollPointX);
  event.setDoubleValue(NativeEventField::scrollFixedDeltaAxis1, p.scrollFixedY);
  event.setDoubleValue(NativeEventField::scrollFixedDeltaAxis2, p.scrollFixedX);
  event.setIntegerValue(NativeEventField::scrollPhase, p.scrollPhase);
  event.setIntegerValue(NativeEventField::scrollMomentumPhase, p.momentumPhase);
}

}  // namespace

std::uint64_t NativeInputCodec::portableFlags(std::uint64_t flags) {
  flags &= kPortableFlagsMask;
  for (const auto& [modifier, devices] : kFlagPairs) {
    if ((flags & modifier) == 0) flags &= ~devices;
  }
  return flags;
}

std::optional<std::uint64_t> NativeInputCodec::modifierMask(std::uint16_t key) {
  if (const auto* m = modifierKey(key)) return m->modifier;
  return std::nullopt;
}

std::optional<std::uint64_t> NativeInputCodec::deviceModifierMask(std::uint16_t key) {
  if (const auto* m = modifierKey(key); m != nullptr && m->device != 0) return m->device;
  return std::nullopt;
}

std::optional<InputPacket> NativeInputCodec::packet(const NativeEvent& event) {
  if (!isAcceptedType(event.type) || event.isTagged()) return std::nullopt;
  return fields(event);
}

InputPacket NativeInputCodec::fields(const NativeEvent& event) {
  InputPacket p(event.type);
  p.flags = portableFlags(event.flags);
  p.x = event.location.x;
  p.y = event.location.y;
  if (isButtonType(event.type)) {
    p.button = clampedField<std::uint8_t>(event, NativeEventField::mouseButtonNumber, 0, 255);
    p.clickCount = clampedField<std::int32_t>(event, NativeEventField::mouseClickState, 0, kMaximumClickCount);
  }
  if (isKeyType(event.type)) {
    p.key = clampedField<std::uint16_t>(event, NativeEventField::keyboardKeycode, 0, 65535);
    p.repeatKey = event.integerValue(NativeEventField::keyboardAutorepeat) != 0;
    p.keyboardType = int32Field(event, NativeEventField::keyboardType);
  }
  if (event.type == kScrollWheel) readScroll(event, p);
  return p;
}

std::optional<platform::NativeEvent> NativeInputCodec::event(const InputPacket& p) {
  if (validationFailure(p)) return std::nullopt;
  NativeEvent event(p.type);
  if (isKeyType(p.type)) {
    event.setIntegerValue(NativeEventField::keyboardKeycode, p.key);
    event.setIntegerValue(NativeEventField::keyboardAutorepeat, p.repeatKey ? 1 : 0);
    event.setIntegerValue(NativeEventField::keyboardType, p.keyboardType);
  } else if (p.type == kScrollWheel) {
    writeScroll(p, event);
  } else {
    event.setIntegerValue(NativeEventField::mouseButtonNumber, p.button);
    event.setIntegerValue(NativeEventField::mouseClickState, p.clickCount);
  }
  event.flags = portableFlags(p.flags);
  if (!isKeyType(p.type)) event.location = {p.x, p.y};
  event.setIntegerValue(NativeEventField::sourceUserData, kMarker);
  return event;
}

platform::EventTap NativeInputCodec::deliveryTap(std::uint32_t type) {
  return isKeyType(type) ? platform::EventTap::session : platform::EventTap::hid;
}

bool NativeInputCodec::startsSharedScroll(const InputPacket& p) {
  constexpr std::uint32_t kBegan = 1, kChanged = 2, kMayBegin = 128;
  if (p.type != kScrollWheel || p.momentumPhase != 0) return false;
  if ((p.scrollPhase & (kBegan | kMayBegin)) != 0) return true;
  if (p.scrollPhase != 0 && (p.scrollPhase & kChanged) == 0) return false;
  // A NaN compares unequal to 0, so it counts as movement.
  return p.scrollX != 0 || p.scrollY != 0 || p.scrollPointX != 0 || p.scrollPointY != 0 || p.scrollFixedX != 0 ||
         p.scrollFixedY != 0;
}

}  // namespace quandrel
