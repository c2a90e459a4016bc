#include "engine/wire/records/desktop_shortcut.h"

#include <array>
#include <utility>

#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::string_view kKeyKey = "key";
constexpr std::string_view kFlagsKey = "flags";
constexpr std::string_view kLabelKey = "label";

constexpr std::uint16_t kLargestKey = 127;
constexpr std::uint16_t kFirstModifierKey = 54;
constexpr std::uint16_t kLastModifierKey = 63;
constexpr std::uint16_t kEscapeKey = 53;
constexpr std::uint64_t kEmergencyFlags = DesktopShortcut::kControl | DesktopShortcut::kOption | DesktopShortcut::kCommand;

// Display order and this platform's key names for the modifier bits.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 4> kModifierNames{{
    {DesktopShortcut::kControl, "Super"},
    {DesktopShortcut::kOption, "Alt"},
    {DesktopShortcut::kShift, "Shift"},
    {DesktopShortcut::kCommand, "Ctrl"},
}};
constexpr std::string_view kJoiner = "+";

}  // namespace

json::Json DesktopShortcut::toJson() const {
  return json::Writer().set(kKeyKey, key).set(kFlagsKey, flags).set(kLabelKey, label).take();
}

DesktopShortcut DesktopShortcut::fromJson(const json::Json& j) {
  const json::Reader reader(j);
  return DesktopShortcut{reader.required<std::uint16_t>(kKeyKey), reader.required<std::uint64_t>(kFlagsKey),
                         reader.required<std::string>(kLabelKey)};
}

bool DesktopShortcut::isValid() const {
  if (key > kLargestKey) return false;
  if (key >= kFirstModifierKey && key <= kLastModifierKey) return false;
  if ((flags & ~kMask) != 0) return false;
  if ((flags & kEmergencyFlags) == 0) return false;
  if (key == kEscapeKey && (flags & kEmergencyFlags) == kEmergencyFlags) return false;
  if (label.empty() || !isValidUtf8(label)) return false;
  if (graphemeCount(label) > kMaximumLabelLength) return false;
  return !containsControlCharacter(label);
}

std::string DesktopShortcut::displayName() const {
  std::string name;
  for (const auto& [bit, text] : kModifierNames) {
    if ((flags & bit) == 0) continue;
    name.append(text);
    name.append(kJoiner);
  }
  name.append(label);
  return name;
}

}  // namespace quandrel
