#include "platform/key_table.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <utility>

#include "platform/native_event.h"

namespace quandrel::platform {

namespace {

// X key codes are evdev codes offset by 8 (the X server's evdev rules).
constexpr int kEvdevOffset = 8;

using V = VirtualKey;

// Virtual key code, evdev code at that position. A bijection: every pair
// round-trips, so a key captured on one machine is the same key posted on
// another.
constexpr std::pair<std::uint16_t, int> kKeys[] = {
    {V::kA, KEY_A},
    {V::kS, KEY_S},
    {V::kD, KEY_D},
    {V::kF, KEY_F},
    {V::kH, KEY_H},
    {V::kG, KEY_G},
    {V::kZ, KEY_Z},
    {V::kX, KEY_X},
    {V::kC, KEY_C},
    {V::kV, KEY_V},
    // The ISO key beside left shift.
    {V::kISOSection, KEY_102ND},
    {V::kB, KEY_B},
    {V::kQ, KEY_Q},
    {V::kW, KEY_W},
    {V::kE, KEY_E},
    {V::kR, KEY_R},
    {V::kY, KEY_Y},
    {V::kT, KEY_T},
    {V::k1, KEY_1},
    {V::k2, KEY_2},
    {V::k3, KEY_3},
    {V::k4, KEY_4},
    {V::k6, KEY_6},
    {V::k5, KEY_5},
    {V::kEqual, KEY_EQUAL},
    {V::k9, KEY_9},
    {V::k7, KEY_7},
    {V::kMinus, KEY_MINUS},
    {V::k8, KEY_8},
    {V::k0, KEY_0},
    {V::kRightBracket, KEY_RIGHTBRACE},
    {V::kO, KEY_O},
    {V::kU, KEY_U},
    {V::kLeftBracket, KEY_LEFTBRACE},
    {V::kI, KEY_I},
    {V::kP, KEY_P},
    {V::kReturn, KEY_ENTER},
    {V::kL, KEY_L},
    {V::kJ, KEY_J},
    {V::kQuote, KEY_APOSTROPHE},
    {V::kK, KEY_K},
    {V::kSemicolon, KEY_SEMICOLON},
    {V::kBackslash, KEY_BACKSLASH},
    {V::kComma, KEY_COMMA},
    {V::kSlash, KEY_SLASH},
    {V::kN, KEY_N},
    {V::kM, KEY_M},
    {V::kPeriod, KEY_DOT},
    {V::kTab, KEY_TAB},
    {V::kSpace, KEY_SPACE},
    {V::kGrave, KEY_GRAVE},
    {V::kDelete, KEY_BACKSPACE},
    {V::kEscape, KEY_ESC},
    {V::kRightCommand, KEY_RIGHTCTRL},
    {V::kCommand, KEY_LEFTCTRL},
    {V::kShift, KEY_LEFTSHIFT},
    {V::kCapsLock, KEY_CAPSLOCK},
    {V::kOption, KEY_LEFTALT},
    {V::kControl, KEY_LEFTMETA},
    {V::kRightShift, KEY_RIGHTSHIFT},
    {V::kRightOption, KEY_RIGHTALT},
    {V::kRightControl, KEY_RIGHTMETA},
    {V::kF17, KEY_F17},
    {V::kKeypadDecimal, KEY_KPDOT},
    {V::kKeypadMultiply, KEY_KPASTERISK},
    {V::kKeypadPlus, KEY_KPPLUS},
    // Clear sits where Num Lock does.
    {V::kKeypadClear, KEY_NUMLOCK},
    {V::kVolumeUp, KEY_VOLUMEUP},
    {V::kVolumeDown, KEY_VOLUMEDOWN},
    {V::kMute, KEY_MUTE},
    {V::kKeypadDivide, KEY_KPSLASH},
    {V::kKeypadEnter, KEY_KPENTER},
    {V::kKeypadMinus, KEY_KPMINUS},
    {V::kF18, KEY_F18},
    {V::kF19, KEY_F19},
    {V::kKeypadEquals, KEY_KPEQUAL},
    {V::kKeypad0, KEY_KP0},
    {V::kKeypad1, KEY_KP1},
    {V::kKeypad2, KEY_KP2},
    {V::kKeypad3, KEY_KP3},
    {V::kKeypad4, KEY_KP4},
    {V::kKeypad5, KEY_KP5},
    {V::kKeypad6, KEY_KP6},
    {V::kKeypad7, KEY_KP7},
    {V::kF20, KEY_F20},
    {V::kKeypad8, KEY_KP8},
    {V::kKeypad9, KEY_KP9},
    {V::kJISYen, KEY_YEN},
    {V::kJISUnderscore, KEY_RO},
    {V::kJISKeypadComma, KEY_KPJPCOMMA},
    {V::kF5, KEY_F5},
    {V::kF6, KEY_F6},
    {V::kF7, KEY_F7},
    {V::kF3, KEY_F3},
    {V::kF8, KEY_F8},
    {V::kF9, KEY_F9},
    // Left and right of the space bar on Japanese keyboards.
    {V::kJISEisu, KEY_MUHENKAN},
    {V::kF11, KEY_F11},
    {V::kJISKana, KEY_HENKAN},
    // F13 to F15 sit where Print Screen, Scroll Lock and Pause do.
    {V::kF13, KEY_SYSRQ},
    {V::kF16, KEY_F16},
    {V::kF14, KEY_SCROLLLOCK},
    {V::kF10, KEY_F10},
    {V::kContextualMenu, KEY_COMPOSE},
    {V::kF12, KEY_F12},
    {V::kF15, KEY_PAUSE},
    // Help sits where Insert does.
    {V::kHelp, KEY_INSERT},
    {V::kHome, KEY_HOME},
    {V::kPageUp, KEY_PAGEUP},
    {V::kForwardDelete, KEY_DELETE},
    {V::kF4, KEY_F4},
    {V::kEnd, KEY_END},
    {V::kF2, KEY_F2},
    {V::kPageDown, KEY_PAGEDOWN},
    {V::kF1, KEY_F1},
    {V::kLeftArrow, KEY_LEFT},
    {V::kRightArrow, KEY_RIGHT},
    {V::kDownArrow, KEY_DOWN},
    {V::kUpArrow, KEY_UP},
};

using F = ModifierFlag;

constexpr ModifierKey kModifierKeys[] = {
    {V::kRightCommand, F::kCommand, F::kDeviceRightCommand},
    {V::kCommand, F::kCommand, F::kDeviceLeftCommand},
    {V::kShift, F::kShift, F::kDeviceLeftShift},
    {V::kCapsLock, F::kAlphaShift, 0},
    {V::kOption, F::kOption, F::kDeviceLeftOption},
    {V::kControl, F::kControl, F::kDeviceLeftControl},
    {V::kRightShift, F::kShift, F::kDeviceRightShift},
    {V::kRightOption, F::kOption, F::kDeviceRightOption},
    {V::kRightControl, F::kControl, F::kDeviceRightControl},
    {V::kFunction, F::kSecondaryFunction, 0},
};

constexpr std::pair<std::uint8_t, std::uint8_t> kButtons[] = {
    {MouseButton::kLeft, 1}, {MouseButton::kRight, 3}, {MouseButton::kCenter, 2}, {3, 8}, {4, 9}};

// Indexed by virtual key code and by X key code; 0 is "no key" in both (no
// key has X key code 0; virtual key codes are stored plus one).
struct Tables {
  std::array<std::uint8_t, VirtualKey::kLargest + 1> toX{};
  std::array<std::uint16_t, 256> toVirtualPlusOne{};
};

constexpr Tables makeTables() {
  Tables tables;
  for (const auto& [virtualKey, evdev] : kKeys) {
    const int x = evdev + kEvdevOffset;
    tables.toX[virtualKey] = static_cast<std::uint8_t>(x);
    tables.toVirtualPlusOne[x] = static_cast<std::uint16_t>(virtualKey + 1);
  }
  return tables;
}

constexpr Tables kTables = makeTables();

constexpr bool oneToOne() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (kKeys[i].second + kEvdevOffset > 255 || kKeys[i].first > VirtualKey::kLargest) return false;
    for (std::size_t j = i + 1; j < std::size(kKeys); ++j) {
      if (kKeys[i].first == kKeys[j].first || kKeys[i].second == kKeys[j].second) return false;
    }
  }
  return true;
}
// Every pair fits a core X key code, and no key appears twice.
static_assert(oneToOne());

}  // namespace

