#include "engine/paste/partial_file_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/fileio/temp_tree_test_support.h"

namespace quandrel {
namespace {

using testing::TempTree;

class PartialFileRecordTest : public ::testing::Test {
protected:
  std::filesystem::path records() const { return tree.path("state/Pasting"); }
  std::string recordOf(const Uuid& pull) const {
    return "state/Pasting/" + pull.toString() + std::string(PartialFileRecord::kRecordSuffix);
  }
  std::string partial(const Uuid& pull, int n) const {
    return std::string(PartialFileRecord::kPartialPrefix) + pull.toString() + "-" + std::to_string(n);
  }

  TempTree tree;
};

TEST_F(PartialFileRecordTest, NotesEachFolderOnceAndGoesWhenThePullEnds) {
  tree.folder("dest");
  PartialFileRecord record(records());
  const std::string first = record.nextName();
  EXPECT_EQ(first, partial(record.pull(), 1));
  EXPECT_EQ(record.nextName(), partial(record.pull(), 2));
  EXPECT_FALSE(tree.exists(recordOf(record.pull()))) << "nothing is written before a folder is noted";

  ASSERT_TRUE(record.note(tree.components("dest")));
  ASSERT_TRUE(record.note(tree.components("dest/sub é")));
  ASSERT_TRUE(record.note(tree.components("dest")));
  EXPECT_EQ(tree.mode("state/Pasting"), 0700u);
  EXPECT_EQ(tree.mode(recordOf(record.pull())), 0600u);
  EXPECT_EQ(tree.read(recordOf(record.pull())), tree.url("dest") + "\n" + tree.url("dest/sub é") + "\n");

  record.close();
  EXPECT_FALSE(tree.exists(recordOf(record.pull())));
  record.close();

  // Without a record folder nothing is written, and noting always succeeds.
  PartialFileRecord none({});
  EXPECT_TRUE(none.note(tree.components("dest")));
}

TEST_F(PartialFileRecordTest, NoteFailsWhenTheRecordCannotBeWritten) {
  tree.file("state", "a file where the folder should be");
  PartialFileRecord record(tree.path("state/Pasting"));
  EXPECT_FALSE(record.note(tree.components("dest")));
}

// At start: only the regular files carrying a dead pull's own prefix, in the
// folders its record names, go; everything else stays.
TEST_F(PartialFileRecordTest, LeftoversOfDeadPullsAreRemovedAndNothingElse) {
  tree.folder("dest/sub");
  tree.folder("elsewhere");
  const Uuid other = Uuid::random();  // a pull without a record
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  tree.file(recordOf(first),
            tree.url("dest") + "\n" + tree.url("dest/sub") + "\n" + tree.url("gone") + "\n" + "not a url\n" +
                tree.url("elsewhere"),  // torn: no line feed
            0600);
  tree.file(recordOf(second), tree.url("dest") + "\n", 0600);
  for (const auto& name : {"dest/" + partial(first, 1), "dest/sub/" + partial(first, 2), "dest/" + partial(second, 7)})
    tree.file(name, "half", 0600);
  // What must stay: the person's items, another pull's partial file, a
  // folder and a link of the pull's own pattern, a file in an unrecorded
  // folder, and what the link points at.
  tree.file("dest/report.txt", "kept");
  tree.file("dest/" + partial(other, 1), "kept");
  tree.folder("dest/" + partial(first, 3));
  tree.file("elsewhere/target", "kept");
  tree.link("dest/" + partial(first, 4), tree.path("elsewhere/target").string());
  tree.file("elsewhere/" + partial(first, 5), "kept");
  tree.file("state/Pasting/notes.txt", "kept");

  EXPECT_EQ(PartialFileRecord::removeLeftovers(records()), 3u);

  std::vector<std::string> kept{partial(first, 3), partial(first, 4), partial(other, 1), "report.txt", "sub"};
  std::ranges::sort(kept);
  EXPECT_EQ(tree.list("dest"), kept);
  EXPECT_TRUE(tree.list("dest/sub").empty());
  EXPECT_EQ(tree.list("elsewhere"), (std::vector<std::string>{partial(first, 5), "target"}));
  EXPECT_EQ(tree.read("elsewhere/target"), "kept");
  EXPECT_EQ(tree.list("state/Pasting"), std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(PartialFileRecord::removeLeftovers(records()), 0u);
}

// A recorded folder reached through a link now is not entered: the link
// could lead anywhere.
TEST_F(PartialFileRecordTest, RecordedFolderBehindALinkIsNotEntered) {
  tree.folder("real");
  const Uuid pull = Uuid::random();
  tree.file(recordOf(pull), tree.url("hop") + "\n", 0600);
  const std::string victim = "real/" + partial(pull, 1);
  tree.file(victim, "behind the link");
  tree.link("hop", "real");
  EXPECT_EQ(PartialFileRecord::removeLeftovers(records()), 0u);
  EXPECT_TRUE(tree.exists(victim));
  EXPECT_FALSE(tree.exists(recordOf(pull)));
  // No record folder at all: nothing to do.
  EXPECT_EQ(PartialFileRecord::removeLeftovers(tree.path("missing")), 0u);
}

}  // namespace
}  // namespace quandrel
