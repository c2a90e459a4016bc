#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quandrel::platform {

// A position in global display points: the origin at the top left corner of
// the main display, x to the right, y downward, spanning every display.
struct NativePoint {
  double x = 0;
  double y = 0;

  friend bool operator==(const NativePoint&, const NativePoint&) = default;
};

// The numbered fields of an input event, with the system's numbers (the wire
// keeps them). Each field reads as an integer and as a double.
enum class NativeEventField : std::uint32_t {
  mouseClickState = 1,
  mouseButtonNumber = 3,
  mouseDeltaX = 4,  // whole points moved since the previous pointer event
  mouseDeltaY = 5,
  keyboardAutorepeat = 8,  // non-zero for an automatic repeat
  keyboardKeycode = 9,     // virtual key code (VirtualKey)
  keyboardType = 10,
  scrollDeltaAxis1 = 11,  // lines, vertical (positive: content moves down, the wheel turned up)
  scrollDeltaAxis2 = 12,  // lines, horizontal (positive: to the left)
  sourceUserData = 42,    // the event source's tag (NativeEvent::kInjectedTag, kLocalTag)
  scrollIsContinuous = 88,  // non-zero for a point-precise device (touchpad)
  scrollFixedDeltaAxis1 = 93,  // fractional lines
  scrollFixedDeltaAxis2 = 94,
  scrollPointDeltaAxis1 = 96,  // pixels
  scrollPointDeltaAxis2 = 97,
  scrollPhase = 99,           // gesture phase bits: began 1, changed 2, ended 4, cancelled 8, may-begin 128
  scrollMomentumPhase = 123,  // 0 none, 1 begin, 2 continue, 3 end
};

// Virtual key codes: the system's numbering of physical key positions, the
// same whatever the keyboard layout (the letters name the ANSI positions).
// Backends translate their own key codes to and from these.
struct VirtualKey {
  static constexpr std::uint16_t kA = 0x00, kS = 0x01, kD = 0x02, kF = 0x03, kH = 0x04, kG = 0x05, kZ = 0x06,
                                 kX = 0x07, kC = 0x08, kV = 0x09, kISOSection = 0x0A, kB = 0x0B, kQ = 0x0C,
                                 kW = 0x0D, kE = 0x0E, kR = 0x0F, kY = 0x10, kT = 0x11, k1 = 0x12, k2 = 0x13,
                                 k3 = 0x14, k4 = 0x15, k6 = 0x16, k5 = 0x17, kEqual = 0x18, k9 = 0x19, k7 = 0x1A,
                                 kMinus = 0x1B, k8 = 0x1C, k0 = 0x1D, kRightBracket = 0x1E, kO = 0x1F, kU = 0x20,
                                 kLeftBracket = 0x21, kI = 0x22, kP = 0x23, kReturn = 0x24, kL = 0x25, kJ = 0x26,
                                 kQuote = 0x27, kK = 0x28, kSemicolon = 0x29, kBackslash = 0x2A, kComma = 0x2B,
                                 kSlash = 0x2C, kN = 0x2D, kM = 0x2E, kPeriod = 0x2F, kTab = 0x30, kSpace = 0x31,
                                 kGrave = 0x32, kDelete = 0x33, kEscape = 0x35;
  // Modifier keys: the only codes a flags-changed event carries.
  static constexpr std::uint16_t kRightCommand = 0x36, kCommand = 0x37, kShift = 0x38, kCapsLock = 0x39,
                                 kOption = 0x3A, kControl = 0x3B, kRightShift = 0x3C, kRightOption = 0x3D,
                                 kRightControl = 0x3E, kFunction = 0x3F;
  static constexpr std::uint16_t kF17 = 0x40, kKeypadDecimal = 0x41, kKeypadMultiply = 0x43, kKeypadPlus = 0x45,
                                 kKeypadClear = 0x47, kVolumeUp = 0x48, kVolumeDown = 0x49, kMute = 0x4A,
                                 kKeypadDivide = 0x4B, kKeypadEnter = 0x4C, kKeypadMinus = 0x4E, kF18 = 0x4F,
                                 kF19 = 0x50, kKeypadEquals = 0x51, kKeypad0 = 0x52, kKeypad1 = 0x53,
                                 kKeypad2 = 0x54, kKeypad3 = 0x55, kKeypad4 = 0x56, kKeypad5 = 0x57,
                                 kKeypad6 = 0x58, kKeypad7 = 0x59, kF20 = 0x5A, kKeypad8 = 0x5B, kKeypad9 = 0x5C,
                                 kJISYen = 0x5D, kJISUnderscore = 0x5E, kJISKeypadComma = 0x5F, kF5 = 0x60,
                                 kF6 = 0x61, kF7 = 0x62, kF3 = 0x63, kF8 = 0x64, kF9 = 0x65, kJISEisu = 0x66,
                                 kF11 = 0x67, kJISKana = 0x68, kF13 = 0x69, kF16 = 0x6A, kF14 = 0x6B, kF10 = 0x6D,
                                 kContextualMenu = 0x6E, kF12 = 0x6F, kF15 = 0x71, kHelp = 0x72, kHome = 0x73,
                                 kPageUp = 0x74, kForwardDelete = 0x75, kF4 = 0x76, kEnd = 0x77, kF2 = 0x78,
                                 kPageDown = 0x79, kF1 = 0x7A, kLeftArrow = 0x7B, kRightArrow = 0x7C,
                                 kDownArrow = 0x7D, kUpArrow = 0x7E;
  // Codes 0 to 255 may travel; everything above is no key of this system.
  static constexpr std::uint16_t kLargest = 255;
};

