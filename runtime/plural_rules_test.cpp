#include "runtime/plural_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace {

using P = PluralCategory;

TEST(PluralRules, EachLanguageCountsWithItsOwnForms) {
  struct Case {
    std::string_view language;
    std::uint64_t count;
    PluralCategory category;
  };
  const Case cases[] = {
      {"en", 0, P::other}, {"en", 1, P::one},    {"en", 2, P::other},  {"de", 1, P::one},   {"de", 21, P::other},
      {"es", 1, P::one},   {"it", 0, P::other},  {"fr", 0, P::one},    {"fr", 1, P::one},   {"fr", 2, P::other},
      {"pt", 0, P::one},   {"pt-BR", 1, P::one}, {"pt", 2, P::other},  {"ru", 1, P::one},   {"ru", 21, P::one},
      {"ru", 101, P::one}, {"ru", 11, P::many},  {"ru", 111, P::many}, {"ru", 2, P::few},   {"ru", 4, P::few},
      {"ru", 22, P::few},  {"ru", 12, P::many},  {"ru", 14, P::many},  {"ru", 0, P::many},  {"ru", 5, P::many},
      {"ru", 20, P::many}, {"ru_RU", 3, P::few}, {"ja", 1, P::one},    {"ja", 7, P::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pluralCategory(c.language, c.count), c.category) << c.language << " " << c.count;
}

TEST(PluralRules, TheFormsATableGivesAreTheCategoriesCountsReach) {
  for (std::string_view language : {"en", "de", "es", "fr", "it", "pt", "ru"}) {
    const auto forms = pluralCategories(language);
    std::vector<PluralCategory> reached;
    for (std::uint64_t count = 0; count < 1000; ++count) {
      const auto category = pluralCategory(language, count);
      if (std::find(reached.begin(), reached.end(), category) == reached.end()) reached.push_back(category);
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(std::vector<PluralCategory>(forms.begin(), forms.end()), reached) << language;
  }
  for (auto category : {P::one, P::few, P::many, P::other})
    EXPECT_EQ(pluralCategoryNamed(pluralCategoryName(category)), category);
  EXPECT_FALSE(pluralCategoryNamed("One"));
}

}  // namespace
}  // namespace quandrel
