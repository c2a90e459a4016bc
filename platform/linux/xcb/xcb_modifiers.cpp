#include "platform/linux/xcb/xcb_modifiers.h"
#include "platform/linux/xcb/xcb_xkb.h"

#include <initializer_list>
#include <optional>

namespace quandrel::platform {

namespace {

// Keysyms of the modifier keys whose X modifier varies between keymaps.
constexpr std::uint32_t kAltL = 0xffe9, kAltR = 0xffea, kSuperL = 0xffeb, kSuperR = 0xffec, kNumLock = 0xff7f;
constexpr std::uint8_t kModifierCount = 8;

// The X modifier bit holding one of `keysyms`, or none.
std::optional<std::uint16_t> modifierHolding(const xcb_get_modifier_mapping_reply_t& mapping,
                                             const xcb_get_keyboard_mapping_reply_t& keyboard,
                                             std::uint8_t firstKeycode, std::initializer_list<std::uint32_t> keysyms) {
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(&mapping);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(&keyboard);
  const int symCount = xcb_get_keyboard_mapping_keysyms_length(&keyboard);
  const int perCode = keyboard.keysyms_per_keycode;
  for (std::uint8_t modifier = 0; modifier < kModifierCount; ++modifier) {
    for (int slot = 0; slot < mapping.keycodes_per_modifier; ++slot) {
      const xcb_keycode_t code = codes[modifier * mapping.keycodes_per_modifier + slot];
      if (code < firstKeycode || perCode == 0) continue;
      const int base = (code - firstKeycode) * perCode;
      for (int i = 0; i < perCode && base + i < symCount; ++i)
        for (const auto keysym : keysyms)
          if (syms[base + i] == keysym) return static_cast<std::uint16_t>(1u << modifier);
    }
  }
  return std::nullopt;
}

}  // namespace

XModifierBits readModifierBits(XcbLink& link) {
  XModifierBits bits;
  auto mapping = link.reply(xcb_get_modifier_mapping(link.get()), xcb_get_modifier_mapping_reply);
  const auto& setup = *xcb_get_setup(link.get());
  const std::uint8_t count = setup.max_keycode - setup.min_keycode + 1;
  auto keyboard = link.reply(xcb_get_keyboard_mapping(link.get(), setup.min_keycode, count),
                             xcb_get_keyboard_mapping_reply);
  if (!mapping || !keyboard) return bits;
  const auto find = [&](std::initializer_list<std::uint32_t> keysyms) {
    return modifierHolding(**mapping, **keyboard, setup.min_keycode, keysyms);
  };
  bits.alt = find({kAltL, kAltR}).value_or(bits.alt);
  bits.super = find({kSuperL, kSuperR}).value_or(bits.super);
  bits.numLock = find({kNumLock}).value_or(bits.numLock);
  return bits;
}

std::array<std::uint16_t, 4> lockVariants(std::uint16_t mods, std::uint16_t numLock) {
  return {mods, static_cast<std::uint16_t>(mods | XCB_MOD_MASK_LOCK), static_cast<std::uint16_t>(mods | numLock),
          static_cast<std::uint16_t>(mods | XCB_MOD_MASK_LOCK | numLock)};
}

bool capsLocked(XcbLink& link) {
  auto state = link.reply(xcb_xkb_get_state(link.get(), XCB_XKB_ID_USE_CORE_KBD), xcb_xkb_get_state_reply);
  return state && ((*state)->lockedMods & XCB_MOD_MASK_LOCK) != 0;
}

}  // namespace quandrel::platform
