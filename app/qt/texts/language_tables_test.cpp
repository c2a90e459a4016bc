// Every language the program offers is whole: each table translates every
// text the program and its viewer can show (their catalogues), holds no text
// they no longer show, and keeps each text's placeholders and, for a text
// that counts, the plural forms of its language. A failure lists exactly
// the entries to add or remove, per language, ready to paste.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/qt/texts/app_catalogue.h"
#include "app/qt/texts/text_sources_test_support.h"
#include "core/remote_view_quality.h"
#include "engine/presence/automatic_screen_action.h"
#include "engine/settings/interface_language.h"
#include "engine/wire/records/device_placement.h"
#include "engine/wire/records/remote_screen_scaling.h"
#include "engine/wire/records/screen_environment.h"
#include "runtime/app_localization.h"
#include "runtime/plural_rules.h"
#include "runtime/text_placeholders.h"
#include "viewer/viewer_texts.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

const fs::path kTables = QUANDREL_LANGUAGE_SOURCES;
const fs::path kSources = QUANDREL_SOURCE_ROOT;

// The texts of both programs, each English text once. A text both list must
// be the same entry in both.
std::vector<CatalogueEntry> everyText() {
  std::vector<CatalogueEntry> texts;
  const auto add = [&texts](const auto& catalogue, std::string_view name) {
    for (const CatalogueEntry& entry : catalogue) {
      const auto same = std::find_if(texts.begin(), texts.end(),
                                     [&](const CatalogueEntry& known) { return known.english == entry.english; });
      if (same == texts.end()) {
        texts.push_back(entry);
        continue;
      }
      EXPECT_TRUE(same->englishOne == entry.englishOne && same->sameInEveryLanguage == entry.sameInEveryLanguage)
          << name << " lists \"" << entry.english << "\" otherwise than another catalogue";
    }
  };
  add(kAppCatalogue, "the program's catalogue");
  add(kViewerCatalogue, "the viewer's catalogue");
  return texts;
}

std::string jsonText(std::string_view text) { return json::Json(std::string(text)).dump(); }

std::multiset<std::size_t> placeholders(std::string_view text) {
  const auto values = placeholderValues(text);
  return values ? std::multiset<std::size_t>(values->begin(), values->end()) : std::multiset<std::size_t>{};
}

// A table's line for `entry`, to be translated: `"English": ""` or, for a
// counted text, one empty form per plural category of `language`.
std::string missingLine(const CatalogueEntry& entry, std::string_view language) {
  if (!entry.counted()) return "  " + jsonText(entry.english) + ": \"\",";
  std::string forms;
  for (const auto category : pluralCategories(language))
    forms += (forms.empty() ? "" : ", ") + jsonText(pluralCategoryName(category)) + ": \"\"";
  return "  " + jsonText(entry.english) + ": {" + forms + "},  // one: " + jsonText(entry.englishOne);
}

// What is wrong with the translation `value` of `entry` in `language`, if
// anything.
std::vector<std::string> translationFaults(const CatalogueEntry& entry, const json::Json& value,
                                           std::string_view language) {
  std::vector<std::string> faults;
  const auto check = [&](const std::string& text, std::string_view form) {
    const std::string where = jsonText(entry.english) + (form.empty() ? "" : " (" + std::string(form) + ")");
    if (text.empty()) faults.push_back(where + " is empty");
    if (!placeholderValues(text)) {
      faults.push_back(where + " has a \"%\" that starts no placeholder: " + jsonText(text));
    } else if (placeholders(text) != placeholders(entry.english)) {
      faults.push_back(where + " has other placeholders than the English: " + jsonText(text));
    }
  };
  if (!entry.counted()) {
    if (!value.is_string()) return {jsonText(entry.english) + " must be a text"};
    check(value.get<std::string>(), {});
    return faults;
  }
  const auto categories = pluralCategories(language);
  if (!value.is_object() || value.size() != categories.size())
    return {jsonText(entry.english) + " counts: it needs exactly the forms " + missingLine(entry, language)};
  for (const auto category : categories) {
    const auto form = value.find(std::string(pluralCategoryName(category)));
    if (form == value.end() || !form->is_string()) {
      faults.push_back(jsonText(entry.english) + " lacks its form " + std::string(pluralCategoryName(category)));
    } else {
      check(form->get<std::string>(), pluralCategoryName(category));
    }
  }
  return faults;
}

