#include "app/program/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/program/instance_message.h"
#include "app/program/instance_request.h"
#include "engine/settings/test_folder.h"
#include "ipc/local_frame.h"
#include "ipc/unix_socket.h"
#include "runtime/main_queue.h"

namespace quandrel {
namespace {

using Role = InstanceClaim::Role;
using List = std::vector<std::string>;

TEST(InstanceMessageTest, RoundTripsArgumentsAsData) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"quandrel://remote-app?peer=x&bundle=y", "%s%n", "$(rm -rf ~)", "\xFF\xFE"},
      std::vector<std::string>(InstanceMessage::kMaximumArguments, "a"),
  };
  for (const auto& arguments : lists) {
    const auto message = InstanceMessage::encode(arguments);
    ASSERT_TRUE(message.has_value());
    const ByteSpan frame(*message);
    const auto length = ipc::LocalFrame::payloadLength(frame.first(ipc::LocalFrame::kHeaderBytes),
                                                       InstanceMessage::kMaximumPayload);
    ASSERT_EQ(length, message->size() - ipc::LocalFrame::kHeaderBytes);
    EXPECT_EQ(InstanceMessage::decodePayload(frame.subspan(ipc::LocalFrame::kHeaderBytes)), arguments);
  }
}

TEST(InstanceMessageTest, LimitsAndMalformedPayloads) {
  EXPECT_FALSE(InstanceMessage::encode(std::vector<std::string>(InstanceMessage::kMaximumArguments + 1, "a")));
  EXPECT_FALSE(InstanceMessage::encode({std::string(InstanceMessage::kMaximumPayload, 'a')}));
  EXPECT_TRUE(InstanceMessage::encode({std::string(InstanceMessage::kMaximumPayload - 1, 'a')}));
  EXPECT_FALSE(InstanceMessage::encode({std::string("a\0b", 3)}));

  EXPECT_FALSE(InstanceMessage::decodePayload(bytesOf("unterminated")));
  EXPECT_EQ(InstanceMessage::decodePayload(Bytes{0, 0}), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(InstanceMessage::decodePayload(Bytes(InstanceMessage::kMaximumArguments + 1, 0)));
  EXPECT_FALSE(InstanceMessage::decodePayload(Bytes(InstanceMessage::kMaximumPayload + 1, 0)));
}

TEST(InstanceFolderTest, FollowsTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(instanceFolder(), std::filesystem::path("/run/user/1000/com.brightwerks.Quandrel"));
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  EXPECT_FALSE(instanceFolder());
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_FALSE(instanceFolder());
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(instanceFolder());
  if (restore) ::setenv("XDG_RUNTIME_DIR", restore->c_str(), 1);
}

// A private runtime folder and the instance folder inside it.
struct InstanceFixture : ::testing::Test {
  TestFolder runtime;
  std::filesystem::path folder = runtime.path() / "com.brightwerks.Quandrel";
  DrainableMainQueue main;
  std::vector<std::vector<std::string>> received;

  InstanceOptions quick() const {
    InstanceOptions options;
    options.reachDeadline = 0.2;
    options.messageTimeout = 10;
    return options;
  }

  std::unique_ptr<InstanceServer> servingPrimary(const InstanceOptions& options) {
    auto claim = claimInstance(folder, {}, options);
    EXPECT_EQ(claim.role, Role::primary) << claim.reason;
    if (claim.server) {
      claim.server->serve(main, [this](std::vector<std::string> arguments) { received.push_back(arguments); });
    }
    return std::move(claim.server);
  }

  // A raw connection to the instance socket, with a generous receive limit.
  int connectRaw() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = ipc::unixAddress(folder / InstanceOptions::kSocketName);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
  }
  // Everything the server sends on `fd` until it closes the connection.
  static Bytes answer(int fd) {
    Bytes bytes;
    std::uint8_t byte = 0;
    while (::recv(fd, &byte, 1, 0) == 1) bytes.push_back(byte);
    ::close(fd);
    return bytes;
  }
};

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(InstanceFixture, FirstStartServesAndALaterStartHandsOverItsArguments) {
  auto server = servingPrimary(quick());
  ASSERT_TRUE(server);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(server->socketPath()), 0600u);

  const std::vector<std::string> links = {"quandrel://remote-app?peer=a&bundle=b", "%n%n"};
  auto later = claimInstance(folder, links, quick());
  EXPECT_EQ(later.role, Role::forwarded) << later.reason;
  EXPECT_FALSE(later.server);
  // The acknowledgement is sent once the arguments are on their way to main.
  main.waitAndDrain(10);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], links);

  // A start without links still reaches the instance (it asks to be shown).
  EXPECT_EQ(claimInstance(folder, {}, quick()).role, Role::forwarded);
  main.waitAndDrain(10);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(received[1].empty());
}

