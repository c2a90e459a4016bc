#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quandrel {

// The grammatical number a whole count takes in a language: the forms a
// counted text has in that language's table. English, German, Spanish and
// Italian say "one" for 1 only; French and Portuguese also for 0; Russian
// tells one (1, 21, 101), few (2-4, 22-24) and many (0, 5-20, 25-30, 111).
enum class PluralCategory { one, few, many, other };

// "one", "few", "many", "other": the keys of a counted text's forms in a table.
std::string_view pluralCategoryName(PluralCategory category);
std::optional<PluralCategory> pluralCategoryNamed(std::string_view name);

// The category of `count` in `language` (an identifier such as "ru" or
// "pt-BR"); a language without rules of its own counts as English does.
PluralCategory pluralCategory(std::string_view language, std::uint64_t count);

// Every category whole counts take in `language`, in the order above: the
// forms its table gives for each counted text.
std::span<const PluralCategory> pluralCategories(std::string_view language);

}  // namespace quandrel
