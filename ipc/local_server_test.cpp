#include "ipc/local_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ipc/frame_io.h"
#include "ipc/testing/socket_folder.h"
#include "ipc/unix_socket.h"

namespace quandrel::ipc {
namespace {

// A server that answers a frame with its payload reversed, and refuses the
// payload "refuse".
struct LocalServerTest : ::testing::Test {
  testing::SocketFolder folder;
  std::filesystem::path path = folder.path() / "server.socket";
  Logger logger{"ipc-test"};
  std::atomic<int> answered = 0;

  static LocalServer::Options testOptions() {
    return {.name = "Test socket",
            .queueLabel = "com.brightwerks.Quandrel.ipc-test",
            .messageTimeout = 10,
            .maximumPayload = 16};
  }
  std::unique_ptr<LocalServer> serve(const LocalServer::Options& options) {
    auto listening = listenUnixSocket(path);
    EXPECT_TRUE(listening);
    return std::make_unique<LocalServer>(std::move(*listening), options, logger, [this](Bytes payload) {
      if (payload == bytesOf("refuse")) return std::optional<Bytes>();
      ++answered;
      return std::optional<Bytes>(Bytes(payload.rbegin(), payload.rend()));
    });
  }

  // A connection whose reads give up after 10 s.
  FileDescriptor connect() const {
    auto connected = connectUnixSocket(path, 10);
    EXPECT_TRUE(connected);
    return connected ? std::move(*connected) : FileDescriptor();
  }
  // Everything the server sends until it closes the connection.
  static Bytes answer(const FileDescriptor& fd) {
    Bytes bytes;
    std::uint8_t byte = 0;
    while (::read(fd.get(), &byte, 1) == 1) bytes.push_back(byte);
    return bytes;
  }
  Bytes request(std::string_view text) const {
    auto fd = connect();
    EXPECT_TRUE(writeFrame(fd.get(), bytesOf(text), 16));
    return answer(fd);
  }
};

TEST_F(LocalServerTest, AnswersOneFramePerConnectionAndCloses) {
  auto server = serve(testOptions());
  EXPECT_EQ(request("abc"), bytesOf("cba"));
  EXPECT_EQ(request(""), Bytes{});
  EXPECT_EQ(answered, 2);
}

TEST_F(LocalServerTest, RefusedOversizedCutShortAndSilentConnectionsDoNotBlockTheNext) {
  auto options = testOptions();
  options.messageTimeout = 0.2;
  auto server = serve(options);

  const auto silent = connect();
  const auto oversized = connect();
  ASSERT_TRUE(writeAll(oversized.get(), Bytes{0, 0, 0, 17}));
  auto cutShort = connect();
  ASSERT_TRUE(writeAll(cutShort.get(), Bytes{0, 0, 0, 5, 'a', 'b'}));
  ::shutdown(cutShort.get(), SHUT_WR);
  const auto refused = connect();
  ASSERT_TRUE(writeFrame(refused.get(), bytesOf("refuse"), 16));

  EXPECT_EQ(request("good"), bytesOf("doog"));
  EXPECT_TRUE(answer(oversized).empty());
  EXPECT_TRUE(answer(cutShort).empty());
  EXPECT_TRUE(answer(refused).empty());
  EXPECT_TRUE(answer(silent).empty());  // closed at its deadline
  EXPECT_EQ(answered, 1);
}

TEST_F(LocalServerTest, ConnectionsFromAnotherUserAreClosedUnanswered) {
  auto options = testOptions();
  options.allowedUser = ::geteuid() + 1;
  auto server = serve(options);
  const auto fd = connect();
  // The server may have closed the connection before the request is written.
  static_cast<void>(writeFrame(fd.get(), bytesOf("abc"), 16));
  EXPECT_TRUE(answer(fd).empty());
  EXPECT_EQ(answered, 0);
}

TEST_F(LocalServerTest, ConnectionsPastTheLimitAreClosedAtOnce) {
  auto options = testOptions();
  options.maximumConnections = 1;
  auto server = serve(options);
  const auto holder = connect();
  const auto extra = connect();
  EXPECT_TRUE(answer(extra).empty());
  ASSERT_TRUE(writeFrame(holder.get(), bytesOf("xy"), 16));
  EXPECT_EQ(answer(holder), bytesOf("yx"));
  // Closed, so its slot is free again.
  EXPECT_EQ(request("abc"), bytesOf("cba"));
}

TEST_F(LocalServerTest, EndingTheServerClosesItsConnections) {
  auto server = serve(testOptions());
  const auto waiting = connect();
  server.reset();
  EXPECT_TRUE(answer(waiting).empty());
  EXPECT_EQ(connectUnixSocket(path, 1).error().error, ECONNREFUSED);
}

}  // namespace
}  // namespace quandrel::ipc
