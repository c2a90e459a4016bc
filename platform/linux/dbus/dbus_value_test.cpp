#include "platform/linux/dbus/dbus_value.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

using Type = DbusValue::Type;

TEST(DbusValue, SignatureFollowsTheValuesShapeAndEmptyArraysKeepTheirType) {
  const struct {
    DbusValue value;
    const char* signature;
  } cases[] = {
      {DbusValue::byte(7), "y"},
      {DbusValue::boolean(true), "b"},
      {DbusValue::int16(-1), "n"},
      {DbusValue::uint64(1), "t"},
      {DbusValue::floating(0.5), "d"},
      {DbusValue::objectPath("/a"), "o"},
      {DbusValue::signature("s"), "g"},
      {DbusValue::array("s", {}), "as"},
      {DbusValue::array("a{sv}", {}), "aa{sv}"},
      {DbusValue::structure({DbusValue::int32(1), DbusValue::string("x")}), "(is)"},
      {DbusValue::stringVariantDictionary({{"A", DbusValue::uint32(1)}}), "a{sv}"},
      {DbusValue::variant(DbusValue::array("y", {})), "v"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.signature(), c.signature);
  EXPECT_EQ(DbusValue::signatureOf({DbusValue::string("a"), DbusValue::array("{sv}", {}), DbusValue::boolean(false)}),
            "sa{sv}b");
}

TEST(DbusValue, ReadersLookThroughVariantsAndRefuseOtherKinds) {
  const DbusValue wrapped = DbusValue::variant(DbusValue::variant(DbusValue::string("Kitchen")));
  ASSERT_NE(wrapped.text(), nullptr);
  EXPECT_EQ(*wrapped.text(), "Kitchen");
  EXPECT_EQ(wrapped.unwrapped().type(), Type::string);
  EXPECT_FALSE(wrapped.asBool());
  EXPECT_FALSE(wrapped.asInteger());
  EXPECT_EQ(DbusValue::objectPath("/x").text() ? *DbusValue::objectPath("/x").text() : "", "/x");
  EXPECT_EQ(DbusValue::boolean(true).text(), nullptr);
  EXPECT_EQ(DbusValue::variant(DbusValue::boolean(true)).asBool(), true);
  EXPECT_EQ(DbusValue::floating(2.5).asDouble(), 2.5);
  EXPECT_FALSE(DbusValue::floating(2.0).asInteger());
  EXPECT_TRUE(DbusValue::string("x").items().empty());
}

TEST(DbusValue, IntegersConvertOnlyWhenTheyFit) {
  EXPECT_EQ(DbusValue::int16(-5).asInteger(), -5);
  EXPECT_FALSE(DbusValue::int16(-5).asUnsigned());
  EXPECT_EQ(DbusValue::byte(255).asInteger(), 255);
  EXPECT_EQ(DbusValue::uint64(std::numeric_limits<std::uint64_t>::max()).asUnsigned(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(DbusValue::uint64(std::numeric_limits<std::uint64_t>::max()).asInteger());
  EXPECT_EQ(DbusValue::int64(std::numeric_limits<std::int64_t>::min()).asInteger(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(DbusValue::uint32(7).asUnsigned(), 7u);
}

TEST(DbusValue, FindReadsStringKeyedDictionaries) {
  const DbusValue dictionary = DbusValue::stringVariantDictionary(
      {{"PrettyHostname", DbusValue::string("Desk")}, {"Chassis", DbusValue::string("laptop")}});
  ASSERT_NE(dictionary.find("PrettyHostname"), nullptr);
  EXPECT_EQ(*dictionary.find("PrettyHostname")->text(), "Desk");
  EXPECT_EQ(dictionary.find("Hostname"), nullptr);
  // Also inside a variant; never in what is not a dictionary.
  EXPECT_NE(DbusValue::variant(dictionary).find("Chassis"), nullptr);
  EXPECT_EQ(DbusValue::array("s", {DbusValue::string("PrettyHostname")}).find("PrettyHostname"), nullptr);
  EXPECT_EQ(DbusValue::string("PrettyHostname").find("PrettyHostname"), nullptr);
}

TEST(DbusValue, EqualityComparesTypeValueAndShape) {
  EXPECT_EQ(DbusValue::string("a"), DbusValue::string("a"));
  EXPECT_NE(DbusValue::string("/a"), DbusValue::objectPath("/a"));
  EXPECT_NE(DbusValue::int32(1), DbusValue::int64(1));
  EXPECT_NE(DbusValue::array("s", {}), DbusValue::array("i", {}));
  EXPECT_EQ(DbusValue::structure({DbusValue::byte(1)}), DbusValue::structure({DbusValue::byte(1)}));
}

TEST(DbusValue, UnixFdIsOwnedAndClosedWithTheLastCopy) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[1]);
  {
    const DbusValue value = DbusValue::unixFd(ends[0]);
    const DbusValue copy = value;
    EXPECT_EQ(copy.fd(), ends[0]);
    EXPECT_EQ(DbusValue::variant(copy).fd(), ends[0]);
  }
  EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
  EXPECT_EQ(DbusValue::string("x").fd(), -1);
}

}  // namespace
}  // namespace quandrel::platform
