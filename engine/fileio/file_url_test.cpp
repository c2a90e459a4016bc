#include "engine/fileio/file_url.h"

#include <gtest/gtest.h>

#include "engine/fileio/name_key.h"

namespace quandrel::fileio {
namespace {

using Pieces = std::vector<std::string>;

TEST(FileUrl, GivesTheDecodedPathPiecesOfLocalFileUrlsOnly) {
  struct Case {
    std::string url;
    std::optional<Pieces> pieces;
  };
  const Case cases[] = {
      {"file:///home/ann/a%20b.txt", Pieces{"home", "ann", "a b.txt"}},
      {"file://localhost/tmp/x", Pieces{"tmp", "x"}},
      {"FILE://LocalHost/tmp/x", Pieces{"tmp", "x"}},
      {"file:///", Pieces{}},
      {"file:////a//b/", Pieces{"a", "b"}},
      {"file:///a/./../b", Pieces{"a", ".", "..", "b"}},  // kept for the caller to refuse
      {"file:///%C3%A9t%c3%a9", Pieces{"\xC3\xA9t\xC3\xA9"}},
      {"file://server/share/x", std::nullopt},
      {"file:relative", std::nullopt},
      {"file://", std::nullopt},
      {"http:///tmp/x", std::nullopt},
      {"/tmp/x", std::nullopt},
      {"file:///tmp/x?query", std::nullopt},
      {"file:///tmp/x#part", std::nullopt},
      {"file:///tmp/a%2Fb", std::nullopt},  // an escaped "/" would join two names
      {"file:///tmp/a%00b", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fileUrlComponents(c.url), c.pieces) << c.url;
}

TEST(FileUrl, PathsBecomeUrlsThatGiveTheirPiecesBack) {
  struct Case {
    std::string path;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"/home/ann/a b.txt", "file:///home/ann/a%20b.txt"},
      {"/", "file:///"},
      {"/tmp/50%:#?x", "file:///tmp/50%25%3A%23%3Fx"},
      {"/tmp/\xC3\xA9t\xC3\xA9", "file:///tmp/%C3%A9t%C3%A9"},
      {"relative/x", std::nullopt},
      {"", std::nullopt},
      {std::string("/tmp/a\0b", 8), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto url = fileUrlOfPath(c.path);
    EXPECT_EQ(url, c.url);
    if (!url) continue;
    Pieces expected;
    for (std::size_t start = 1; start < c.path.size();) {
      const std::size_t end = std::min(c.path.find('/', start), c.path.size());
      expected.push_back(c.path.substr(start, end - start));
      start = end + 1;
    }
    EXPECT_EQ(fileUrlComponents(*url), expected);
  }
}

TEST(NameKey, NamesDifferingOnlyInCaseOrCompositionAreTheSame) {
  EXPECT_TRUE(sameName("Report.TXT", "report.txt"));
  EXPECT_TRUE(sameName("Stra\xC3\x9F" "e", "STRASSE"));
  EXPECT_TRUE(sameName("caf\xC3\xA9", "CAFE\xCC\x81"));  // composed and decomposed é
  EXPECT_FALSE(sameName("a", "b"));
  EXPECT_FALSE(sameName("\xFF", "\xFF"));  // ill-formed names match nothing
  EXPECT_EQ(nameKey("\xFF"), std::nullopt);
}

}  // namespace
}  // namespace quandrel::fileio