// Modifier flag bits of an event's flags, in the system's numbering.
// Each modifier has a device-independent bit and, for keys with a left and
// a right copy, one device bit per copy.
struct ModifierFlag {
  static constexpr std::uint64_t kAlphaShift = 0x10000;  // caps lock
  static constexpr std::uint64_t kShift = 0x20000;
  static constexpr std::uint64_t kControl = 0x40000;
  static constexpr std::uint64_t kOption = 0x80000;  // alternate
  static constexpr std::uint64_t kCommand = 0x100000;
  static constexpr std::uint64_t kNumericPad = 0x200000;
  static constexpr std::uint64_t kHelp = 0x400000;
  static constexpr std::uint64_t kSecondaryFunction = 0x800000;
  static constexpr std::uint64_t kNonCoalesced = 0x100;

  static constexpr std::uint64_t kDeviceLeftControl = 0x1;
  static constexpr std::uint64_t kDeviceLeftShift = 0x2;
  static constexpr std::uint64_t kDeviceRightShift = 0x4;
  static constexpr std::uint64_t kDeviceLeftCommand = 0x8;
  static constexpr std::uint64_t kDeviceRightCommand = 0x10;
  static constexpr std::uint64_t kDeviceLeftOption = 0x20;
  static constexpr std::uint64_t kDeviceRightOption = 0x40;
  static constexpr std::uint64_t kDeviceRightControl = 0x2000;
};

// Mouse button numbers: 0 left, 1 right, 2 middle, then further buttons.
struct MouseButton {
  static constexpr std::uint8_t kLeft = 0;
  static constexpr std::uint8_t kRight = 1;
  static constexpr std::uint8_t kCenter = 2;
  // The largest button number that travels.
  static constexpr std::uint8_t kLargest = 31;
};

