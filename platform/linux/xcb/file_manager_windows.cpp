#include "platform/linux/xcb/file_manager_windows.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace quandrel::platform {

namespace {

// Instance or class names of the desktop file managers' windows, lower case.
constexpr std::array<std::string_view, 13> kFileManagers = {
    "nautilus", "org.gnome.nautilus", "nemo",  "caja",    "thunar",     "pcmanfm",           "pcmanfm-qt",
    "dolphin",  "org.kde.dolphin",    "peony", "spacefm", "konqueror",  "io.elementary.files",
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool known(std::string_view name) {
  return std::ranges::any_of(kFileManagers, [name](std::string_view fm) { return equalsIgnoringCase(name, fm); });
}

}  // namespace

std::optional<WmClass> parseWmClass(std::string_view property) {
  const auto first = property.find('\0');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = property.find('\0', first + 1);
  if (second == std::string_view::npos || second + 1 != property.size()) return std::nullopt;
  return WmClass{std::string(property.substr(0, first)), std::string(property.substr(first + 1, second - first - 1))};
}

bool isFileManager(const WmClass& wmClass) { return known(wmClass.windowClass) || known(wmClass.instance); }

}  // namespace quandrel::platform
