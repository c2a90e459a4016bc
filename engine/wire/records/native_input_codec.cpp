#include "engine/wire/records/native_input_codec.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

using C = NativeInputCodec;

bool isOneOf(std::uint32_t type, std::initializer_list<std::uint32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

bool NativeInputCodec::isKeyType(std::uint32_t type) { return isOneOf(type, {kKeyDown, kKeyUp, kFlagsChanged}); }

bool NativeInputCodec::isButtonType(std::uint32_t type) {
  return isOneOf(type, {kLeftMouseDown, kLeftMouseUp, kRightMouseDown, kRightMouseUp, kLeftMouseDragged,
                        kRightMouseDragged, kOtherMouseDown, kOtherMouseUp, kOtherMouseDragged});
}

namespace {

bool isLeftButtonType(std::uint32_t t) { return isOneOf(t, {C::kLeftMouseDown, C::kLeftMouseUp, C::kLeftMouseDragged}); }
bool isRightButtonType(std::uint32_t t) {
  return isOneOf(t, {C::kRightMouseDown, C::kRightMouseUp, C::kRightMouseDragged});
}
bool isOtherButtonType(std::uint32_t t) {
  return isOneOf(t, {C::kOtherMouseDown, C::kOtherMouseUp, C::kOtherMouseDragged});
}

bool withinMagnitude(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

bool withinScrollRange(std::int32_t v) {
  return v >= -static_cast<std::int32_t>(C::kMaximumScrollDelta) && v <= static_cast<std::int32_t>(C::kMaximumScrollDelta);
}

bool pointerDeltasAcceptable(const InputPacket& p) {
  if (!p.pointerDeltaX && !p.pointerDeltaY) return true;
  if (!p.pointerDeltaX || !p.pointerDeltaY) return false;
  return withinMagnitude(*p.pointerDeltaX, C::kMaximumCoordinate) &&
         withinMagnitude(*p.pointerDeltaY, C::kMaximumCoordinate) && C::isPointerMotionType(p.type);
}

}  // namespace

bool NativeInputCodec::isAcceptedType(std::uint32_t type) {
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

bool NativeInputCodec::isPointerMotionType(std::uint32_t type) {
  return isOneOf(type, {kMouseMoved, kLeftMouseDragged, kRightMouseDragged, kOtherMouseDragged});
}

std::optional<std::string_view> NativeInputCodec::validationFailure(const InputPacket& p) {
  if (!isAcceptedType(p.type)) return kEventType;
  if (p.key > kMaximumKey) return kKeyRange;
  if (p.button > kMaximumButton) return kButtonRange;
  if (!withinMagnitude(p.x, kMaximumCoordinate) || !withinMagnitude(p.y, kMaximumCoordinate)) return kCoordinates;
  if (!pointerDeltasAcceptable(p)) return kPointerDelta;
  if (!withinMagnitude(p.scrollFixedY, kMaximumScrollDelta) || !withinMagnitude(p.scrollFixedX, kMaximumScrollDelta) ||
      !withinScrollRange(p.scrollY) || !withinScrollRange(p.scrollX) || !withinScrollRange(p.scrollPointY) ||
      !withinScrollRange(p.scrollPointX))
    return kScrollDelta;
  if ((p.scrollPhase & ~kScrollPhaseMask) != 0 || p.momentumPhase > kMaximumMomentumPhase) return kScrollPhase;
  // Compared unsigned: a negative value reads as a huge one and fails.
  if (static_cast<std::uint32_t>(p.keyboardType) > kMaximumKeyboardType) return kKeyboardType;
  if (static_cast<std::uint32_t>(p.clickCount) > kMaximumClickCount) return kClickCount;
  if (isLeftButtonType(p.type) && p.button != 0) return kLeftButton;
  if (isRightButtonType(p.type) && p.button != 1) return kRightButton;
  if (isOtherButtonType(p.type) && p.button < 2) return kOtherButton;
  if (p.type == kFlagsChanged && (p.key < kFirstModifierKey || p.key > kLastModifierKey)) return kModifierKey;
  return std::nullopt;
}

}  // namespace quandrel
