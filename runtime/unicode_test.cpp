#include "runtime/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quandrel {
namespace {

using namespace std::string_literals;

TEST(Unicode, Utf8ValidityFollowsTheStrictDefinition) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\0inner nul"s, true},
      {"\xC3\xA9", true},                // é
      {"\xEF\xBF\xBF", true},            // U+FFFF
      {"\xF0\x9F\x98\x80", true},        // U+1F600
      {"\xF4\x8F\xBF\xBF", true},        // U+10FFFF, the last code point
      {"\xC3", false},                   // truncated two-byte form
      {"a\xE2\x82", false},              // truncated three-byte form at the end
      {"\x80", false},                   // lone continuation byte
      {"\xC0\xAF", false},               // overlong "/"
      {"\xC1\xBF", false},               // overlong two-byte form
      {"\xE0\x80\xAF", false},           // overlong three-byte form
      {"\xF0\x80\x80\xAF", false},       // overlong four-byte form
      {"\xED\xA0\x80", false},           // U+D800, a surrogate
      {"\xED\xBF\xBF", false},           // U+DFFF
      {"\xF4\x90\x80\x80", false},       // U+110000
      {"\xF5\x80\x80\x80", false},       // lead byte beyond the range
      {"\xFF", false},
      {"\xC3\xA9\xC3(", false},          // bad continuation after a good character
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(Unicode, NfcComposesCanonicallyEquivalentForms) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");              // e + U+0301 -> é
  EXPECT_EQ(nfc("\xC3\xA9"), "\xC3\xA9");               // already composed
  EXPECT_EQ(nfc("\xE2\x84\xAB"), "\xC3\x85");           // U+212B ANGSTROM SIGN -> Å (singleton)
  EXPECT_EQ(nfc("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80");  // Hangul jamo -> U+AC00
  // Combining marks are put into canonical order before composing.
  EXPECT_EQ(nfc("a\xCC\xA3\xCC\x87"), nfc("a\xCC\x87\xCC\xA3"));
  EXPECT_EQ(nfc("Docs/ASCII"), "Docs/ASCII");
  EXPECT_EQ(nfc(""), "");
  // Compatibility forms are not canonical: the "ﬁ" ligature stays.
  EXPECT_EQ(nfc("\xEF\xAC\x81"), "\xEF\xAC\x81");
  EXPECT_EQ(nfc("e\xCC"), std::nullopt);
  EXPECT_EQ(nfc("\xED\xA0\x80"), std::nullopt);
}

TEST(Unicode, CaseFoldIsFullAndLocaleIndependent) {
  EXPECT_EQ(caseFold("Docs"), "docs");
  EXPECT_EQ(caseFold("Stra\xC3\x9F" "e"), "strasse");          // ß folds to ss
  EXPECT_EQ(caseFold("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x83");  // ΣΑΣ -> σασ
  EXPECT_EQ(caseFold("\xCF\x82"), "\xCF\x83");                 // final sigma folds to σ
  EXPECT_EQ(caseFold("\xE2\x84\xAA"), "k");                    // KELVIN SIGN
  EXPECT_EQ(caseFold("I"), "i");                               // no Turkic dotless i
  EXPECT_EQ(caseFold("\xC4\xB0"), "i\xCC\x87");                // İ -> i + U+0307
  EXPECT_EQ(caseFold("\xFF"), std::nullopt);
  // Folding alone does not join canonically equivalent forms; composition first does.
  EXPECT_NE(caseFold("\xC3\x89"), caseFold("E\xCC\x81"));
  EXPECT_EQ(caseFold(*nfc("\xC3\x89")), caseFold(*nfc("e\xCC\x81")));
}

TEST(Unicode, GraphemeCountCountsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"e\xCC\x81", 1},                                          // e + combining acute
      {"\r\n", 1},
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},                   // a regional-indicator flag
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // ZWJ family
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},                   // emoji + skin tone
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", 1},               // one Hangul syllable in jamo
      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},
      {"a\xFF" "b", 3},                                          // ill-formed byte counts once
  };
  for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << ::testing::PrintToString(c.text);
}

