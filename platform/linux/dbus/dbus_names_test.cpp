#include "platform/linux/dbus/dbus_names.h"

#include <string>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

TEST(DbusNames, BusNames) {
  for (const char* good : {"org.freedesktop.hostname1", ":1.42", ":1.0", "a.b", "org.my-app.X_1"}) {
    EXPECT_TRUE(isValidBusName(good)) << good;
  }
  for (const char* bad : {"", "org", ".org.x", "org.x.", "org..x", "1org.x", "org.1x", ":", ":1", "org.x y",
                          "org.x'", "org/x.y"}) {
    EXPECT_FALSE(isValidBusName(bad)) << bad;
  }
  EXPECT_FALSE(isValidBusName("a." + std::string(254, 'b')));
}

TEST(DbusNames, InterfaceAndMemberNames) {
  EXPECT_TRUE(isValidInterfaceName("org.freedesktop.DBus.Properties"));
  for (const char* bad : {"", "org", "org.my-app.X", "org..x", "org.1x", ":1.2"}) {
    EXPECT_FALSE(isValidInterfaceName(bad)) << bad;
  }
  EXPECT_TRUE(isValidMemberName("PropertiesChanged"));
  EXPECT_TRUE(isValidMemberName("_x1"));
  for (const char* bad : {"", "1x", "Get.All", "Get-All", "Get All"}) EXPECT_FALSE(isValidMemberName(bad)) << bad;
}

TEST(DbusNames, ObjectPaths) {
  for (const char* good : {"/", "/org/freedesktop/hostname1", "/a_1/B"}) EXPECT_TRUE(isValidObjectPath(good)) << good;
  for (const char* bad : {"", "org/x", "/org/", "//", "/org//x", "/org/x-y", "/org/x.y"}) {
    EXPECT_FALSE(isValidObjectPath(bad)) << bad;
  }
}

TEST(DbusNames, MatchRuleNamesOnlyTheGivenFields) {
  EXPECT_EQ(matchRule({}), "type='signal'");
  EXPECT_EQ(matchRule({.sender = "org.freedesktop.DBus",
                       .path = "/org/freedesktop/DBus",
                       .interface = "org.freedesktop.DBus",
                       .member = "NameOwnerChanged",
                       .arg0 = "org.freedesktop.hostname1"}),
            "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
            "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.hostname1'");
  EXPECT_EQ(matchRule({.member = "Changed", .arg0 = "any text, even spaces"}),
            "type='signal',member='Changed',arg0='any text, even spaces'");
}

TEST(DbusNames, MatchRuleRefusesFieldsThatCouldRewriteIt) {
  const DbusSignalMatch refused[] = {
      {.sender = "org.x',member='Other"},
      {.path = "/a',interface='b.c"},
      {.interface = "a.b'"},
      {.member = "X',arg0='y"},
      {.arg0 = "x',member='Y"},
      {.arg0 = "back\\slash"},
      {.arg0 = std::string("nul\0byte", 8)},
  };
  for (const auto& match : refused) EXPECT_FALSE(matchRule(match));
}

}  // namespace
}  // namespace quandrel::platform
