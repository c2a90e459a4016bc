#include "engine/settings/interface_language.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "engine/settings/test_folder.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// The language resources that ship with the program, beside this file.
fs::path shippedResources() { return fs::path(QUANDREL_LANGUAGE_SOURCES); }

TEST(InterfaceLanguage, NativeNamesAndTheTranslatedSystemEntry) {
  AppLocalization localization(shippedResources(), {"en"});
  EXPECT_EQ(nativeName(InterfaceLanguage::system, localization), "System language");
  localization.apply(InterfaceLanguage::de);
  EXPECT_EQ(nativeName(InterfaceLanguage::system, localization), "Systemsprache");
  EXPECT_EQ(nativeName(InterfaceLanguage::de, localization), "Deutsch");
  EXPECT_EQ(nativeName(InterfaceLanguage::fr, localization), "Fran\xC3\xA7" "ais");
  localization.apply(InterfaceLanguage::ru);
  EXPECT_EQ(nativeName(InterfaceLanguage::en, localization), "English");
  EXPECT_NE(nativeName(InterfaceLanguage::system, localization), "System language");
}

TEST(InterfaceLanguage, LaunchAppliesTheStoredChoiceWithoutWriting) {
  const TestFolder folder;
  UserDefaults defaults(folder.path() / "defaults.json");
  defaults.set(kInterfaceLanguagePreferenceKey, "fr");
  AppLocalization localization(shippedResources(), {"en"});
  configureInterfaceLanguageForLaunch(localization, defaults);
  EXPECT_EQ(localization.selection(), InterfaceLanguage::fr);
  EXPECT_EQ(localization.localized("Computer paired securely"),
            "Ordinateur associ\xC3\xA9 en toute s\xC3\xA9"
            "curit\xC3\xA9");

  configureInterfaceLanguageForLaunch(localization, defaults, InterfaceLanguage::system);
  EXPECT_EQ(localization.locale(), "en");
  EXPECT_EQ(defaults.string(kInterfaceLanguagePreferenceKey), "fr");  // launch never writes the choice
}

}  // namespace
}  // namespace quandrel
