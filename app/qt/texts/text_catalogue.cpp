#include "app/qt/texts/text_catalogue.h"

#include "app/byte_count_text.h"
#include "runtime/app_localization.h"
#include "runtime/text_placeholders.h"

namespace quandrel {

namespace {

constexpr std::string_view kUnnamedPeer = "the other computer";

// The active language's format for `english`.
std::string formatOf(TextKey english) {
  const CatalogueEntry& entry = english.entry();
  if (entry.sameInEveryLanguage || entry.english.empty()) return std::string(entry.english);
  return AppLocalization::shared().localized(entry.english);
}

// The separators of the active language: between thousands, and before decimals.
struct NumberSeparators {
  std::string_view thousands;
  char decimal;
};

NumberSeparators separators() {
  const std::string locale = AppLocalization::shared().locale();
  if (locale == "en") return {",", '.'};
  if (locale == "fr" || locale == "ru") return {"\u202F", ','};  // a narrow no-break space
  if (locale == "pt" || locale == "es" || locale == "it" || locale == "de") return {".", ','};
  return {",", '.'};
}

}  // namespace

std::string catalogueString(TextKey english, const std::vector<std::string>& values) {
  return fillPlaceholders(formatOf(english), values);
}

QString catalogueText(TextKey english, const std::vector<std::string>& values) {
  return QString::fromStdString(catalogueString(english, values));
}

QString keyedText(std::string_view english, const std::vector<std::string>& values) {
  if (const auto key = TextKey::find(english)) return catalogueText(*key, values);
  return QString::fromStdString(fillPlaceholders(english, values));
}

QString catalogueCountText(TextKey english, std::uint64_t count, const std::vector<std::string>& values) {
  const CatalogueEntry& entry = english.entry();
  const std::string format = entry.sameInEveryLanguage
                                 ? std::string(count == 1 ? entry.englishOne : entry.english)
                                 : AppLocalization::shared().localizedCount(entry.english, entry.englishOne, count);
  return QString::fromStdString(fillPlaceholders(format, values));
}

std::string countText(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Spanish writes four-digit numbers without a separator, as its style guides ask.
  if (digits.size() <= 4 && AppLocalization::shared().locale() == "es") return digits;
  if (digits.size() <= 3) return digits;
  const std::string_view thousands = separators().thousands;
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += thousands;
    text += digits[i];
  }
  return text;
}

std::string decimalText(const std::string& number) {
  const auto point = number.find('.');
  if (point == std::string::npos || number.find_first_not_of("-0123456789.") != std::string::npos) return number;
  std::string text = number;
  text[point] = separators().decimal;
  return text;
}

std::string byteCountText(std::uint64_t bytes) { return localizedByteCount(fileByteCountText(bytes)); }

std::string localizedByteCount(const std::string& english) {
  struct Unit {
    std::string_view name;
    TextKey text;
  };
  static constexpr Unit kUnits[] = {{"KB", "%@ KB"}, {"MB", "%@ MB"}, {"GB", "%@ GB"},
                                    {"TB", "%@ TB"}, {"PB", "%@ PB"}, {"EB", "%@ EB"}};
  const auto space = english.rfind(' ');
  if (space == std::string::npos || space == 0) return english;
  const std::string number = english.substr(0, space);
  const std::string_view unit = std::string_view(english).substr(space + 1);
  if (number.find_first_not_of("0123456789.") != std::string::npos) return english;
  if (unit == "byte" || unit == "bytes") {
    if (number.find('.') != std::string::npos || number.size() > 19) return english;
    const std::uint64_t count = std::stoull(number);
    return catalogueCountText("%@ bytes", count, {countText(count)}).toStdString();
  }
  for (const Unit& known : kUnits)
    if (unit == known.name) return catalogueString(known.text, {decimalText(number)});
  return english;
}

std::vector<std::pair<std::string, std::string>> everyTranslation(TextKey english) {
  std::vector<std::pair<std::string, std::string>> translations;
  const std::filesystem::path resources = AppLocalization::defaultResources();
  for (const std::string_view language : AppLocalization::kLanguageIdentifiers) {
    if (language == "en" || resources.empty()) continue;
    const LanguageBundle bundle(resources / language, std::string(language));
    if (auto text = bundle.text(english.english())) translations.emplace_back(language, std::move(*text));
  }
  return translations;
}

std::string peerNameValue(const std::string& name) { return name.empty() ? catalogueString(kUnnamedPeer) : name; }

QString peerNamesText(TextKey english, const std::vector<std::string>& names) {
  std::vector<std::string> values;
  values.reserve(names.size());
  for (const auto& name : names) values.push_back(peerNameValue(name));
  return catalogueText(english, values);
}

}  // namespace quandrel
