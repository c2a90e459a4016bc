#pragma once

#include <cstdint>
#include <string>

#include "runtime/json.h"

namespace quandrel {

// A global hot key that takes the user to a peer's desktop: a virtual key
// code, event modifier flags and the key's label. Stored as the JSON object
// {"key", "flags", "label"}, read and written without validation; whether a
// chord can be registered is decided where it is registered.
struct DesktopShortcut {
  std::uint16_t key = 0;
  std::uint64_t flags = 0;
  std::string label;

  friend bool operator==(const DesktopShortcut&, const DesktopShortcut&) = default;

  json::Json toJson() const;
  static DesktopShortcut fromJson(const json::Json& j);
};

}  // namespace quandrel
