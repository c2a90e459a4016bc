#include "runtime/close_on_exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

namespace quandrel {
namespace {

bool isCloseOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(CloseOnExec, AsioSocketsOpenedHereAreCloseOnExecAndWork) {
  asio::io_context io;
  asio::ip::udp::socket datagrams(io);
  asio::ip::tcp::acceptor acceptor(io);
  std::error_code error;
  openCloseOnExec(datagrams, asio::ip::udp::v4(), error);
  ASSERT_FALSE(error) << error.message();
  openCloseOnExec(acceptor, asio::ip::tcp::v4(), error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_TRUE(isCloseOnExec(datagrams.native_handle()));
  EXPECT_TRUE(isCloseOnExec(acceptor.native_handle()));
  acceptor.bind({asio::ip::address_v4::loopback(), 0}, error);
  EXPECT_FALSE(error) << "an ordinary socket of its protocol";

  // Opening one that is open already fails and leaves it as it was.
  const int before = datagrams.native_handle();
  openCloseOnExec(datagrams, asio::ip::udp::v4(), error);
  EXPECT_TRUE(error);
  EXPECT_EQ(datagrams.native_handle(), before);
}

TEST(CloseOnExec, MarkingADescriptorMakesItCloseOnExec) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(isCloseOnExec(fd));
  EXPECT_TRUE(markCloseOnExec(fd));
  EXPECT_TRUE(isCloseOnExec(fd));
  EXPECT_TRUE(markCloseOnExec(fd)) << "again";
  ::close(fd);
  EXPECT_FALSE(markCloseOnExec(fd)) << "a closed descriptor";
}

}  // namespace
}  // namespace quandrel