// The catalogue itself: each text once, placeholders well formed, a counted
// text's English forms alike.
TEST(LanguageTables, TheCataloguesListEachTextOnceWithWellFormedPlaceholders) {
  const auto check = [](const auto& catalogue) {
    std::set<std::string_view> seen;
    for (const CatalogueEntry& entry : catalogue) {
      EXPECT_TRUE(seen.insert(entry.english).second) << "listed twice: " << jsonText(entry.english);
      EXPECT_FALSE(entry.english.empty());
      EXPECT_TRUE(placeholderValues(entry.english)) << jsonText(entry.english);
      if (entry.counted()) {
        EXPECT_FALSE(entry.sameInEveryLanguage) << jsonText(entry.english);
        EXPECT_EQ(placeholders(entry.englishOne), placeholders(entry.english)) << jsonText(entry.englishOne);
      }
    }
  };
  check(kAppCatalogue);
  check(kViewerCatalogue);
}

TEST(LanguageTables, EachLanguageTranslatesEveryTextAndNoOther) {
  const std::vector<CatalogueEntry> texts = everyText();
  std::map<std::string, const CatalogueEntry*, std::less<>> byEnglish;
  for (const auto& entry : texts) byEnglish.emplace(std::string(entry.english), &entry);

  // English is the key: its table stays empty.
  const fs::path english = kTables / "en" / "Localizable.json";
  if (fs::exists(english)) {
    EXPECT_TRUE(json::parse(readWhole(english)).empty()) << english;
  }

  for (const std::string_view language : AppLocalization::kLanguageIdentifiers) {
    if (language == "en") continue;
    const fs::path folder = kTables / language;
    for (const auto& file : fs::directory_iterator(folder))
      EXPECT_EQ(file.path().filename(), "Localizable.json") << "one table per language: " << file.path();
    const fs::path path = folder / "Localizable.json";
    ASSERT_TRUE(fs::exists(path)) << path;
    const json::Json table = json::parse(readWhole(path));
    ASSERT_TRUE(table.is_object()) << path;

    std::vector<std::string> missing, unused, faults;
    for (const auto& entry : texts) {
      if (entry.sameInEveryLanguage) continue;
      const auto found = table.find(std::string(entry.english));
      if (found == table.end()) {
        missing.push_back(missingLine(entry, language));
        continue;
      }
      for (auto& fault : translationFaults(entry, *found, language)) faults.push_back(std::move(fault));
    }
    for (const auto& [key, value] : table.items()) {
      const auto known = byEnglish.find(key);
      if (known == byEnglish.end()) {
        unused.push_back("  " + jsonText(key));
      } else if (known->second->sameInEveryLanguage) {
        unused.push_back("  " + jsonText(key) + "  (the same in every language: the catalogue lists it once)");
      }
    }
    std::ostringstream report;
    if (!missing.empty()) {
      report << path << " lacks " << missing.size() << " of the catalogue's texts; add them, translated:\n";
      for (const auto& line : missing) report << line << '\n';
    }
    if (!unused.empty()) {
      report << path << " holds " << unused.size() << " texts the program no longer shows; remove them:\n";
      for (const auto& line : unused) report << line << '\n';
    }
    for (const auto& fault : faults) report << path << ": " << fault << '\n';
    EXPECT_TRUE(report.str().empty()) << report.str();
  }
}

// A text the code hands to a lookup is in the catalogue (the compiler checks
// that); the other way round, a catalogue text no source shows any more is
// dead weight every table would go on translating.
TEST(LanguageTables, EveryCatalogueTextIsShownSomewhere) {
  std::set<std::string> shown;
  const auto read = [&shown](const fs::path& file) {
    for (auto& literal : stringLiterals(readWhole(file))) shown.insert(std::move(literal));
  };
  for (const char* folder : {"app/qt", "viewer"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSources / folder)) {
      const fs::path& file = entry.path();
      if (!entry.is_regular_file() || !isSource(file) || file.filename() == "viewer_texts.h") continue;
      if (file.parent_path().filename() == "catalogue") continue;
      read(file);
    }
  }
  // The records below the windows whose English label keys the views look up.
  for (const char* record : {"engine/wire/records/device_placement.cpp", "engine/wire/records/screen_environment.cpp",
                             "core/remote_view_quality.cpp", "engine/presence/automatic_screen_action.h",
                             "engine/wire/records/remote_screen_scaling.h", "engine/settings/interface_language.cpp"})
    read(kSources / record);
  for (const auto& entry : everyText())
    EXPECT_TRUE(shown.contains(std::string(entry.english))) << "no source shows " << jsonText(entry.english);
}

