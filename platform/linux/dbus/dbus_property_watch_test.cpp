#include "platform/linux/dbus/dbus_property_watch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

using Properties = DbusPropertyWatch::Properties;

constexpr const char* kInterface = "org.freedesktop.hostname1";

std::vector<DbusValue> changeOf(const char* interface, DbusValue changed, std::vector<std::string> invalidated) {
  std::vector<DbusValue> names;
  for (auto& name : invalidated) names.push_back(DbusValue::string(std::move(name)));
  return {DbusValue::string(interface), std::move(changed), DbusValue::array("s", std::move(names))};
}

TEST(DbusPropertyWatch, PropertiesComeOutOfTheirVariants) {
  auto properties = DbusPropertyWatch::propertiesFrom(DbusValue::stringVariantDictionary(
      {{"PrettyHostname", DbusValue::string("Desk")}, {"Flags", DbusValue::array("s", {})}}));
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->at("PrettyHostname"), DbusValue::string("Desk"));
  EXPECT_EQ(properties->at("Flags"), DbusValue::array("s", {}));

  for (const DbusValue& notADictionary :
       {DbusValue::string("x"), DbusValue::array("{ss}", {}), DbusValue::array("sv", {}),
        // The right signature over items of another shape (made by hand).
        DbusValue::array("{sv}", {DbusValue::string("x")}),
        DbusValue::array("{sv}", {DbusValue::dictEntry(DbusValue::int32(1), DbusValue::variant(DbusValue::int32(1)))})}) {
    EXPECT_FALSE(DbusPropertyWatch::propertiesFrom(notADictionary)) << notADictionary.signature();
  }
}

TEST(DbusPropertyWatch, ChangesApplyToTheirInterfaceOnly) {
  Properties properties{{"PrettyHostname", DbusValue::string("Old")}, {"Chassis", DbusValue::string("desktop")}};
  std::vector<std::string> invalidated;

  ASSERT_TRUE(DbusPropertyWatch::applyChange(
      changeOf(kInterface, DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("New")}}),
               {"IconName"}),
      kInterface, properties, invalidated));
  EXPECT_EQ(properties.at("PrettyHostname"), DbusValue::string("New"));
  EXPECT_EQ(properties.at("Chassis"), DbusValue::string("desktop"));
  EXPECT_EQ(invalidated, std::vector<std::string>{"IconName"});

  const Properties before = properties;
  const std::vector<std::vector<DbusValue>> ignored = {
      changeOf("org.freedesktop.other1", DbusValue::stringVariantDictionary({{"PrettyHostname", DbusValue::string("X")}}),
               {}),
      // Out of shape: too few arguments, a dictionary of strings, a path as the interface.
      {DbusValue::string(kInterface), DbusValue::stringVariantDictionary({})},
      changeOf(kInterface, DbusValue::array("{ss}", {}), {}),
      {DbusValue::objectPath("/org/freedesktop/hostname1"), DbusValue::stringVariantDictionary({}),
       DbusValue::array("s", {})},
  };
  for (const auto& arguments : ignored) {
    invalidated.clear();
    EXPECT_FALSE(DbusPropertyWatch::applyChange(arguments, kInterface, properties, invalidated));
    EXPECT_EQ(properties, before);
    EXPECT_TRUE(invalidated.empty());
  }
}

}  // namespace
}  // namespace quandrel::platform
