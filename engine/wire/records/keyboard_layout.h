#pragma once

#include <cstddef>
#include <string_view>

namespace quandrel {

// Keyboard input-source identifiers as they cross the wire. Only the pure
// validity rule lives here; reading and selecting input sources belongs to
// the platform layer.
struct KeyboardLayout {
  static constexpr std::size_t kMaximumIdentifierBytes = 160;

  // True when the identifier is non-empty well-formed UTF-8 of at most 160
  // bytes with no control or format character (general categories Cc, Cf).
  // Pure; callable from any thread.
  static bool validIdentifier(std::string_view identifier);
};

}  // namespace quandrel
