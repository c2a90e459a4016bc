#include "runtime/file_descriptor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace quandrel {
namespace {

// A connected socket pair: `owned` goes to the object under test, and `peer`
// reads end of file once every descriptor of `owned` is closed, which tells
// a closed descriptor from an open one even when its number is reused.
struct SocketEnds {
  FileDescriptor owned;
  FileDescriptor peer;

  SocketEnds() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    owned.reset(ends[0]);
    peer.reset(ends[1]);
  }

  bool ownedClosed() const {
    char byte = 0;
    return ::recv(peer.get(), &byte, 1, MSG_DONTWAIT) == 0;
  }
};

TEST(FileDescriptorTest, EmptyUnlessGivenADescriptor) {
  EXPECT_FALSE(FileDescriptor().valid());
  EXPECT_FALSE(FileDescriptor(-1));
  EXPECT_EQ(FileDescriptor(-5).get(), -1);
  FileDescriptor empty;
  EXPECT_TRUE(empty.close());
}

TEST(FileDescriptorTest, ClosesWhenDestroyed) {
  SocketEnds ends;
  { FileDescriptor owner(ends.owned.release()); }
  EXPECT_TRUE(ends.ownedClosed());
}

TEST(FileDescriptorTest, MovingTransfersOwnershipAndEmptiesTheSource) {
  SocketEnds ends;
  const int fd = ends.owned.get();
  FileDescriptor moved(std::move(ends.owned));
  EXPECT_FALSE(ends.owned.valid());
  EXPECT_EQ(moved.get(), fd);

  SocketEnds other;
  FileDescriptor target(other.owned.release());
  target = std::move(moved);  // closes what the target held
  EXPECT_TRUE(other.ownedClosed());
  EXPECT_FALSE(moved.valid());
  EXPECT_EQ(target.get(), fd);
  EXPECT_FALSE(ends.ownedClosed());
  target = FileDescriptor();
  EXPECT_TRUE(ends.ownedClosed());
}

TEST(FileDescriptorTest, ReleaseGivesUpOwnershipWithoutClosing) {
  SocketEnds ends;
  const int fd = ends.owned.get();
  FileDescriptor owner(ends.owned.release());
  EXPECT_EQ(owner.release(), fd);
  EXPECT_FALSE(owner);
  owner.reset();
  EXPECT_FALSE(ends.ownedClosed());
  ends.owned.reset(fd);
}

TEST(FileDescriptorTest, ResetClosesTheOldDescriptorAndTakesTheNew) {
  SocketEnds first;
  SocketEnds second;
  const int fd = second.owned.get();
  FileDescriptor owner(first.owned.release());
  owner.reset(second.owned.release());
  EXPECT_TRUE(first.ownedClosed());
  EXPECT_EQ(owner.get(), fd);
  EXPECT_FALSE(second.ownedClosed());
  EXPECT_TRUE(owner.close());
  EXPECT_FALSE(owner);
  EXPECT_TRUE(second.ownedClosed());
}

TEST(FileDescriptorTest, DuplicateKeepsTheFileOpenAfterTheOriginalCloses) {
  SocketEnds ends;
  auto copy = ends.owned.duplicate();
  ASSERT_TRUE(copy.has_value());
  EXPECT_NE(copy->get(), ends.owned.get());
  ends.owned.reset();
  EXPECT_FALSE(ends.ownedClosed());
  copy->reset();
  EXPECT_TRUE(ends.ownedClosed());
  EXPECT_EQ(duplicateDescriptor(-1).error(), EBADF);
}

}  // namespace
}  // namespace quandrel
