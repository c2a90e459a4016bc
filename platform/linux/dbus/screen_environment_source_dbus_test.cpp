#include "platform/linux/dbus/screen_environment_source_dbus.h"

#include <gtest/gtest.h>

// What the services' properties say, property by property: a property of
// another type is as good as missing.

namespace quandrel::platform {
namespace {

using Properties = DbusPropertyWatch::Properties;

TEST(ScreenEnvironmentSourceDbus, UpowerPropertiesOfTheirTypeOnly) {
  ScreenEnvironmentReading reading;
  ScreenEnvironmentSourceDbus::readUpower({{"LidIsPresent", DbusValue::variant(DbusValue::boolean(true))},
                                           {"LidIsClosed", DbusValue::variant(DbusValue::string("true"))},
                                           {"OnBattery", DbusValue::variant(DbusValue::uint32(1))}},
                                          reading);
  EXPECT_EQ(reading.lidPresent, true);
  EXPECT_FALSE(reading.lidClosed);
  EXPECT_FALSE(reading.onBattery);
}

TEST(ScreenEnvironmentSourceDbus, SleepIsBlockedOnlyWhenTheBlockListNamesIt) {
  const struct {
    std::optional<DbusValue> blocked;
    std::optional<bool> expected;
  } cases[] = {
      {DbusValue::string(""), false},
      {DbusValue::string("sleep"), true},
      {DbusValue::string("shutdown:sleep:idle"), true},
      {DbusValue::string("idle:handle-lid-switch"), false},
      {DbusValue::string("sleeping:nosleep"), false},
      {DbusValue::boolean(true), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    Properties properties;
    if (c.blocked) properties.emplace("BlockInhibited", DbusValue::variant(*c.blocked));
    ScreenEnvironmentReading reading;
    ScreenEnvironmentSourceDbus::readLogind(properties, reading);
    EXPECT_EQ(reading.sleepBlocked, c.expected) << (c.blocked && c.blocked->text() ? *c.blocked->text() : "-");
  }
}

TEST(ScreenEnvironmentSourceDbus, LogindLidActionsAndDock) {
  ScreenEnvironmentReading reading;
  ScreenEnvironmentSourceDbus::readLogind({{"Docked", DbusValue::variant(DbusValue::boolean(true))},
                                           {"HandleLidSwitch", DbusValue::variant(DbusValue::string("suspend"))},
                                           {"HandleLidSwitchExternalPower", DbusValue::variant(DbusValue::string(""))},
                                           {"HandleLidSwitchDocked", DbusValue::variant(DbusValue::int32(3))}},
                                          reading);
  EXPECT_EQ(reading.docked, true);
  EXPECT_EQ(reading.lidSwitchAction, "suspend");
  EXPECT_EQ(reading.lidSwitchActionExternalPower, "");
  EXPECT_FALSE(reading.lidSwitchActionDocked);
}

}  // namespace
}  // namespace quandrel::platform
