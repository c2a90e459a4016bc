#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/wire/records/input_packet.h"
#include "platform/event_poster.h"
#include "platform/native_event.h"

namespace quandrel {

// The one place where the system's input events (platform::NativeEvent) and
// the portable InputPacket meet: the accepted event types, the tags that mark
// the program's own synthesized events, the modifier tables and the
// normalization of modifier flags, the packet validation that every packet
// passes before it is sent and after it is received, the conversion of a
// captured event into a packet and of a packet into the event to post, and
// the choice of where to post it. Stateless; callable from any thread.
struct NativeInputCodec {
  using NativeEvent = platform::NativeEvent;

  // Event type numbers (platform numbering, kept on the wire).
  static constexpr std::uint32_t kLeftMouseDown = NativeEvent::kLeftMouseDown;
  static constexpr std::uint32_t kLeftMouseUp = NativeEvent::kLeftMouseUp;
  static constexpr std::uint32_t kRightMouseDown = NativeEvent::kRightMouseDown;
  static constexpr std::uint32_t kRightMouseUp = NativeEvent::kRightMouseUp;
  static constexpr std::uint32_t kMouseMoved = NativeEvent::kMouseMoved;
  static constexpr std::uint32_t kLeftMouseDragged = NativeEvent::kLeftMouseDragged;
  static constexpr std::uint32_t kRightMouseDragged = NativeEvent::kRightMouseDragged;
  static constexpr std::uint32_t kKeyDown = NativeEvent::kKeyDown;
  static constexpr std::uint32_t kKeyUp = NativeEvent::kKeyUp;
  static constexpr std::uint32_t kFlagsChanged = NativeEvent::kFlagsChanged;
  static constexpr std::uint32_t kScrollWheel = NativeEvent::kScrollWheel;
  static constexpr std::uint32_t kOtherMouseDown = NativeEvent::kOtherMouseDown;
  static constexpr std::uint32_t kOtherMouseUp = NativeEvent::kOtherMouseUp;
  static constexpr std::uint32_t kOtherMouseDragged = NativeEvent::kOtherMouseDragged;

  // The closed set of accepted event types.
  static constexpr std::array<std::uint32_t, 14> kTypes{
      kLeftMouseDown,     kLeftMouseUp, kRightMouseDown, kRightMouseUp,   kMouseMoved,   kLeftMouseDragged,
      kRightMouseDragged, kKeyDown,     kKeyUp,          kFlagsChanged,   kScrollWheel,  kOtherMouseDown,
      kOtherMouseUp,      kOtherMouseDragged};

  // Source tags: the integers whose eight bytes, most significant first, are
  // "QUANDREL" (every event synthesized from a packet) and "QUANDLOC" (cursor
  // moves the pointer-crossing capture posts locally). No capture turns a
  // tagged event into a packet.
  static constexpr std::int64_t kMarker = NativeEvent::kInjectedTag;
  static constexpr std::int64_t kLocalTag = NativeEvent::kLocalTag;

  // The modifier flags and device bits a peer can reproduce.
  static constexpr std::uint64_t kPortableFlagsMask = 0x1FF21FF;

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

  static bool isKeyType(std::uint32_t type);
  // Types 1, 2, 3, 4, 6, 7, 25, 26, 27.
  static bool isButtonType(std::uint32_t type);

  // The bits of 0x1FF21FF, without the device bits of a modifier whose flag
  // is up (control 0x2001, option 0x60, shift 0x6, command 0x18).
  static std::uint64_t portableFlags(std::uint64_t flags);
  // The modifier flag of a modifier key (key codes 54 to 63), else nothing.
  static std::optional<std::uint64_t> modifierMask(std::uint16_t key);
  // The device bit of a modifier key with a left and a right copy; nothing
  // for caps lock, function and every other key.
  static std::optional<std::uint64_t> deviceModifierMask(std::uint16_t key);

  // The packet of a captured event: nothing for an event of a type outside
  // the accepted set or one that carries either source tag (the program's
  // own events never travel back).
  static std::optional<InputPacket> packet(const NativeEvent& event);
  // The packet fields of any event, with each field clamped to its range.
  // Pointer deltas are never read: a capture that sends them sets them.
  static InputPacket fields(const NativeEvent& event);
  // The event the receiving side posts for `packet`, tagged kMarker;
  // nothing when the packet fails validation. Key events carry no location;
  // scroll events carry the packet's line, pixel and fixed-point deltas,
  // with the pixel unit marked by the continuous field.
  static std::optional<NativeEvent> event(const InputPacket& packet);
  // Key events go to the session tap, everything else to the device tap.
  static platform::EventTap deliveryTap(std::uint32_t type);
  // Whether a scroll packet starts a new scroll gesture.
  static bool startsSharedScroll(const InputPacket& packet);
};

}  // namespace quandrel
