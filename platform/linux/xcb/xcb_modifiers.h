#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

#include "platform/linux/xcb/xcb_link.h"

namespace quandrel::platform {

// The X modifier bits of key events and grabs (Shift, Lock, Control, Mod1 to
// Mod5).
inline constexpr std::uint16_t kAllXModifiers = 0xff;

// Which X modifier bits stand for Alt, Super and NumLock on a keymap.
struct XModifierBits {
  std::uint16_t alt = XCB_MOD_MASK_1;
  std::uint16_t super = XCB_MOD_MASK_4;
  std::uint16_t numLock = XCB_MOD_MASK_2;
};

// The bits of the server's current modifier mapping (Mod1, Mod4 and Mod2
// for those it does not name). Round trips on `link`.
XModifierBits readModifierBits(XcbLink& link);

// `mods` with each combination of the locks that must not matter to a
// grab (Caps Lock, and NumLock's bit).
std::array<std::uint16_t, 4> lockVariants(std::uint16_t mods, std::uint16_t numLock);

// Whether Caps Lock is locked on the core keyboard (false when the server
// does not answer). Round trips on `link`.
bool capsLocked(XcbLink& link);

}  // namespace quandrel::platform
