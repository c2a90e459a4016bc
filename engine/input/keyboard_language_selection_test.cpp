#include "engine/input/keyboard_language_selection.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Source = KeyboardLanguageSelection::Source;

TEST(KeyboardLanguageSelection, BaseOfLanguageTags) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"en-US", "en"}, {"PT_br", "pt"},     {"zh-Hans", "zh"},    {"-fr", "fr"},        {"iw", "he"},
      {"in", "id"},    {"ji", "yi"},        {"und", std::nullopt}, {"mul", std::nullopt}, {"zxx", std::nullopt},
      {"e", std::nullopt}, {"engl", std::nullopt}, {"de1", std::nullopt}, {"", std::nullopt},
      {std::nullopt, std::nullopt}, {"--", std::nullopt}, {"gsw-CH", "gsw"},
  };
  for (const auto& [tag, expected] : cases)
    EXPECT_EQ(KeyboardLanguageSelection::base(tag), expected) << tag.value_or("(absent)");
}

TEST(KeyboardLanguageSelection, TargetChoosesAmongEnabledSourcesOnly) {
  const std::vector<Source> enabled = {{"xkb:us", "en"}, {"xkb:de", "de"}, {"xkb:de(nodeadkeys)", "de"},
                                       {"xkb:custom", std::nullopt}};
  struct Case {
    const char* name;
    std::string requested;
    std::optional<std::string> language;
    std::optional<std::string> current;
    std::vector<Source> enabled;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"nothing enabled", "xkb:us", "en", "xkb:us", {}, std::nullopt},
      {"exact match", "xkb:de(nodeadkeys)", "de", "xkb:us", enabled, "xkb:de(nodeadkeys)"},
      {"first of the language when not enabled", "xkb:at", "de", std::nullopt, enabled, "xkb:de"},
      {"current variant wins over the requested one", "xkb:de", "de", "xkb:de(nodeadkeys)", enabled,
       "xkb:de(nodeadkeys)"},
      {"no language: enabled identifier", "xkb:custom", std::nullopt, std::nullopt, enabled, "xkb:custom"},
      {"no language: identifier not enabled", "xkb:other", "und", std::nullopt, enabled, std::nullopt},
      {"language without an enabled source", "xkb:fr", "fr", std::nullopt, enabled, std::nullopt},
  };
  for (const auto& c : cases) {
    KeyboardLanguageSelection selection;
    EXPECT_EQ(selection.target(c.requested, c.language, c.current, c.enabled), c.expected) << c.name;
  }
}

TEST(KeyboardLanguageSelection, RemembersTheLocalVariantUntilItIsNoLongerEnabled) {
  KeyboardLanguageSelection selection;
  std::vector<Source> enabled = {{"xkb:us", "en"}, {"xkb:de", "de"}, {"xkb:ch(de)", "de"}};
  // The person worked with the Swiss variant; a controller asks for German.
  EXPECT_EQ(selection.target("xkb:us", "en", "xkb:ch(de)", enabled), "xkb:us");
  EXPECT_EQ(selection.target("xkb:de", "de", "xkb:us", enabled), "xkb:ch(de)");
  EXPECT_EQ(selection.preferred().at("de"), "xkb:ch(de)");

  enabled.pop_back();
  EXPECT_EQ(selection.target("xkb:de", "de", "xkb:us", enabled), "xkb:de");
  EXPECT_FALSE(selection.preferred().contains("de"));

  EXPECT_EQ(selection.target("xkb:de", "de", "xkb:us", {}), std::nullopt);
  EXPECT_TRUE(selection.preferred().empty());
}

}  // namespace
}  // namespace quandrel
