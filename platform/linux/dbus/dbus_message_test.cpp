#include "platform/linux/dbus/dbus_message.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

// A bus that never meets a daemon: enough to make, seal and read messages.
class Messages : public ::testing::Test {
protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    peer_ = ends[1];
    ASSERT_GE(sd_bus_new(&bus_), 0);
    ASSERT_GE(sd_bus_set_fd(bus_, ends[0], ends[0]), 0);
    ASSERT_GE(sd_bus_start(bus_), 0);
  }
  void TearDown() override {
    sd_bus_message_unref(message_);
    sd_bus_close_unref(bus_);
    if (peer_ >= 0) ::close(peer_);
  }

  // Writes `values` into a fresh signal; sd-bus's result.
  int write(const std::vector<DbusValue>& values) {
    message_ = sd_bus_message_unref(message_);
    int r = sd_bus_message_new_signal(bus_, &message_, "/org/quandrel/Test", "org.quandrel.Test", "Values");
    return r < 0 ? r : appendArguments(message_, values);
  }

  // Seals the message and reads its whole body back.
  std::expected<std::vector<DbusValue>, int> readBack() {
    if (int r = sd_bus_message_seal(message_, 1, 0); r < 0) return std::unexpected(r);
    if (int r = sd_bus_message_rewind(message_, 1); r < 0) return std::unexpected(r);
    return readArguments(message_);
  }

  sd_bus* bus_ = nullptr;
  sd_bus_message* message_ = nullptr;
  int peer_ = -1;
};

TEST_F(Messages, EveryTypeSurvivesTheWireUnchanged) {
  const std::vector<DbusValue> body = {
      DbusValue::byte(200), DbusValue::boolean(true), DbusValue::int16(-300), DbusValue::uint16(60000),
      DbusValue::int32(-70000), DbusValue::uint32(4000000000u), DbusValue::int64(-5000000000),
      DbusValue::uint64(18000000000000000000u), DbusValue::floating(-0.25), DbusValue::string("Küche ☕"),
      DbusValue::objectPath("/org/freedesktop/hostname1"), DbusValue::signature("a{sv}"),
      DbusValue::array("s", {}), DbusValue::array("i", {DbusValue::int32(1), DbusValue::int32(2)}),
      DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("Desk")},
                                          {"Nested", DbusValue::array("(ob)", {DbusValue::structure(
                                                                                  {DbusValue::objectPath("/a"),
                                                                                   DbusValue::boolean(false)})})}}),
      DbusValue::variant(DbusValue::variant(DbusValue::uint32(3))),
  };
  ASSERT_GE(write(body), 0);
  auto read = readBack();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, body);
  EXPECT_EQ(DbusValue::signatureOf(*read), sd_bus_message_get_signature(message_, 1));
}

TEST_F(Messages, ValuesTheWireCannotCarryAreRefused) {
  const std::vector<DbusValue> refused[] = {
      {DbusValue::string(std::string("cut\0short", 9))},
      {DbusValue::string("\xff\xfe not UTF-8")},
      {DbusValue::objectPath("not/a/path")},
      {DbusValue::signature("a{")},
      {DbusValue::array("s", {DbusValue::int32(1)})},
      {DbusValue::array("{sv}", {DbusValue::dictEntry(DbusValue::string("k"), DbusValue::string("not a variant"))})},
      {DbusValue::structure({})},
      {DbusValue::unixFd(-1)},
  };
  for (const auto& values : refused) EXPECT_LT(write(values), 0) << DbusValue::signatureOf(values);
}

TEST_F(Messages, ReadDescriptorsAreCopiesOwnedByTheValue) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const DbusValue original = DbusValue::unixFd(ends[0]);
  ASSERT_GE(write({original}), 0);
  auto read = readBack();
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  const int copy = read->front().fd();
  EXPECT_GE(copy, 0);
  EXPECT_NE(copy, ends[0]);
  // The copy reads what is written into the pipe.
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  char byte = 0;
  EXPECT_EQ(::read(copy, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  ::close(ends[1]);
}

}  // namespace
}  // namespace quandrel::platform
