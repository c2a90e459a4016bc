#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "platform/native_event.h"

namespace quandrel {

// The keys, mouse buttons and modifiers held on one side of a capture (on
// this machine, or on the peer that has the pointer), learnt from the events
// the capture sees. Plain value, touched only on the capture's tap thread.
struct CapturedHeldInput {
  // Shift, control, option, command and function: the modifiers that make a
  // side count as "holding" something.
  static constexpr std::uint64_t kHeldModifierMask = 0x9E0000;

  std::set<std::uint16_t> keys;
  std::set<std::uint8_t> buttons;
  std::uint64_t modifiers = 0;

  // Key down/up insert/remove the key code; left and right button down/up
  // buttons 0 and 1; other button down/up the button number clamped to
  // 0...255; flags changed replaces the modifiers. Other types change nothing.
  void update(const platform::NativeEvent& event);
  // Drops keys and buttons that the queries no longer report as down
  // (releases the capture did not see).
  void reconcile(const std::function<bool(std::uint16_t)>& keyIsDown,
                 const std::function<bool(std::uint8_t)>& buttonIsDown);
  // Nothing held: no key, no button and no held modifier bit.
  bool isFree() const { return keys.empty() && buttons.empty() && (modifiers & kHeldModifierMask) == 0; }
  void clear() { *this = {}; }

  friend bool operator==(const CapturedHeldInput&, const CapturedHeldInput&) = default;
};

}  // namespace quandrel
