#include "runtime/app_localization.h"

#include <stdlib.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/atomic_file.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;
using Published = AppLocalization::Published;

// A resources folder with German and French tables and a base table.
class AppLocalizationTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quandrel-languages-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    resources_ = dir_ / "languages";
    write("de/Localizable.json", R"({"Quit Quandrel":"Quandrel beenden","System language":"Systemsprache"})");
    write("de/Menus.json", R"({"Edit":"Bearbeiten"})");
    write("fr/Localizable.json", R"({"Quit Quandrel":"Quitter Quandrel"})");
    write("es/Localizable.json", R"({"Quit Quandrel":5})");  // damaged: left out
    write("Localizable.json", R"({"Quit Quandrel":"Quit Quandrel [base]"})");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, std::string_view text) {
    fs::create_directories((resources_ / name).parent_path());
    writeFileAtomically(resources_ / name, bytesOf(text));
  }

  fs::path dir_;
  fs::path resources_;
};

TEST_F(AppLocalizationTest, SystemResolvesThroughThePreferenceList) {
  struct Case {
    std::vector<std::string> languages;
    std::string identifier;
  };
  const Case cases[] = {
      {{"fr-CA", "en-US"}, "fr"},
      {{"ja-JP", "de"}, "de"},
      {{"ja-JP"}, "en"},
      {{}, "en"},
      {{"PT_br"}, "pt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AppLocalization::resolveIdentifier(InterfaceLanguage::system, c.languages), c.identifier);
  EXPECT_EQ(AppLocalization::resolveIdentifier(InterfaceLanguage::ru, {"fr"}), "ru");

  const AppLocalization localization(resources_, {"fr-CA", "en-US"});
  EXPECT_EQ(localization.selection(), InterfaceLanguage::system);
  EXPECT_EQ(localization.locale(), "fr");
  EXPECT_EQ(localization.localized("Quit Quandrel"), "Quitter Quandrel");
}

TEST_F(AppLocalizationTest, LookupFallsBackToTheValueThenTheKey) {
  AppLocalization localization(resources_, {"de"});
  EXPECT_EQ(localization.localized("Quit Quandrel"), "Quandrel beenden");
  EXPECT_EQ(localization.localized("Edit", {}, "Menus"), "Bearbeiten");
  EXPECT_EQ(localization.localized("Edit"), "Edit");
  EXPECT_EQ(localization.localized("Untranslated", "Fallback"), "Fallback");
  EXPECT_EQ(localization.localized("Untranslated", ""), "Untranslated");
  // A damaged table is left out (the key shows); a language without a folder
  // uses the base table of the resources folder.
  localization.apply(InterfaceLanguage::es);
  EXPECT_EQ(localization.localized("Quit Quandrel"), "Quit Quandrel");
  localization.apply(InterfaceLanguage::it);
  EXPECT_EQ(localization.locale(), "it");
  EXPECT_EQ(localization.localized("Quit Quandrel"), "Quit Quandrel [base]");
  // No resources at all: the English key shows.
  const AppLocalization bare(dir_ / "missing", {"de"});
  EXPECT_EQ(bare.localized("Quit Quandrel"), "Quit Quandrel");
}

TEST_F(AppLocalizationTest, CountedTextsTakeTheFormOfTheActiveLanguage) {
  write("ru/Localizable.json",
        R"({"%@ seconds":{"one":"%@ секунда","few":"%@ секунды","many":"%@ секунд"},"Quit Quandrel":"Выйти"})");
  write("fr/Localizable.json", R"({"%@ seconds":{"one":"%@ seconde","other":"%@ secondes"}})");
  write("pt/Localizable.json", R"({"%@ seconds":{"one":"%@ segundo","dual":"%@ x"}})");  // damaged: left out
  AppLocalization localization(resources_, {"ru"});
  const std::pair<std::uint64_t, std::string_view> russian[] = {
      {1, "%@ секунда"}, {3, "%@ секунды"}, {5, "%@ секунд"}, {11, "%@ секунд"}, {21, "%@ секунда"}, {0, "%@ секунд"}};
  for (const auto& [count, form] : russian)
    EXPECT_EQ(localization.localizedCount("%@ seconds", "%@ second", count), form);
  EXPECT_EQ(localization.localized("%@ seconds"), "%@ seconds") << "a counted text is no plain text";

  localization.apply(InterfaceLanguage::fr);
  EXPECT_EQ(localization.localizedCount("%@ seconds", "%@ second", 0), "%@ seconde");
  EXPECT_EQ(localization.localizedCount("%@ seconds", "%@ second", 2), "%@ secondes");
  // Without a translation English counts: one, and every other count.
  for (const auto language : {InterfaceLanguage::pt, InterfaceLanguage::en}) {
    localization.apply(language);
    EXPECT_EQ(localization.localizedCount("%@ seconds", "%@ second", 1), "%@ second");
    EXPECT_EQ(localization.localizedCount("%@ seconds", "%@ second", 0), "%@ seconds");
  }
}

TEST_F(AppLocalizationTest, SwitchingPublishesAfterTheBundleChanged) {
  UserDefaults defaults(dir_ / "defaults.json");
  AppLocalization localization(resources_, {"fr"});
  std::vector<std::pair<Published, std::string>> seen;
  const auto token = localization.addObserver(
      [&](Published change) { seen.emplace_back(change, localization.localized("Quit Quandrel")); });

  localization.apply(InterfaceLanguage::system, &defaults);  // already active
  EXPECT_TRUE(seen.empty());

  localization.apply(InterfaceLanguage::de, &defaults);
  EXPECT_EQ(defaults.string(kInterfaceLanguagePreferenceKey), "de");
  EXPECT_EQ(localization.selection(), InterfaceLanguage::de);
  EXPECT_EQ(localization.locale(), "de");
  const std::vector<std::pair<Published, std::string>> expected{{Published::selection, "Quandrel beenden"},
                                                                {Published::locale, "Quandrel beenden"}};
  EXPECT_EQ(seen, expected);

  localization.apply(InterfaceLanguage::de, &defaults);  // a second time publishes nothing
  EXPECT_EQ(seen.size(), 2u);

  localization.apply(InterfaceLanguage::system, &defaults);
  EXPECT_FALSE(defaults.value(kInterfaceLanguagePreferenceKey));
  EXPECT_EQ(localization.locale(), "fr");
  EXPECT_EQ(seen.size(), 4u);

  // en and a system language resolving to en are different choices.
  localization.removeObserver(token);
  localization.apply(InterfaceLanguage::en);
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(AppLocalizationTest, StoredChoiceReadsBackStrictly) {
  UserDefaults defaults(dir_ / "defaults.json");
  EXPECT_EQ(savedInterfaceLanguage(defaults), InterfaceLanguage::system);
  const std::pair<json::Json, InterfaceLanguage> cases[] = {
      {"pt", InterfaceLanguage::pt}, {"DE", InterfaceLanguage::system}, {"Deutsch", InterfaceLanguage::system},
      {7, InterfaceLanguage::system}, {"system", InterfaceLanguage::system},
  };
  for (const auto& [stored, language] : cases) {
    defaults.set(kInterfaceLanguagePreferenceKey, stored);
    EXPECT_EQ(savedInterfaceLanguage(defaults), language) << stored.dump();
  }
  saveInterfaceLanguage(InterfaceLanguage::ru, defaults);
  EXPECT_EQ(savedInterfaceLanguage(defaults), InterfaceLanguage::ru);
  saveInterfaceLanguage(InterfaceLanguage::system, defaults);
  EXPECT_FALSE(defaults.value(kInterfaceLanguagePreferenceKey));
}

TEST_F(AppLocalizationTest, LookupsDuringSwitchesSeeOneLanguageOrTheOther) {
  AppLocalization localization(resources_, {"en"});
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::thread reader([&] {
    while (!stop) {
      const std::string text = localization.localized("Quit Quandrel");
      if (text != "Quandrel beenden" && text != "Quitter Quandrel" && text != "Quit Quandrel [base]") ++unexpected;
    }
  });
  for (int i = 0; i < 200; ++i) localization.apply(i % 2 ? InterfaceLanguage::de : InterfaceLanguage::fr);
  stop = true;
  reader.join();
  EXPECT_EQ(unexpected, 0);
}

TEST(AppLocalizationEnvironment, LanguagesComeFromTheLocaleVariables) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = ::getenv(name);
    saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    ::unsetenv(name);
  }
  ::setenv("LANGUAGE", "fr_CA:C:en", 1);
  ::setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(AppLocalization::environmentLanguages(), (std::vector<std::string>{"fr-CA", "en", "de-DE"}));
  ::unsetenv("LANGUAGE");
  ::setenv("LC_ALL", "C.UTF-8", 1);
  EXPECT_TRUE(AppLocalization::environmentLanguages().empty());
  for (const auto& s : saved) {
    if (s.value)
      ::setenv(s.name, s.value->c_str(), 1);
    else
      ::unsetenv(s.name);
  }
}

}  // namespace
}  // namespace quandrel