// One input event of the system as a plain value: the system's event type
// number, its modifier flags, its location and its numbered fields. Captures
// report events in this form and EventPoster posts them; the numbering is
// the system's own, so events travel between machines unchanged.
//
// A field that was never set reads 0. Setting a field as an integer makes it
// read as that integer and as the nearest double; setting it as a double
// makes it read as that double and, as an integer, truncated toward zero
// (clamped to the 64-bit range, 0 for a NaN).
class NativeEvent {
public:
  // Event types (the system's numbers).
  static constexpr std::uint32_t kNull = 0;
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
  // Not input: a capture reports these when the system disabled it.
  static constexpr std::uint32_t kTapDisabledByTimeout = 0xFFFFFFFE;
  static constexpr std::uint32_t kTapDisabledByUserInput = 0xFFFFFFFF;

  // Source tags (field `sourceUserData`): the integers whose eight bytes,
  // most significant first, are the ASCII letters "QUANDREL" and "QUANDLOC".
  // Every event this program synthesizes from a peer's input carries
  // kInjectedTag; cursor moves the program posts on its own machine carry
  // kLocalTag. Captures report an event that the system tells apart as
  // synthesized (on X11: sent by the XTEST device) with kInjectedTag.
  static constexpr std::int64_t kInjectedTag = 0x5155414E4452454CLL;
  static constexpr std::int64_t kLocalTag = 0x5155414E444C4F43LL;

  NativeEvent() = default;
  explicit NativeEvent(std::uint32_t eventType) : type(eventType) {}

  std::uint32_t type = kNull;
  std::uint64_t flags = 0;
  NativePoint location;

  std::int64_t integerValue(NativeEventField field) const { return integers_[slot(field)]; }
  double doubleValue(NativeEventField field) const { return doubles_[slot(field)]; }
  void setIntegerValue(NativeEventField field, std::int64_t value) {
    integers_[slot(field)] = value;
    doubles_[slot(field)] = static_cast<double>(value);
  }
  void setDoubleValue(NativeEventField field, double value) {
    doubles_[slot(field)] = value;
    integers_[slot(field)] = truncated(value);
  }

  // True for the button and motion types (not scrolling): the events that
  // place the pointer.
  static constexpr bool isPointerType(std::uint32_t type) {
    switch (type) {
      case kLeftMouseDown:
      case kLeftMouseUp:
      case kRightMouseDown:
      case kRightMouseUp:
      case kMouseMoved:
      case kLeftMouseDragged:
      case kRightMouseDragged:
      case kOtherMouseDown:
      case kOtherMouseUp:
      case kOtherMouseDragged:
        return true;
      default:
        return false;
    }
  }

  // True when the event carries either of this program's source tags.
  bool isTagged() const {
    const auto tag = integerValue(NativeEventField::sourceUserData);
    return tag == kInjectedTag || tag == kLocalTag;
  }

  friend bool operator==(const NativeEvent&, const NativeEvent&) = default;

private:
  static constexpr std::array<NativeEventField, 17> kFields{
      NativeEventField::mouseClickState,       NativeEventField::mouseButtonNumber,
      NativeEventField::mouseDeltaX,           NativeEventField::mouseDeltaY,
      NativeEventField::keyboardAutorepeat,    NativeEventField::keyboardKeycode,
      NativeEventField::keyboardType,          NativeEventField::scrollDeltaAxis1,
      NativeEventField::scrollDeltaAxis2,      NativeEventField::sourceUserData,
      NativeEventField::scrollIsContinuous,    NativeEventField::scrollFixedDeltaAxis1,
      NativeEventField::scrollFixedDeltaAxis2, NativeEventField::scrollPointDeltaAxis1,
      NativeEventField::scrollPointDeltaAxis2, NativeEventField::scrollPhase,
      NativeEventField::scrollMomentumPhase};

  static constexpr std::size_t slot(NativeEventField field) {
    return static_cast<std::size_t>(std::find(kFields.begin(), kFields.end(), field) - kFields.begin());
  }
  static std::int64_t truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
  }

  std::array<std::int64_t, kFields.size()> integers_{};
  std::array<double, kFields.size()> doubles_{};
};

}  // namespace quandrel::platform
