#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/json.h"

namespace quandrel {

// A global hot key that takes the user to a peer's desktop: a virtual key
// code, event modifier flags and the key's label. Stored as the JSON object
// {"key", "flags", "label"}, read and written without validation: every use
// checks `isValid` first. Whether a valid chord can be registered is decided
// where it is registered.
struct DesktopShortcut {
  // The modifier bits a chord may hold (ModifierFlag bits): shift, control,
  // option, command. On this platform's keyboards these are Shift, Super, Alt
  // and Ctrl.
  static constexpr std::uint64_t kShift = 0x20000;
  static constexpr std::uint64_t kControl = 0x40000;
  static constexpr std::uint64_t kOption = 0x80000;
  static constexpr std::uint64_t kCommand = 0x100000;
  static constexpr std::uint64_t kMask = kShift | kControl | kOption | kCommand;
  // The longest label, in user-perceived characters.
  static constexpr std::size_t kMaximumLabelLength = 32;

  std::uint16_t key = 0;
  std::uint64_t flags = 0;
  std::string label;

  friend bool operator==(const DesktopShortcut&, const DesktopShortcut&) = default;

  // A chord that may be registered: a key code up to 127 that is no modifier
  // key (54...63); modifiers within kMask, at least one of control, option
  // and command; not the emergency stop (Escape with control, option and
  // command, shift or not); a label of 1 to 32 characters, none of them a
  // control or format character, in well-formed UTF-8.
  bool isValid() const;
  // Same key and modifiers; the label does not count.
  bool sameChord(const DesktopShortcut& other) const { return key == other.key && flags == other.flags; }
  // How the chord reads for a person: the held modifiers' key names in the
  // fixed order Super, Alt, Shift, Ctrl (control, option, shift, command),
  // each followed by "+", then the label: "Super+Alt+K", "Shift+Ctrl+K".
  std::string displayName() const;

  json::Json toJson() const;
  static DesktopShortcut fromJson(const json::Json& j);
};

}  // namespace quandrel
