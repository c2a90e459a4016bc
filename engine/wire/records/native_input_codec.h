#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/wire/records/input_packet.h"

namespace quandrel {

// The pure part of the input event codec: the accepted event types, the tags
// that mark the program's own synthesized events, and the packet validation
// that every packet passes before it is sent and after it is received.
// Stateless; callable from any thread.
struct NativeInputCodec {
  // Event type numbers (platform numbering, kept on the wire).
  static constexpr std::uint32_t kLeftMouseDown = 1;
  static constexpr std::uint32_t kLeftMouseUp = 2;
  static constexpr std::uint32_t kRightMouseDown = 3;
  static constexpr std::uint32_t kRightMouseUp = 4;
  static constexpr std::uint32_t kMouseMoved = 5;
  static constexpr std::uint32_t kLeftMouseDragged = 6;
  static constexpr std::uint32_t kRightMouseDragged = 7;
  static constexpr std::uint32_t kKeyDown = 10;
  static constexpr std::uint32_t kKeyUp = 11;
  static constexpr std::uint32_t kFlagsChanged = 12;
  static constexpr std::uint32_t kScrollWheel = 22;
  static constexpr std::uint32_t kOtherMouseDown = 25;
  static constexpr std::uint32_t kOtherMouseUp = 26;
  static constexpr std::uint32_t kOtherMouseDragged = 27;

  // The closed set of accepted event types.
  static constexpr std::array<std::uint32_t, 14> kTypes{
      kLeftMouseDown,     kLeftMouseUp, kRightMouseDown, kRightMouseUp,   kMouseMoved,   kLeftMouseDragged,
      kRightMouseDragged, kKeyDown,     kKeyUp,          kFlagsChanged,   kScrollWheel,  kOtherMouseDown,
      kOtherMouseUp,      kOtherMouseDragged};

  // Source tags: the integers whose eight bytes, most significant first, are
  // "QUANDREL" (every event synthesized from a packet) and "QUANDLOC" (cursor
  // moves the pointer-crossing capture posts locally). No capture turns a
  // tagged event into a packet.
  static constexpr std::int64_t kMarker = 0x5155414E4452454CLL;
  static constexpr std::int64_t kLocalTag = 0x5155414E444C4F43LL;

  // began 1 | changed 2 | ended 4 | cancelled 8 | may-begin 128.
  static constexpr std::uint32_t kScrollPhaseMask = 143;
  static constexpr std::uint32_t kMaximumMomentumPhase = 3;

  // Limits of the validation.
  static constexpr double kMaximumCoordinate = 131072;
  static constexpr double kMaximumScrollDelta = 1000000;
  static constexpr std::uint16_t kMaximumKey = 255;
  static constexpr std::uint8_t kMaximumButton = 31;
  static constexpr std::uint32_t kMaximumKeyboardType = 255;
  static constexpr std::uint32_t kMaximumClickCount = 16;
  static constexpr std::uint16_t kFirstModifierKey = 54;
  static constexpr std::uint16_t kLastModifierKey = 63;

  // The failure words, in the order the rules are tested.
  static constexpr std::string_view kEventType = "event-type";
  static constexpr std::string_view kKeyRange = "key-range";
  static constexpr std::string_view kButtonRange = "button-range";
  static constexpr std::string_view kCoordinates = "coordinates";
  static constexpr std::string_view kPointerDelta = "pointer-delta";
  static constexpr std::string_view kScrollDelta = "scroll-delta";
  static constexpr std::string_view kScrollPhase = "scroll-phase";
  static constexpr std::string_view kKeyboardType = "keyboard-type";
  static constexpr std::string_view kClickCount = "click-count";
  static constexpr std::string_view kLeftButton = "left-button";
  static constexpr std::string_view kRightButton = "right-button";
  static constexpr std::string_view kOtherButton = "other-button";
  static constexpr std::string_view kModifierKey = "modifier-key";

  static bool isAcceptedType(std::uint32_t type);
  // Types 5, 6, 7 and 27: the only ones that may carry pointer deltas.
  static bool isPointerMotionType(std::uint32_t type);

  // Nothing when the packet may be sent or applied; otherwise the word of the
  // first failing rule. The words are static constants; callers log them and
  // refuse the packet. Signed fields that must not exceed an unsigned limit
  // (keyboardType, clickCount) fail when negative.
  static std::optional<std::string_view> validationFailure(const InputPacket& packet);
  static bool valid(const InputPacket& packet) { return !validationFailure(packet); }
};

}  // namespace quandrel
