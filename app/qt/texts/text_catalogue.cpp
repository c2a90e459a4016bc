#include "app/qt/texts/text_catalogue.h"

#include <utility>

#include "runtime/app_localization.h"

namespace quandrel {

namespace {

constexpr std::string_view kPlaceholders[] = {"%@", "%.0f", "%.1f"};
constexpr std::string_view kUnnamedPeer = "the other computer";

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

std::string catalogueString(std::string_view english, const std::vector<std::string>& values) {
  const std::string format = AppLocalization::shared().localized(english);
  std::string text;
  std::size_t from = 0;
  for (const auto& value : values) {
    const auto [at, length] = nextPlaceholder(format, from);
    if (at == std::string::npos) break;
    text.append(format, from, at - from).append(value);
    from = at + length;
  }
  text.append(format, from);
  return text;
}

QString catalogueText(std::string_view english, const std::vector<std::string>& values) {
  return QString::fromStdString(catalogueString(english, values));
}

std::string peerNameValue(const std::string& name) {
  return name.empty() ? AppLocalization::shared().localized(kUnnamedPeer) : name;
}

QString peerNamesText(std::string_view english, const std::vector<std::string>& names) {
  std::vector<std::string> values;
  values.reserve(names.size());
  for (const auto& name : names) values.push_back(peerNameValue(name));
  return catalogueText(english, values);
}

}  // namespace quandrel
