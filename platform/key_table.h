#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quandrel::platform {

// The translation between this system's input numbering (virtual key codes,
// modifier flags, mouse buttons; platform/native_event.h) and the desktop's
// (X key codes, which are evdev key codes plus 8, and X buttons): a value
// table, so the backends and the views, whose toolkit key events carry X key
// codes as their native scan codes, translate alike without one reaching
// into the other. Pure functions, any thread.
//
// Keys are translated by position: each virtual key code names a physical
// key, and maps to the evdev code of the key at that position. Modifier
// keys map so that the shortcuts a Linux user knows keep their meaning on
// the wire: Ctrl is Command, Super is Control, Alt is Option.

// The X key code of a virtual key code; none for codes without a key here
// (Function, codes no keyboard has).
std::optional<std::uint8_t> xKeycodeFor(std::uint16_t virtualKey);
// The virtual key code of an X key code; none for keys without one.
std::optional<std::uint16_t> virtualKeyFor(std::uint8_t xKeycode);
// Every virtual key code that has an X key, ascending.
std::vector<std::uint16_t> mappedVirtualKeys();

// A modifier key: its device-independent flag and, for keys with a left and
// a right copy, its own device flag (0 for caps lock and function).
struct ModifierKey {
  std::uint16_t virtualKey = 0;
  std::uint64_t flag = 0;
  std::uint64_t deviceFlag = 0;
};

// The modifier key of `virtualKey`; none for every other key.
std::optional<ModifierKey> modifierKey(std::uint16_t virtualKey);
// The modifier flags (with device flags) of the modifier keys among
// `keysDown` (virtual key codes); caps lock counts only through `capsLocked`.
std::uint64_t modifierFlags(const std::vector<std::uint16_t>& keysDown, bool capsLocked);
// Whether `flags` says the modifier key is down: its device flag, or, when
// the flags carry none of its modifier's device flags (a sender that gives
// only the modifier), the modifier flag itself. Caps lock and function
// read their modifier flag.
bool modifierDown(const ModifierKey& key, std::uint64_t flags);

// X buttons 1 (left), 3 (right), 2 (middle), 8 (back), 9 (forward) are
// mouse buttons 0 to 4; 4 to 7 are the wheel, never a button.
std::optional<std::uint8_t> xButtonFor(std::uint8_t mouseButton);
std::optional<std::uint8_t> mouseButtonFor(std::uint8_t xButton);

// The wheel buttons: vertical up and down, horizontal left and right.
inline constexpr std::uint8_t kXWheelUp = 4;
inline constexpr std::uint8_t kXWheelDown = 5;
inline constexpr std::uint8_t kXWheelLeft = 6;
inline constexpr std::uint8_t kXWheelRight = 7;

}  // namespace quandrel::platform
