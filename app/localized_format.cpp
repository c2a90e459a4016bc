#include "app/localized_format.h"

#include "engine/wire/localized_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kPlaceholder = "%@";

}  // namespace

std::string localizedFormat(std::string_view englishFormat, std::initializer_list<std::string_view> arguments) {
  const std::string format = localizedText(englishFormat);
  std::string text;
  std::size_t from = 0;
  for (std::string_view argument : arguments) {
    auto at = format.find(kPlaceholder, from);
    if (at == std::string::npos) break;
    text.append(format, from, at - from).append(argument);
    from = at + kPlaceholder.size();
  }
  text.append(format, from);
  return text;
}

}  // namespace quandrel
