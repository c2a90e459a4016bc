#include "runtime/plural_rules.h"

#include <array>
#include <utility>

namespace quandrel {

namespace {

enum class Rule { oneForOne, oneForZeroAndOne, eastSlavic };

constexpr std::array<std::pair<PluralCategory, std::string_view>, 4> kNames{{
    {PluralCategory::one, "one"},
    {PluralCategory::few, "few"},
    {PluralCategory::many, "many"},
    {PluralCategory::other, "other"},
}};

constexpr std::array<PluralCategory, 2> kOneOther{PluralCategory::one, PluralCategory::other};
constexpr std::array<PluralCategory, 3> kOneFewMany{PluralCategory::one, PluralCategory::few, PluralCategory::many};

// The language part of an identifier: "pt" of "pt-BR" or "pt_BR".
std::string_view languageOf(std::string_view identifier) {
  return identifier.substr(0, identifier.find_first_of("-_"));
}

Rule ruleOf(std::string_view identifier) {
  const std::string_view language = languageOf(identifier);
  if (language == "fr" || language == "pt") return Rule::oneForZeroAndOne;
  if (language == "ru" || language == "uk" || language == "be") return Rule::eastSlavic;
  return Rule::oneForOne;
}

}  // namespace

std::string_view pluralCategoryName(PluralCategory category) {
  for (const auto& [known, name] : kNames)
    if (known == category) return name;
  return {};
}

std::optional<PluralCategory> pluralCategoryNamed(std::string_view name) {
  for (const auto& [category, known] : kNames)
    if (known == name) return category;
  return std::nullopt;
}

PluralCategory pluralCategory(std::string_view language, std::uint64_t count) {
  switch (ruleOf(language)) {
    case Rule::oneForOne:
      return count == 1 ? PluralCategory::one : PluralCategory::other;
    case Rule::oneForZeroAndOne:
      return count <= 1 ? PluralCategory::one : PluralCategory::other;
    case Rule::eastSlavic: {
      const std::uint64_t last = count % 10, lastTwo = count % 100;
      if (last == 1 && lastTwo != 11) return PluralCategory::one;
      if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) return PluralCategory::few;
      return PluralCategory::many;
    }
  }
  return PluralCategory::other;
}

std::span<const PluralCategory> pluralCategories(std::string_view language) {
  if (ruleOf(language) == Rule::eastSlavic) return kOneFewMany;
  return kOneOther;
}

}  // namespace quandrel
