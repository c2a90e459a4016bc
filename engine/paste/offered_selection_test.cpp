#include "engine/paste/offered_selection.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using R = PasteItemMissing;

// One unusable item never costs the others: each is offered or left out on
// its own, with why, and order is kept on both sides.
TEST(OfferedSelectionTest, EachItemIsOfferedOrLeftOutOnItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> locations;
    std::vector<std::string> offered;  // names
    std::vector<PasteMissingItem> leftOut;
  };
  const Case cases[] = {
      {"local files, escapes decoded",
       {"file:///home/u/caf%C3%A9.txt", "file://localhost/home/u/%E6%97%A5%E6%9C%AC", "FILE:///srv/100%25"},
       {"café.txt", "日本", "100%"},
       {}},
      {"another computer's file and other schemes",
       {"file://desk/home/u/a.txt", "file:///b.txt", "sftp://host/srv/r%20x.txt", "trash:///c", "not a url"},
       {"b.txt"},
       {{"a.txt", R::notLocal}, {"r x.txt", R::notLocal}, {"c", R::notLocal}, {"not a url", R::notLocal}}},
      {"names a paste cannot carry",
       {"file:///a/x%3Ay", "file:///a/new%0Aline", "file:///a/back%5Cslash", "file:///a/fine"},
       {"fine"},
       {{"x:y", R::unusableName}, {"new\nline", R::unusableName}, {"back\\slash", R::unusableName}}},
      {"the same name twice, after composition and case folding",
       {"file:///a/Report", "file:///b/report", "file:///c/Re%CC%81sume%CC%81", "file:///d/R%C3%A9sum%C3%A9"},
       {"Report", "Re\xCC\x81sume\xCC\x81"},
       {{"report", R::sameName}, {"R\xC3\xA9sum\xC3\xA9", R::sameName}}},
      {"a path without a name", {"file:///", "file:///a/.."}, {}, {{"file:///", R::notLocal}, {"..", R::unusableName}}},
      {"an escape that is no UTF-8 shows the location", {"sftp://h/%FF"}, {}, {{"sftp://h/%FF", R::notLocal}}},
  };
  for (const auto& c : cases) {
    const auto selection = OfferedSelection::of(c.locations);
    EXPECT_EQ(selection.names, c.offered) << c.name;
    EXPECT_EQ(selection.urls.size(), c.offered.size()) << c.name;
    EXPECT_EQ(selection.leftOut, c.leftOut) << c.name;
  }
}

}  // namespace
}  // namespace quandrel
