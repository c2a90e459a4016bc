// Every text a person reads names this desktop's things: the program's user
// texts (the string literals of app/, which hold the catalogue and the
// windows' words, read from the sources as the compiler sees them) and both
// sides of every language table say "computer", "file manager", Ctrl, Alt
// and Super, and "the desktop's settings", never another system's names.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/qt/texts/text_sources_test_support.h"
#include "runtime/json.h"

namespace quandrel {
namespace {

namespace fs = std::filesystem;

// Words and key symbols of another desktop system.
const std::regex& foreignWords() {
  static const std::regex words(
      "\\bMacs?\\b|macOS|Finder|System Settings|System Preferences|\xE2\x8C\x98|\xE2\x8C\xA5|\xE2\x8C\x83");
  return words;
}

TEST(PlatformWordsTest, TheProgramsUserTextsNameThisDesktopsThings) {
  std::vector<std::string> found;
  std::size_t read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUANDREL_SOURCE_ROOT) / "app")) {
    if (!entry.is_regular_file() || !isSource(entry.path())) continue;
    for (const auto& literal : stringLiterals(readWhole(entry.path()))) {
      ++read;
      if (std::regex_search(literal, foreignWords())) found.push_back(entry.path().string() + ": " + literal);
    }
  }
  EXPECT_GT(read, 1000u) << "the program's texts were not found";
  EXPECT_TRUE(found.empty()) << found.size() << " texts, the first: " << found.front();
}

TEST(PlatformWordsTest, TheLanguageTablesNameThisDesktopsThings) {
  std::size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(QUANDREL_LANGUAGE_SOURCES)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    for (const auto& [key, value] : languageTableTexts(entry.path())) {
      ++entries;
      EXPECT_FALSE(std::regex_search(key, foreignWords())) << entry.path() << ": " << key;
      EXPECT_FALSE(std::regex_search(value, foreignWords())) << entry.path() << ": " << value;
    }
  }
  EXPECT_GT(entries, 100u) << "the language tables were not found";
}

// The reader itself: the words are found however the source writes them.
TEST(PlatformWordsTest, TheWordsAreFoundWhereverTheSourceSplitsOrEscapesThem) {
  const std::string source =
      "// \"Mac\" in a comment\n"
      "constexpr auto a = \"Paste with \\u2318V\";\n"
      "constexpr auto b = \"Open System \"\n    \"Settings\";\n"
      "char c = '\"'; auto d = \"This computer\";\n";
  const auto literals = stringLiterals(source);
  ASSERT_EQ(literals, (std::vector<std::string>{"Paste with \xE2\x8C\x98V", "Open System Settings", "This computer"}));
  EXPECT_TRUE(std::regex_search(literals[0], foreignWords()));
  EXPECT_TRUE(std::regex_search(literals[1], foreignWords()));
  EXPECT_FALSE(std::regex_search(literals[2], foreignWords()));
}

}  // namespace
}  // namespace quandrel
