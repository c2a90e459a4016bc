#include "engine/paste/paste_items_report.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using R = PasteItemMissing;
using T = FileTransferText;

TransferEntry entry(std::vector<std::string> path) {
  return TransferEntry{Uuid::random(), std::move(path), TransferEntry::Kind::file, 0, std::nullopt, std::nullopt, 0644};
}

// How a pull's copy ends, in copied items (the top-level items of the
// selection): a copy that lost any never reads as complete.
TEST(PasteItemsReportTest, TheCopyEndsCompleteOnlyWhenEveryItemArrived) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::optional<std::uint64_t> count;
    std::vector<PasteMissingItem> leftOut;
    std::vector<std::pair<std::vector<std::string>, bool>> admitted;
    T message;
    std::uint64_t copied, skipped, expected;
    std::vector<PasteMissingItem> missing;
    std::uint64_t unnamed = 0;
  };
  const Case cases[] = {
      {"one item", {"a"}, 1, {}, {{{"a"}, true}}, T::copyComplete, 1, 0, 1, {}},
      {"a folder counts once, whatever it holds",
       {"Folder", "b"},
       2,
       {},
       {{{"Folder"}, true}, {{"Folder", "x"}, true}, {{"Folder", "y"}, false}, {{"b"}, true}},
       T::copyComplete,
       2,
       0,
       2,
       {}},
      {"skipped because they existed",
       {"a", "b"},
       2,
       {},
       {{{"a"}, false}, {{"b"}, true}},
       T::copyCompleteWithSkipped,
       1,
       1,
       2,
       {}},
      {"left out by the copying machine",
       {"a"},
       1,
       {{"r.txt", R::notLocal}},
       {{{"a"}, true}},
       T::copyIncomplete,
       1,
       0,
       2,
       {{"r.txt", R::notLocal}}},
      {"offered but never sent", {"a", "b"}, 2, {}, {{{"a"}, true}}, T::copyIncomplete, 1, 0, 2, {{"b", R::notSent}}},
      {"beyond the names known, counted", {"a"}, 3, {}, {{{"a"}, true}}, T::copyIncomplete, 1, 0, 3, {}, 2},
      {"an offer without a count counts its names",
       {"a", "b"},
       std::nullopt,
       {},
       {{{"a"}, true}, {{"b"}, true}},
       T::copyComplete,
       2,
       0,
       2,
       {}},
      {"nothing arrived", {"a"}, 1, {}, {}, T::copyIncomplete, 0, 0, 1, {{"a", R::notSent}}},
  };
  for (const auto& c : cases) {
    PasteItemsReport report(c.names, c.count, c.leftOut, false);
    for (const auto& [path, placed] : c.admitted) report.admitted(entry(path), placed);
    FileTransferProgress ready;
    report.fillReady(ready);
    EXPECT_EQ(ready.message, c.message) << c.name;
    EXPECT_EQ(ready.copiedItems, c.copied) << c.name;
    EXPECT_EQ(ready.skippedItems, c.skipped) << c.name;
    EXPECT_EQ(ready.expectedItems, c.expected) << c.name;
    EXPECT_EQ(ready.missingItems, c.missing) << c.name;
    EXPECT_EQ(ready.unnamedMissingItems, c.unnamed) << c.name;
    EXPECT_FALSE(ready.cut) << c.name;
  }
  PasteItemsReport cut({"a"}, 1, {}, true);
  FileTransferProgress ready;
  cut.fillReady(ready);
  EXPECT_TRUE(ready.cut);
}

TEST(PasteItemsReportTest, TheConflictQuestionNamesTheFirstExistingItemsThenCountsTheRest) {
  FileTransferProgress conflict;
  fillExisting(conflict, {"a", "b"});
  EXPECT_EQ(conflict.existingItems, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(conflict.moreExistingItems, 0u);
  fillExisting(conflict, {"a", "b", "c", "d", "e"});
  EXPECT_EQ(conflict.existingItems, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(conflict.moreExistingItems, 2u);
}

}  // namespace
}  // namespace quandrel
