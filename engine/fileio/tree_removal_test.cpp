#include "engine/fileio/tree_removal.h"

#include <gtest/gtest.h>

#include "engine/fileio/directory_walk.h"
#include "engine/fileio/private_directory.h"
#include "engine/fileio/temp_tree_test_support.h"

namespace quandrel::fileio {
namespace {

using testing::TempTree;

TEST(TreeRemoval, RemovesAFinishedTreeWithReadOnlyFoldersButNothingLinksPointAt) {
  TempTree tree;
  tree.file("keep/precious", "p");
  tree.file("t/a/file", "x");
  tree.folder("t/a/sealed");
  tree.file("t/a/sealed/inner", "y");
  tree.link("t/a/sealed/up", "../../../keep");
  tree.link("t/absolute", tree.path("keep").string());
  tree.folder("t/empty", 0);
  ::chmod(tree.path("t/a/sealed").c_str(), 0555);
  ::chmod(tree.path("t/a").c_str(), 0500);
  ::chmod(tree.path("t").c_str(), 0555);
  FileDescriptor root(tree.openFolder());

  EXPECT_TRUE(removeTree(root.get(), "t"));
  EXPECT_FALSE(tree.exists("t"));
  EXPECT_EQ(tree.read("keep/precious"), "p");
}

TEST(TreeRemoval, RemovesLinksAndFilesNamedDirectly) {
  TempTree tree;
  tree.folder("target");
  tree.file("target/f", "x");
  tree.link("link", "target");
  tree.file("plain");
  FileDescriptor root(tree.openFolder());
  EXPECT_TRUE(removeTree(root.get(), "link"));
  EXPECT_TRUE(removeTree(root.get(), "plain"));
  EXPECT_EQ(tree.list(), (std::vector<std::string>{"target"}));
  EXPECT_TRUE(tree.exists("target/f"));
  EXPECT_FALSE(removeTree(root.get(), "missing"));
  EXPECT_FALSE(removeTree(root.get(), ".."));
}

TEST(TreeRemoval, RemovesNothingWhenTheNameNoLongerHoldsTheExpectedItem) {
  TempTree tree;
  tree.folder("old");
  tree.file("old/f", "x");
  FileDescriptor root(tree.openFolder());
  auto examined = statAt(root.get(), "old");
  ASSERT_TRUE(examined);
  // The item examined is replaced by another one of the same name.
  std::filesystem::rename(tree.path("old"), tree.path("moved"));
  tree.folder("old");
  tree.file("old/other", "o");

  EXPECT_FALSE(removeTree(root.get(), "old", *examined));
  EXPECT_TRUE(tree.exists("old/other"));
  EXPECT_TRUE(tree.exists("moved/f"));
}

TEST(TreeRemoval, StopsAtTheDepthLimitAndKeepsWhatLiesBelow) {
  TempTree tree;
  tree.file("d0/d1/d2/d3/deep", "x");
  tree.file("d0/shallow", "s");
  FileDescriptor root(tree.openFolder());
  EXPECT_FALSE(removeTree(root.get(), "d0", std::nullopt, 3));
  EXPECT_FALSE(tree.exists("d0/shallow"));
  EXPECT_TRUE(tree.exists("d0/d1/d2"));  // level 3 and below are not touched
  EXPECT_TRUE(tree.exists("d0/d1/d2/d3/deep"));
  EXPECT_TRUE(removeTree(root.get(), "d0"));
}

TEST(PrivateDirectory, IsOwnerOnlyWhateverTheUmaskAndFreshEachTime) {
  TempTree tree;
  FileDescriptor root(tree.openFolder());
  mode_t previous = ::umask(0777);
  auto first = makePrivateDirectory(root.get(), "snapshot-");
  ::umask(previous);
  auto second = makePrivateDirectory(root.get(), "snapshot-");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->name, second->name);
  for (const auto* made : {&*first, &*second}) {
    EXPECT_EQ(made->name.size(), std::string("snapshot-XXXXXX").size());
    EXPECT_EQ(made->name.rfind("snapshot-", 0), 0u);
    EXPECT_EQ(tree.mode(made->name), 0700u);
    EXPECT_TRUE(createFileAt(made->fd.get(), "inside", 0600));
  }
  EXPECT_TRUE(tree.exists(first->name + "/inside"));
}

TEST(PrivateDirectory, FailsWithTheReasonWhenTheParentRefuses) {
  EXPECT_EQ(makePrivateDirectory(-1, "transfer-").error(), EBADF);
  TempTree tree;
  tree.file("file");
  FileDescriptor file(::open(tree.path("file").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(makePrivateDirectory(file.get(), "transfer-").error(), ENOTDIR);
}

}  // namespace
}  // namespace quandrel::fileio
