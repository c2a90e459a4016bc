#include "engine/fileio/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/fileio/directory_listing.h"
#include "engine/fileio/system_error_mapping.h"
#include "engine/fileio/temp_tree_test_support.h"

namespace quandrel::fileio {
namespace {

using namespace std::string_literals;
using testing::TempTree;

class DirectoryWalk : public ::testing::Test {
protected:
  void SetUp() override {
    tree.folder("a/b/c");
    tree.file("a/file", "x");
    tree.folder("outside/c");
    tree.link("a/link", "../outside");
    tree.link("a/b/last", "c");
    root = FileDescriptor(tree.openFolder());
  }
  TempTree tree;
  FileDescriptor root;
};

TEST_F(DirectoryWalk, OpensFoldersOnlyThroughPlainNamesWithoutLinks) {
  struct Case {
    std::vector<std::string> path;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {{"a", "b", "c"}, 0},
      {{}, 0},
      {{"a", "link", "c"}, ELOOP},    // a link in the middle
      {{"a", "b", "last"}, ELOOP},    // a link as the last component
      {{"a", "file", "c"}, ENOTDIR},  // a file on the way
      {{"a", "file"}, ENOTDIR},
      {{"a", "missing"}, ENOENT},
      {{"a", ".."}, EINVAL},
      {{"a", "."}, EINVAL},
      {{"a", ""}, EINVAL},
      {{"/a"}, EINVAL},  // absolute
      {{"a/b"}, EINVAL},
      {{"a\0b"s}, EINVAL},
      {{std::string(256, 'n')}, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    auto opened = openDirectoryPath(root.get(), c.path);
    std::string label = ::testing::PrintToString(c.path);
    if (c.error == 0) {
      ASSERT_TRUE(opened) << label << " errno " << opened.error();
      EXPECT_TRUE(statOf(opened->get())->isDirectory()) << label;
    } else {
      ASSERT_FALSE(opened) << label;
      EXPECT_EQ(opened.error(), c.error) << label;
    }
  }
}

TEST_F(DirectoryWalk, NameOfTheLongestAllowedLengthIsUsable) {
  const std::string name(255, 'n');
  ASSERT_TRUE(makeDirectoryAt(root.get(), name, 0700));
  EXPECT_TRUE(openDirectoryAt(root.get(), name));
}

TEST_F(DirectoryWalk, HeldFolderKeepsLeadingIntoTheOriginalAfterALinkIsSwappedIn) {
  auto held = openDirectoryPath(root.get(), std::vector<std::string>{"a", "b"});
  ASSERT_TRUE(held);
  // Another program moves the folder away and plants a link in its place.
  std::filesystem::rename(tree.path("a/b"), tree.path("a/moved"));
  tree.link("a/b", "../outside");

  EXPECT_EQ(openDirectoryPath(root.get(), std::vector<std::string>{"a", "b", "c"}).error(), ELOOP);
  ASSERT_TRUE(createFileAt(held->get(), "made", 0600));
  EXPECT_TRUE(tree.exists("a/moved/made"));
  EXPECT_FALSE(tree.exists("outside/made"));
}

TEST_F(DirectoryWalk, NewFilesNeverReplaceOrFollowExistingItems) {
  tree.link("a/dangling", "../outside/created-through-link");
  auto folder = openDirectoryAt(root.get(), "a");
  ASSERT_TRUE(folder);
  for (std::string name : {"file", "link", "dangling", "b"}) {
    auto created = createFileAt(folder->get(), name, 0600);
    ASSERT_FALSE(created) << name;
    EXPECT_EQ(created.error(), EEXIST) << name;
  }
  EXPECT_FALSE(tree.exists("outside/created-through-link"));
  EXPECT_EQ(tree.read("a/file"), "x");
  EXPECT_TRUE(createFileAt(folder->get(), "new", 0600));
}

TEST_F(DirectoryWalk, LinksAreCreatedAndReadAsTextNeverResolved) {
  auto folder = openDirectoryAt(root.get(), "a");
  ASSERT_TRUE(folder);
  const std::string longest(4095, 't');  // the longest a link text can be here (the kernel counts the NUL)
  const std::pair<std::string, std::string> links[] = {
      {"abs", "/etc/passwd"}, {"up", "../../.."}, {"dangling", "missing"}, {"longest", longest}};
  for (const auto& [name, target] : links) {
    ASSERT_TRUE(createLinkAt(folder->get(), name, target)) << name;
    EXPECT_EQ(readLinkAt(folder->get(), name).value(), target);
    EXPECT_TRUE(statAt(folder->get(), name)->isSymbolicLink());
  }
  EXPECT_EQ(createLinkAt(folder->get(), "e", "").error(), EINVAL);
  EXPECT_EQ(createLinkAt(folder->get(), "n", "a\0b"s).error(), EINVAL);
  EXPECT_EQ(createLinkAt(folder->get(), "big", std::string(4097, 't')).error(), ENAMETOOLONG);
  EXPECT_EQ(createLinkAt(folder->get(), "..", "x").error(), EINVAL);
  EXPECT_EQ(readLinkAt(folder->get(), "file").error(), EINVAL);
}

TEST_F(DirectoryWalk, ExchangeSwapsAnyTwoItemsAndMoveNeverReplaces) {
  tree.file("a/b/new", "new");
  auto folder = openDirectoryAt(root.get(), "a");
  auto inner = openDirectoryAt(folder->get(), "b");
  ASSERT_TRUE(exchangeAt(inner->get(), "new", folder->get(), "file"));
  EXPECT_EQ(tree.read("a/file"), "new");
  EXPECT_EQ(tree.read("a/b/new"), "x");
  ASSERT_TRUE(exchangeAt(folder->get(), "link", folder->get(), "file"));  // a link moves as a link
  EXPECT_EQ(tree.read("a/link"), "new");
  EXPECT_EQ(readLinkAt(folder->get(), "file").value(), "../outside");
  EXPECT_EQ(exchangeAt(folder->get(), "file", folder->get(), "missing").error(), ENOENT);

  EXPECT_EQ(moveAt(folder->get(), "link", folder->get(), "b").error(), EEXIST);
  ASSERT_TRUE(moveAt(folder->get(), "link", folder->get(), "renamed"));
  EXPECT_EQ(tree.read("a/renamed"), "new");
}

TEST_F(DirectoryWalk, MoveAcrossFileSystemsFailsWithCrossDevice) {
  TempTree elsewhere;  // on /dev/shm when possible
  FileDescriptor other(::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(other);
  if (statOf(other.get())->device == statOf(root.get())->device) GTEST_SKIP() << "/tmp shares the test folder's file system";
  auto moved = moveAt(root.get(), "a", other.get(), "quandrel-never-created");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), EXDEV);
  EXPECT_TRUE(tree.exists("a/file"));
}

TEST(PeerMode, KeepsOnlyPermissionBitsReducedByTheUmask) {
  struct Case {
    std::uint16_t permissions;
    mode_t umask;
    mode_t mode;
  };
  const Case cases[] = {
      {0755, 022, 0755}, {0777, 022, 0755}, {0666, 077, 0600}, {0xFFFF, 022, 0755}, {04755, 0, 0755}, {0, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(peerMode(c.permissions, c.umask), c.mode) << std::oct << c.permissions;
}

TEST(SystemErrorMapping, FullDiskAndExistingItemsHaveTheirOwnErrors) {
  struct Case {
    int error;
    FileTransferError mapped;
  };
  const Case cases[] = {{ENOSPC, FileTransferError::insufficientSpace}, {EDQUOT, FileTransferError::insufficientSpace},
                        {EEXIST, FileTransferError::destinationExists}, {EACCES, FileTransferError::unavailable},
                        {EFBIG, FileTransferError::unavailable},        {0, FileTransferError::unavailable}};
  for (const auto& c : cases) EXPECT_EQ(fileTransferErrorFor(c.error), c.mapped) << c.error;
}

TEST_F(DirectoryWalk, PeerPermissionsFollowTheProcessUmask) {
  mode_t previous = ::umask(027);
  EXPECT_EQ(currentUmask(), 027u);
  auto file = createFileAt(root.get(), "p", 0600);
  ASSERT_TRUE(file);
  EXPECT_TRUE(applyPeerPermissions(file->get(), 0777));
  ::umask(previous);
  EXPECT_EQ(tree.mode("p"), 0750u);
}

TEST_F(DirectoryWalk, CapacityIsReportedForTheFolderVolume) {
  auto bytes = availableBytes(root.get());
  ASSERT_TRUE(bytes);
  EXPECT_GT(*bytes, 0u);
  EXPECT_EQ(availableBytes(-1).error(), EBADF);
}

TEST_F(DirectoryWalk, ListingSkipsDotsAndStartsOverOnEveryListingOfOneDescriptor) {
  auto folder = openDirectoryAt(root.get(), "a");
  for (int round = 0; round < 2; ++round) {
    auto listing = DirectoryListing::open(folder->get());
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    while (auto name = listing->next().value()) names.push_back(*name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "file", "link"})) << "round " << round;
  }
  EXPECT_EQ(DirectoryListing::open(-1).error(), EBADF);
}

TEST_F(DirectoryWalk, LeavesNoDescriptorOpen) {
  const std::size_t before = TempTree::openDescriptorCount();
  {
    for (int i = 0; i < 20; ++i) {
      (void)openDirectoryPath(root.get(), std::vector<std::string>{"a", "b", "c"});
      (void)openDirectoryPath(root.get(), std::vector<std::string>{"a", "b", "last"});
      (void)openDirectoryPath(root.get(), std::vector<std::string>{"a", "link", "c"});
      (void)openForReadingAt(root.get(), "missing");
      auto listing = DirectoryListing::open(root.get());
      (void)listing->next();
    }
  }
  EXPECT_EQ(TempTree::openDescriptorCount(), before);
}

}  // namespace
}  // namespace quandrel::fileio