TEST(Unicode, GraphemeCountIsUsableFromSeveralThreads) {
  std::size_t counts[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = std::thread([&counts, i] {
      for (int n = 0; n < 200; ++n) counts[i] += graphemeCount("e\xCC\x81x");
    });
  for (auto& t : threads) t.join();
  for (auto c : counts) EXPECT_EQ(c, 400u);
}

TEST(Unicode, ControlCharactersAreCategoriesCcAndCf) {
  struct Case {
    std::string text;
    bool contains;
  };
  const Case cases[] = {
      {"", false},
      {"notes.txt", false},
      {"caf\xC3\xA9 e\xCC\x81 \xF0\x9F\x98\x80", false},  // letters, a combining mark, an emoji
      {"\xC2\xA0", false},                                 // no-break space is Zs
      {"a\tb", true},
      {"a\0b"s, true},
      {"\x7F", true},
      {"\x1B[0m", true},
      {"\xC2\x85", true},                                  // U+0085, a C1 control
      {"zero\xE2\x80\x8Bwidth", true},                     // U+200B
      {"\xE2\x80\xAE" "txt.exe", true},                    // U+202E right-to-left override
      {"\xC2\xAD", true},                                  // soft hyphen
      {"\xEF\xBB\xBF", true},                              // U+FEFF
      {"\xF3\xA0\x80\x81", true},                          // U+E0001 language tag
      {"\xFF\xFE", false},                                 // ill-formed bytes are not code points
  };
  for (const auto& c : cases)
    EXPECT_EQ(containsControlCharacter(c.text), c.contains) << ::testing::PrintToString(c.text);
}

TEST(Unicode, ControlCharactersAreReplacedOneByOne) {
  EXPECT_EQ(replaceControlCharacters("a\tb", " "), "a b");
  EXPECT_EQ(replaceControlCharacters("a\r\nb", " "), "a  b");
  EXPECT_EQ(replaceControlCharacters("zero\xE2\x80\x8Bwidth", "_"), "zero_width");
  EXPECT_EQ(replaceControlCharacters("caf\xC3\xA9 \xFF", " "), "caf\xC3\xA9 \xFF");  // ill-formed bytes kept
}

TEST(Unicode, TrimWhitespaceRemovesSeparatorsAndLineBreaksAtTheEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"  name  ", "name"},
      {"\n\r name\x0B\x0C", "name"},
      {"\xC2\xA0\xE2\x80\x83name\xE3\x80\x80", "name"},  // no-break space, em space, ideographic space
      {"\xC2\x85name\xE2\x80\xA8", "name"},                   // U+0085, line separator U+2028
      {"two  words", "two  words"},
      {" \n \xC2\xA0 ", ""},
      {"\tname", "\tname"},  // a tab is not among the trimmed characters
  };
  for (const auto& c : cases) EXPECT_EQ(trimWhitespace(c.text), c.trimmed) << ::testing::PrintToString(c.text);
}

TEST(Unicode, GraphemePrefixCutsBetweenUserPerceivedCharacters) {
  const std::string accented = "e\xCC\x81";  // e + combining acute: one character, three bytes
  EXPECT_EQ(graphemePrefix(accented + accented + "x", 2), accented + accented);
  EXPECT_EQ(graphemePrefix("abc", 5), "abc");
  EXPECT_EQ(graphemePrefix("abc", 0), "");
  EXPECT_EQ(graphemePrefix(std::string(70, 'n'), 64), std::string(64, 'n'));
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // two regional indicators, one flag
  EXPECT_EQ(graphemePrefix(flag + flag, 1), flag);
}

TEST(Unicode, WellFormedUtf8ReplacesEachIllFormedByte) {
  EXPECT_EQ(wellFormedUtf8("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(wellFormedUtf8("a\xFF"
                           "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(wellFormedUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // a cut sequence
  EXPECT_EQ(wellFormedUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_TRUE(isValidUtf8(wellFormedUtf8("\xC0\xAF\x80")));
}

TEST(Unicode, GraphemePrefixWithinBytesNeverSplitsACluster) {
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
  std::string many;
  for (int i = 0; i < 300; ++i) many += family;
  const std::string cut = graphemePrefix(many, 256, 1024);
  EXPECT_EQ(cut.size(), 1008u);  // 56 whole families
  EXPECT_EQ(graphemeCount(cut), 56u);
  EXPECT_EQ(graphemePrefix(std::string(300, 'a'), 256, 1024), std::string(256, 'a'));
  EXPECT_EQ(graphemePrefix(family, 5, 17), "");
  EXPECT_EQ(graphemePrefix("abc", 5, 2), "ab");
}

TEST(Unicode, ScalarPrefixCountsCodePointsNotBytesOrClusters) {
  const std::string accented = "e\xCC\x81";  // e + combining acute: two scalars, one cluster
  const struct {
    std::string text;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {accented + "x", 1, "e"},
      {accented + "x", 2, accented},
      {"\xF0\x9F\x98\x80z", 1, "\xF0\x9F\x98\x80"},  // a four-byte scalar is one
      {"\xFF" "ab", 2, "\xFF" "a"},  // an ill-formed byte counts once
  };
  for (const auto& c : cases) EXPECT_EQ(scalarPrefix(c.text, c.count), c.expected) << c.text;
}

}  // namespace
}  // namespace quandrel
