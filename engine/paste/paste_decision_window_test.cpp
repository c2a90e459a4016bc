#include "engine/paste/paste_decision_window.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

using Taken = PasteDecisionWindow::Taken;
using Decision = PasteEntryDecision;

TransferEntry item(std::vector<std::string> path, TransferEntry::Kind kind = TransferEntry::Kind::file) {
  return TransferEntry{Uuid::random(), std::move(path), kind, 0, {}, {}, {}};
}

TEST(PasteDecisionWindowTest, EntriesAndTheirContentRunAheadWithinTheWindow) {
  PasteDecisionWindow window;
  std::vector<TransferEntry> announced;
  for (std::size_t i = 0; i < PasteDecisionWindow::kEntries; ++i) {
    ASSERT_TRUE(window.roomForEntry()) << i;
    announced.push_back(item({"f" + std::to_string(i)}));
    window.announced(announced.back(), 1.0);
  }
  EXPECT_FALSE(window.roomForEntry()) << "the window's entries are out";
  EXPECT_EQ(window.decide(announced[1].id, Decision::copy), Taken::ignored) << "not the oldest";
  EXPECT_EQ(window.decide(announced[0].id, Decision::copy), Taken::decided);
  EXPECT_TRUE(window.roomForEntry());

  // Content of the last entry counts while it is undecided.
  window.sent(PasteDecisionWindow::kBytes - 1);
  EXPECT_TRUE(window.roomForContent());
  window.sent(1);
  EXPECT_FALSE(window.roomForContent());
  EXPECT_FALSE(window.roomForEntry());
  for (std::size_t i = 1; i < announced.size(); ++i)
    EXPECT_EQ(window.decide(announced[i].id, Decision::copy), Taken::decided);
  EXPECT_TRUE(window.allDecided());
  EXPECT_TRUE(window.roomForContent()) << "a decided file's content runs free";
  window.sent(PasteDecisionWindow::kBytes * 4);
  EXPECT_TRUE(window.roomForEntry());
}

TEST(PasteDecisionWindowTest, AWaitStopsEverythingAndLiftsTheTimeLimitUntilTheDecision) {
  PasteDecisionWindow window;
  const auto first = item({"a"});
  const auto second = item({"b"});
  window.announced(first, 10.0);
  window.announced(second, 12.0);
  EXPECT_EQ(window.deadline(30), 40.0) << "the oldest entry's time";
  EXPECT_EQ(window.decide(second.id, Decision::wait), Taken::ignored);
  EXPECT_EQ(window.decide(first.id, Decision::wait), Taken::waitNoted);
  EXPECT_FALSE(window.roomForEntry());
  EXPECT_FALSE(window.roomForContent());
  EXPECT_EQ(window.deadline(30), std::nullopt);
  EXPECT_EQ(window.decide(first.id, Decision::copy), Taken::waitNoted) << "the answer after a wait is noted";
  EXPECT_TRUE(window.roomForEntry());
  EXPECT_EQ(window.deadline(30), 42.0);
  EXPECT_EQ(window.decide(second.id, Decision::skip), Taken::decided);
  EXPECT_EQ(window.deadline(30), std::nullopt) << "nothing undecided";
  const auto taken = window.taken();
  EXPECT_EQ(window.decide(second.id, Decision::copy), Taken::ignored);
  EXPECT_EQ(window.taken(), taken);
}

TEST(PasteDecisionWindowTest, ASkipSparesWhatIsInsideAFolderAndTheRestOfAFile) {
  PasteDecisionWindow window;
  const auto folder = item({"box"}, TransferEntry::Kind::directory);
  const auto file = item({"box", "big.bin"});
  window.announced(folder, 0);
  window.announced(file, 0);
  window.sent(100);
  window.decide(folder.id, Decision::skip);
  EXPECT_TRUE(window.inSkippedFolder({"box", "later.txt"}));
  EXPECT_TRUE(window.inSkippedFolder({"box", "sub", "deep.txt"}));
  EXPECT_FALSE(window.inSkippedFolder({"box"}));
  EXPECT_FALSE(window.inSkippedFolder({"boxes", "x"}));
  EXPECT_FALSE(window.skippedFile(file.id));
  window.decide(file.id, Decision::skip);
  EXPECT_TRUE(window.skippedFile(file.id));
  EXPECT_TRUE(window.allDecided());
}

}  // namespace
}  // namespace quandrel
