#include "engine/wire/records/desktop_shortcut.h"

namespace quandrel {

namespace {

constexpr std::string_view kKeyKey = "key";
constexpr std::string_view kFlagsKey = "flags";
constexpr std::string_view kLabelKey = "label";

}  // namespace

json::Json DesktopShortcut::toJson() const {
  return json::Writer().set(kKeyKey, key).set(kFlagsKey, flags).set(kLabelKey, label).take();
}

DesktopShortcut DesktopShortcut::fromJson(const json::Json& j) {
  const json::Reader reader(j);
  return DesktopShortcut{reader.required<std::uint16_t>(kKeyKey), reader.required<std::uint64_t>(kFlagsKey),
                         reader.required<std::string>(kLabelKey)};
}

}  // namespace quandrel
