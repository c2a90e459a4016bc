#include "engine/wire/localized_text.h"

#include <utility>

#include "runtime/app_localization.h"

namespace quandrel {

namespace {

constexpr std::string_view kPlaceholders[] = {"%@", "%.0f"};

// The first placeholder at or after `from`: its position and length.
std::pair<std::size_t, std::size_t> nextPlaceholder(const std::string& format, std::size_t from) {
  std::pair<std::size_t, std::size_t> first{std::string::npos, 0};
  for (std::string_view placeholder : kPlaceholders) {
    const auto at = format.find(placeholder, from);
    if (at < first.first) first = {at, placeholder.size()};
  }
  return first;
}

}  // namespace

std::string localizedText(std::string_view englishKey) { return AppLocalization::shared().localized(englishKey); }

std::string localizedFormat(std::string_view englishFormat, std::initializer_list<std::string_view> arguments) {
  const std::string format = localizedText(englishFormat);
  std::string text;
  std::size_t from = 0;
  for (std::string_view argument : arguments) {
    const auto [at, length] = nextPlaceholder(format, from);
    if (at == std::string::npos) break;
    text.append(format, from, at - from).append(argument);
    from = at + length;
  }
  text.append(format, from);
  return text;
}

}  // namespace quandrel
