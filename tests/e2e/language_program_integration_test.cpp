// An installed program switched to German the way a person does it: on a,
// Settings, then the App language list, then "Deutsch", with the mouse.
// At once a's workspace page and its inspector of the paired computer b read
// German (as assistive technology reads the window), nothing of what was
// English before is left, and the choice is kept in a's settings file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_localization.h"
#include "runtime/state_directory.h"
#include "runtime/user_defaults.h"
#include "tests/e2e/paired_programs.h"

namespace quandrel {
namespace {

using testing::AvahiNetwork;
using testing::Identity;
using testing::kButtonPresser;
using testing::kProgramPatience;
using testing::kWindowReader;
using testing::ProgramSide;
using testing::readTextFile;
using testing::waitUntil;

// The chooser of a drop-down list's entry, with the mouse.
constexpr std::string_view kItemChooser = QUANDREL_E2E_ITEM_CHOOSER;

// The sidebar's buttons and the language's entry, as the window names them.
constexpr const char* kSettings = "Settings";
constexpr const char* kGerman = "Deutsch";
constexpr const char* kGermanWorkspace = "Arbeitsbereich";

// A sample of what the workspace page and b's inspector show: in English
// before the switch, in German after it.
struct Sample {
  const char* english;
  const char* german;
};
constexpr Sample kSamples[] = {
    {"Your workspace", "Ihr Arbeitsbereich"},    {"Start Pairing", "Kopplung starten"},
    {"Incoming access", "Eingehender Zugriff"},  {"Pointer & keyboard", "Zeiger und Tastatur"},
    {"Send Keyboard", "Tastatur senden"},        {"Switch by moving the cursor", "Durch Bewegen des Zeigers wechseln"},
    {"Remote screen", "Entfernter Bildschirm"},  {"Clipboard & files", "Zwischenablage und Dateien"},
    {"Send clipboard", "Zwischenablage senden"}, {"Forget", "Vergessen"},
};

class LanguageProgramIntegrationTest : public testing::PairedProgramsTest {
protected:
  std::string shown() const { return a_->showingText(std::filesystem::path(kWindowReader)); }

  // The elements of what a shows that carry exactly `name`.
  bool shows(const std::string& text, const std::string& name) const {
    return text.find(": " + name + "\n") != std::string::npos;
  }

  // The samples a does not show in the language `german` picks.
  std::vector<std::string> missing(bool german) const {
    const std::string text = shown();
    std::vector<std::string> absent;
    for (const auto& sample : kSamples) {
      const char* words = german ? sample.german : sample.english;
      if (!shows(text, words)) absent.emplace_back(words);
    }
    return absent;
  }

  // The interface language a's settings file keeps, if any.
  std::string storedLanguage() const {
    const std::filesystem::path home = a_->stateFolder().parent_path().parent_path().parent_path();
    const auto file = home / ".config" / kBundleIdentifier / UserDefaults::kFileName;
    const auto defaults = nlohmann::json::parse(readTextFile(file), nullptr, false);
    const auto key = std::string(kInterfaceLanguagePreferenceKey);
    if (!defaults.is_object() || !defaults.contains(key) || !defaults[key].is_string()) return {};
    return defaults[key].get<std::string>();
  }

  static std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) line += "\"" + word + "\" ";
    return line;
  }
};

TEST_F(LanguageProgramIntegrationTest, AppLanguageGermanTurnsTheWorkspaceAndTheInspectorGerman) {
  Identity ida, idb;
  ASSERT_NO_FATAL_FAILURE(startPaired(ida, idb));
  ASSERT_TRUE(selectComputer(*a_, AvahiNetwork::kPeerHostName)) << "b's inspector did not open\n" << shown();
  ASSERT_TRUE(waitUntil([&] { return missing(false).empty(); }, kProgramPatience))
      << "before the switch a does not show " << joined(missing(false)) << "\n"
      << shown();

  // Settings, App language, Deutsch.
  ASSERT_TRUE(
      waitUntil([&] { return a_->pressButton(std::filesystem::path(kButtonPresser), kSettings); }, kProgramPatience))
      << shown();
  ASSERT_TRUE(waitUntil(
      [&] {
        return a_->runInSession({"timeout", "20", "/usr/bin/python3", std::string(kItemChooser),
                                 ProgramSide::kWindowTitle, kGerman})
                   .find("chosen") != std::string::npos;
      },
      kProgramPatience))
      << "Deutsch could not be chosen\n"
      << shown();
  a_->screenshot("settings-german");
  EXPECT_EQ(storedLanguage(), "de");

  // Back on the workspace page, b still chosen: everything reads German.
  ASSERT_TRUE(waitUntil([&] { return a_->pressButton(std::filesystem::path(kButtonPresser), kGermanWorkspace); },
                        kProgramPatience))
      << "the sidebar does not read German\n"
      << shown();
  EXPECT_TRUE(waitUntil([&] { return missing(true).empty(); }, kProgramPatience))
      << "after the switch a does not show " << joined(missing(true)) << "\n"
      << shown();
  const std::string german = shown();
  for (const auto& sample : kSamples)
    EXPECT_FALSE(shows(german, sample.english)) << "still English: " << sample.english;
  a_->screenshot("workspace-german");
}

}  // namespace
}  // namespace quandrel
