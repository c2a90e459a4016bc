#include "engine/fileio/folder_opening.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "core/file_transfer_error.h"
#include "engine/fileio/directory_walk.h"
#include "engine/fileio/temp_tree_test_support.h"
#include "runtime/error.h"

namespace quandrel::fileio {
namespace {

using testing::TempTree;
using Path = std::vector<std::string>;

// The error a caller of the walk throws for a component, carrying its errno.
struct ComponentFailure {
  int error;
};

const FolderFailure kCarryErrno = [](int error) { throw ComponentFailure{error}; };

std::uint64_t inodeOf(const FileDescriptor& fd) { return statOf(fd.get())->inode; }

class FolderOpening : public ::testing::Test {
protected:
  void SetUp() override {
    tree.folder("private/var/data");
    tree.folder("private/tmp");
    tree.folder("tmp/real");
    tree.folder("home/ann");
    tree.file("home/file");
    tree.link("home/link", "ann");
    root = FileDescriptor(tree.openFolder());
  }
  FileDescriptor open(const Path& path, const FolderFailure& failure = {}) {
    return openFolderBelow(root.get(), path, failure, ::geteuid());
  }
  std::uint64_t inodeOfPath(const std::string& relative) {
    struct stat status {};
    ::lstat(tree.path(relative).c_str(), &status);
    return status.st_ino;
  }
  TempTree tree;
  FileDescriptor root;
};

TEST_F(FolderOpening, WalksPlainFoldersAndNoComponentsGivesTheRoot) {
  EXPECT_EQ(inodeOf(open({"home", "ann"})), inodeOfPath("home/ann"));
  EXPECT_EQ(inodeOf(open({})), inodeOfPath(""));
  EXPECT_EQ(inodeOf(open({"tmp", "real"})), inodeOfPath("tmp/real"));  // a real top-level "tmp" is walked as is
}

TEST_F(FolderOpening, ComponentsThatCannotBeOpenedGiveTheCallersErrorWithItsReason) {
  struct Case {
    Path path;
    int error;
  };
  const Case cases[] = {
      {{"home", "link"}, ELOOP},
      {{"home", "file"}, ENOTDIR},
      {{"home", "missing"}, ENOENT},
      {{"home", ".."}, EINVAL},
      {{"home", std::string(256, 'x')}, ENAMETOOLONG},
  };
  const std::size_t before = TempTree::openDescriptorCount();
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.path);
    try {
      open(c.path, kCarryErrno);
      ADD_FAILURE() << label << " opened";
    } catch (const ComponentFailure& failure) {
      EXPECT_EQ(failure.error, c.error) << label;
    }
    try {
      open(c.path);
      ADD_FAILURE() << label << " opened";
    } catch (const Error<FileTransferError>& error) {
      EXPECT_EQ(error.code(), FileTransferError::unsafePath) << label;
    }
  }
  EXPECT_EQ(TempTree::openDescriptorCount(), before);
}

TEST_F(FolderOpening, TopLevelPrivateLinksLeadIntoPrivateOnlyWhenTheyAreTheSystemsOwn) {
  tree.link("var", "private/var");
  EXPECT_EQ(inodeOf(open({"var", "data"})), inodeOfPath("private/var/data"));

  std::filesystem::remove(tree.path("var"));
  tree.link("var", "private/tmp");  // points elsewhere
  EXPECT_THROW(open({"var", "data"}, kCarryErrno), Error<FileTransferError>);

  std::filesystem::remove(tree.path("var"));
  tree.link("var", "private/var");
  ASSERT_EQ(::lchown(tree.path("var").c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) == 0, ::geteuid() == 0)
      << "changing a link's owner needs root";
  if (::geteuid() == 0) {
    EXPECT_THROW(open({"var", "data"}, kCarryErrno), Error<FileTransferError>);
  }

  tree.link("etc", "/private/etc");  // an absolute text is not the system's link either
  EXPECT_THROW(open({"etc"}, kCarryErrno), Error<FileTransferError>);
}

TEST(FolderOpeningByPath, OpensAnAbsolutePathFromTheRealRoot) {
  TempTree tree;
  tree.folder("x/y");
  tree.link("l", "x");
  FileDescriptor opened = openFolderByPath(tree.components("x/y"));
  struct stat status {};
  ::lstat(tree.path("x/y").c_str(), &status);
  EXPECT_EQ(statOf(opened.get())->inode, status.st_ino);
  EXPECT_EQ(statOf(openFolderByPath({}).get())->inode, [] {
    struct stat rootStatus {};
    ::stat("/", &rootStatus);
    return rootStatus.st_ino;
  }());
  EXPECT_THROW(openFolderByPath(tree.components("l/y")), Error<FileTransferError>);
}

}  // namespace
}  // namespace quandrel::fileio
