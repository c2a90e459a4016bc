#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quandrel::platform {

// A window's WM_CLASS: its instance name and its class, as the program set
// them.
struct WmClass {
  std::string instance;
  std::string windowClass;
  friend bool operator==(const WmClass&, const WmClass&) = default;
};

// The two NUL-terminated strings of a WM_CLASS property; nothing when the
// value is not that (a missing terminator, more or fewer strings).
std::optional<WmClass> parseWmClass(std::string_view property);

// Whether a window of this class belongs to one of the desktop file
// managers this program knows (compared without regard to ASCII case). It
// only says whether a paste there is meant for a folder; which folder is
// never taken from a class.
bool isFileManager(const WmClass& wmClass);

}  // namespace quandrel::platform