// The label keys records give as data are all in the catalogue, so their
// words are translated too.
TEST(LanguageTables, TheLabelKeysOfRecordsAreCatalogued) {
  std::vector<std::string_view> keys;
  for (const auto& cell : DevicePlacement::allCases) keys.push_back(cell.labelKey());
  for (auto quality : {RemoteViewQuality::dataSaver, RemoteViewQuality::balanced, RemoteViewQuality::best}) {
    keys.push_back(label(quality));
    keys.push_back(detail(quality));
  }
  for (auto scaling : {RemoteScreenScaling::fit, RemoteScreenScaling::original}) keys.push_back(label(scaling));
  ScreenEnvironment lidless;
  lidless.lid = ScreenEnvironment::Lid::notPresent;
  for (auto mode : {ScreenHandoffMode::off, ScreenHandoffMode::on, ScreenHandoffMode::whenAway,
                    ScreenHandoffMode::whenLidClosed, ScreenHandoffMode::whenAwayOrLidClosed}) {
    keys.push_back(label(mode, std::nullopt));
    keys.push_back(label(mode, lidless));
  }
  using Lid = ScreenEnvironment::Lid;
  for (const auto lid : {Lid::open, Lid::closed, Lid::notPresent, Lid::unknown}) {
    for (const std::optional<bool> online : {std::optional<bool>(), std::optional<bool>(true), std::optional(false)}) {
      ScreenEnvironment environment;
      environment.lid = lid;
      environment.hasOnlineDisplay = online;
      keys.push_back(environment.status());
      environment.version = 0;
      keys.push_back(environment.status());
    }
  }
  const std::string systemLanguage = nativeName(InterfaceLanguage::system, AppLocalization(kTables, {"en"}));
  keys.push_back(systemLanguage);
  for (const auto key : keys) EXPECT_TRUE(TextKey::find(key)) << "not in the catalogue: " << jsonText(key);
}

// Texts reach the windows only through the catalogue's lookups: no Qt
// translation call, and no Qt text setter handed words of its own.
TEST(LanguageTables, NoWindowTextBypassesTheCatalogue) {
  // A setter of a widget's, action's or dialog's text given a literal
  // (directly, or through QStringLiteral or QString::fromUtf8/fromLatin1).
  const std::regex literalText(
      "\\b(setText|setToolTip|setWindowTitle|setAccessibleName|setAccessibleDescription|setPlaceholderText|"
      "setTitle|addItem|addAction|addMenu|setStatusTip|setWhatsThis|setItemText|setTabText|setInformativeText|"
      "setDetailedText|showMessage)\\(\\s*(QStringLiteral\\(|QString::from(Utf8|Latin1)\\(|QLatin1String\\(|"
      "QString\\()?\"([^\"]*)\"");
  const std::regex translation("\\b(QObject::|QCoreApplication::)?tr\\(\\s*\"");
  std::vector<std::string> found;
  for (const char* folder : {"app/qt", "viewer"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSources / folder)) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      const std::string source = readWhole(entry.path());
      std::istringstream lines(source);
      std::string line;
      for (int number = 1; std::getline(lines, line); ++number) {
        std::smatch match;
        // Words, not symbols: letters once the "\\u" escapes are left out.
        const bool words = std::regex_search(line, match, literalText) &&
                           std::regex_search(std::regex_replace(match[4].str(), std::regex("\\\\u[0-9A-Fa-f]{4}"), ""),
                                             std::regex("[A-Za-z]"));
        if (words || std::regex_search(line, translation))
          found.push_back(entry.path().lexically_relative(kSources).string() + ":" + std::to_string(number) + ": " +
                          line);
      }
    }
  }
  std::ostringstream report;
  for (const auto& line : found) report << line << '\n';
  EXPECT_TRUE(found.empty()) << "texts that bypass the catalogue (hand them to uiText/catalogueText):\n"
                             << report.str();
}

}  // namespace
}  // namespace quandrel