TEST_F(InstanceFixture, EndingTheInstanceRemovesItsSocketAndFreesTheClaim) {
  auto server = servingPrimary(quick());
  const auto socket = server->socketPath();
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_TRUE(servingPrimary(quick()));
}

TEST_F(InstanceFixture, StaleSocketOfACrashedInstanceIsReplaced) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const auto address = ipc::unixAddress(folder / InstanceOptions::kSocketName);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
  ::close(stale);  // the file stays, nothing listens
  auto server = servingPrimary(quick());
  ASSERT_TRUE(server);
  EXPECT_EQ(claimInstance(folder, {"x"}, quick()).role, Role::forwarded);
}

TEST_F(InstanceFixture, UnsafeFoldersAreRefusedNotRepaired) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(claimInstance(folder, {}, quick()).role, Role::unavailable);
  EXPECT_EQ(modeOf(folder), 0755u);
  std::filesystem::remove(folder);

  const auto elsewhere = runtime.path() / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  std::filesystem::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(claimInstance(folder, {}, quick()).role, Role::unavailable);
  std::filesystem::remove(folder);

  runtime.write("com.brightwerks.Quandrel", "not a folder");
  EXPECT_EQ(claimInstance(folder, {}, quick()).role, Role::unavailable);
}

TEST_F(InstanceFixture, LockFileThatIsALinkIsRefused) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  runtime.write("target", "");
  std::filesystem::create_symlink(runtime.path() / "target", folder / InstanceOptions::kLockName);
  EXPECT_EQ(claimInstance(folder, {}, quick()).role, Role::unavailable);
}

TEST_F(InstanceFixture, ConnectionsFromAnotherUserAreClosedUnanswered) {
  // The instance admits only a user that this test process is not.
  auto options = quick();
  options.allowedUser = ::geteuid() + 1;
  auto claim = claimInstance(folder, {}, options);
  ASSERT_EQ(claim.role, Role::primary) << claim.reason;
  claim.server->serve(main, [this](std::vector<std::string> arguments) { received.push_back(arguments); });

  auto later = claimInstance(folder, {"quandrel://x"}, quick());
  EXPECT_EQ(later.role, Role::failed);
  // And a later start refuses an instance run by another user.
  auto suspicious = claimInstance(folder, {"quandrel://x"}, options);
  EXPECT_EQ(suspicious.role, Role::failed);
  EXPECT_EQ(suspicious.reason, "the instance socket belongs to another user");
  main.drain();
  EXPECT_TRUE(received.empty());
}

TEST_F(InstanceFixture, APasteRequestIsHandedOverAndAMalformedOneIsRefusedUnanswered) {
  auto server = servingPrimary(quick());
  const List paste = {std::string(InstanceRequest::kPasteIntoArgument), "/home/u/Inbox"};
  EXPECT_EQ(claimInstance(folder, paste, quick()).role, Role::forwarded);

  // Straight onto the socket, as another program of this user could.
  for (const List& refused : {List{paste[0], "Inbox"}, List{paste[0], "/a", "/b"}, List{"x", paste[0], "/a"}}) {
    const int fd = connectRaw();
    const auto message = InstanceMessage::encode(refused);
    ASSERT_TRUE(message);
    ASSERT_EQ(::send(fd, message->data(), message->size(), MSG_NOSIGNAL), static_cast<ssize_t>(message->size()));
    EXPECT_TRUE(answer(fd).empty()) << refused[1];
  }
  // Arguments must end with a NUL: length 3, then "abc". Spelled as bytes:
  // GCC 12 at -O3 reports a second append into one vector here as an
  // overflow (falsely).
  const int unterminated = connectRaw();
  const Bytes bad{0, 0, 0, 3, 'a', 'b', 'c'};
  ASSERT_EQ(::send(unterminated, bad.data(), bad.size(), MSG_NOSIGNAL), 7);
  EXPECT_TRUE(answer(unterminated).empty());
  main.waitAndDrain(10);
  main.drain();
  EXPECT_EQ(received, std::vector<List>{paste});
}

}  // namespace
}  // namespace quandrel