std::optional<std::uint8_t> xKeycodeFor(std::uint16_t virtualKey) {
  if (virtualKey > VirtualKey::kLargest || kTables.toX[virtualKey] == 0) return std::nullopt;
  return kTables.toX[virtualKey];
}

std::optional<std::uint16_t> virtualKeyFor(std::uint8_t xKeycode) {
  const std::uint16_t plusOne = kTables.toVirtualPlusOne[xKeycode];
  if (plusOne == 0) return std::nullopt;
  return static_cast<std::uint16_t>(plusOne - 1);
}

std::vector<std::uint16_t> mappedVirtualKeys() {
  std::vector<std::uint16_t> keys;
  for (const auto& key : kKeys) keys.push_back(key.first);
  std::ranges::sort(keys);
  return keys;
}

std::optional<ModifierKey> modifierKey(std::uint16_t virtualKey) {
  for (const auto& key : kModifierKeys) {
    if (key.virtualKey == virtualKey) return key;
  }
  return std::nullopt;
}

std::uint64_t modifierFlags(const std::vector<std::uint16_t>& keysDown, bool capsLocked) {
  std::uint64_t flags = capsLocked ? F::kAlphaShift : 0;
  for (const std::uint16_t down : keysDown) {
    const auto key = modifierKey(down);
    if (key && key->deviceFlag != 0) flags |= key->flag | key->deviceFlag;
  }
  return flags;
}

bool modifierDown(const ModifierKey& key, std::uint64_t flags) {
  if (key.deviceFlag == 0) return (flags & key.flag) != 0;
  std::uint64_t siblings = 0;
  for (const auto& other : kModifierKeys) {
    if (other.flag == key.flag) siblings |= other.deviceFlag;
  }
  if ((flags & siblings) == 0) return (flags & key.flag) != 0;
  return (flags & key.deviceFlag) != 0;
}

std::optional<std::uint8_t> xButtonFor(std::uint8_t mouseButton) {
  for (const auto& [mouse, x] : kButtons) {
    if (mouse == mouseButton) return x;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> mouseButtonFor(std::uint8_t xButton) {
  for (const auto& [mouse, x] : kButtons) {
    if (x == xButton) return mouse;
  }
  return std::nullopt;
}

}  // namespace quandrel::platform
