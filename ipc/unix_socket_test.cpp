#include "ipc/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ipc/testing/socket_folder.h"

namespace quandrel::ipc {
namespace {

using Step = UnixSocketError::Step;

TEST(UnixSocketTest, AddressesOnlyPathsThatFit) {
  EXPECT_FALSE(unixAddress(""));
  const std::string longest(sizeof(sockaddr_un::sun_path) - 1, 'a');
  ASSERT_TRUE(unixAddress(longest));
  EXPECT_EQ(std::string(unixAddress(longest)->sun_path), longest);
  EXPECT_FALSE(unixAddress(longest + "a"));

  const auto tooLong = "/" + longest;
  EXPECT_EQ(listenUnixSocket(tooLong).error().step, Step::address);
  EXPECT_EQ(connectUnixSocket(tooLong, 1).error().step, Step::address);
}

TEST(UnixSocketTest, ListensWithAPrivateModeReplacingAStaleSocket) {
  testing::SocketFolder folder;
  const auto path = folder.path() / "s";
  // A socket file whose process is gone: it stays, nothing listens.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const auto address = unixAddress(path);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
  ::close(stale);
  EXPECT_EQ(connectUnixSocket(path, 1).error().error, ECONNREFUSED);

  auto listening = listenUnixSocket(path);
  ASSERT_TRUE(listening);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  auto connected = connectUnixSocket(path, 1);
  ASSERT_TRUE(connected);
  EXPECT_EQ(peerUser(connected->get()), ::geteuid());
}

TEST(UnixSocketTest, ConnectingWhereNothingListensSaysSo) {
  testing::SocketFolder folder;
  const auto missing = connectUnixSocket(folder.path() / "none", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, Step::connect);
  EXPECT_EQ(missing.error().error, ENOENT);
  EXPECT_EQ(listenUnixSocket(folder.path() / "no-folder" / "s").error().step, Step::listen);
}

TEST(UnixSocketTest, PeerUserNeedsAConnectedUnixSocket) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_FALSE(peerUser(ends[0]));
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace quandrel::ipc
