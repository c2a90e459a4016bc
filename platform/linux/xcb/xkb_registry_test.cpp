#include "platform/linux/xcb/xkb_registry.h"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

using namespace std::string_literals;

TEST(XkbRulesNames, GroupsBecomeIdentifiersAndStrangeNamesAreRefused) {
  struct Case {
    std::string value;
    std::optional<XkbRulesNames> names;
  };
  const Case cases[] = {
      {"evdev\0pc105\0us\0\0"s, XkbRulesNames{"evdev", {"xkb:us"}}},
      {"evdev\0pc105\0us,de\0,nodeadkeys\0grp:alt_shift_toggle"s,
       XkbRulesNames{"evdev", {"xkb:us", "xkb:de(nodeadkeys)"}}},
      // Fewer variants than layouts, no variants field, a trailing NUL.
      {"base\0pc104\0gb,fr,ru\0extd\0"s, XkbRulesNames{"base", {"xkb:gb(extd)", "xkb:fr", "xkb:ru"}}},
      {"evdev\0pc105\0us"s, XkbRulesNames{"evdev", {"xkb:us"}}},
      // No layout at all, an empty group, or names no XKB file has.
      {"evdev\0pc105\0\0\0"s, std::nullopt},
      {"evdev\0pc105"s, std::nullopt},
      {"evdev\0pc105\0us,,de\0\0"s, std::nullopt},
      {"evdev\0pc105\0us\0x;rm -rf\0"s, std::nullopt},
      {"evdev\0pc105\0de(x)\0\0"s, std::nullopt},
      {"../../etc/passwd\0pc105\0us\0\0"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseXkbRulesNames(c.value), c.names) << c.value;
  }
}

TEST(XkbLanguages, ThreeLetterCodesBecomeTwoLetterOnesWhereTheyHaveOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"deu", "de"}, {"eng", "en"}, {"aar", "aa"}, {"zul", "zu"}, {"fra", "fr"},
      // No two-letter code: the code stays as it is.
      {"ace", "ace"}, {"sat", "sat"}, {"", ""}, {"de", "de"},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(twoLetterLanguage(code), expected) << code;
}

TEST(XkbRegistry, ListsLayoutsAndVariantsWithTheirLanguages) {
  auto registry = XkbRegistry::forRules("evdev");
  if (registry->empty()) GTEST_SKIP() << "no XKB rules registry here (xkb-data)";
  EXPECT_EQ(registry->language("xkb:de"), "de");
  // A variant without a language list has its layout's.
  EXPECT_EQ(registry->language("xkb:de(nodeadkeys)"), "de");
  EXPECT_EQ(registry->language("xkb:us"), "en");
  EXPECT_FALSE(registry->knows("xkb:nosuch"));
  EXPECT_FALSE(registry->knows("de"));
  // The same registry object for the same rules; none for a path.
  EXPECT_EQ(XkbRegistry::forRules("evdev"), registry);
  EXPECT_TRUE(XkbRegistry::forRules("../rules/evdev")->empty());
}

}  // namespace
}  // namespace quandrel::platform
