#include "engine/presence/platform_presence_services.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_power_assertions.h"
#include "platform/fake/fake_screen_environment_source.h"

namespace quandrel {
namespace {

using Lid = ScreenEnvironment::Lid;
using Reading = platform::ScreenEnvironmentReading;

Reading lid(std::optional<bool> present, std::optional<bool> closed) {
  Reading reading;
  reading.lidPresent = present;
  reading.lidClosed = closed;
  return reading;
}

TEST(ScreenEnvironmentFromReading, LidFromThePowerDaemon) {
  const struct {
    Reading reading;
    Lid expected;
  } cases[] = {
      {lid(true, false), Lid::open},
      {lid(true, true), Lid::closed},
      {lid(false, false), Lid::notPresent},
      {lid(false, std::nullopt), Lid::notPresent},
      {lid(true, std::nullopt), Lid::unknown},
      {lid(std::nullopt, std::nullopt), Lid::unknown},
      {lid(std::nullopt, true), Lid::unknown},
  };
  for (const auto& c : cases) {
    const ScreenEnvironment report = screenEnvironmentFrom(c.reading);
    EXPECT_EQ(report.lid, c.expected) << "present " << c.reading.lidPresent.value_or(-1) << " closed "
                                      << c.reading.lidClosed.value_or(-1);
    EXPECT_EQ(report.version, 1);
  }
}

TEST(ScreenEnvironmentFromReading, NothingKnownIsAnUnknownReport) {
  EXPECT_EQ(screenEnvironmentFrom(Reading{}), ScreenEnvironment(Lid::unknown));
}

TEST(ScreenEnvironmentFromReading, PowerAndSleepInhibitors) {
  Reading reading = lid(true, false);
  reading.onBattery = true;
  reading.sleepBlocked = true;
  ScreenEnvironment report = screenEnvironmentFrom(reading);
  EXPECT_EQ(report.onExternalPower, false);
  EXPECT_EQ(report.systemSleepDisabled, true);
  reading.onBattery = false;
  reading.sleepBlocked = false;
  report = screenEnvironmentFrom(reading);
  EXPECT_EQ(report.onExternalPower, true);
  EXPECT_EQ(report.systemSleepDisabled, false);
  // The keep-awake and closed-lid fields are the workspace's to fill.
  EXPECT_FALSE(report.keepAwakeActive);
  EXPECT_FALSE(report.closedLidProtectionStatus);
}

TEST(ScreenEnvironmentFromReading, DisplaysAreCountedAllAndListedUpTo32) {
  const Reading::Display panel{.builtIn = true, .active = true, .pixelWidth = 2560, .pixelHeight = 1600};
  const Reading::Display off{.builtIn = false, .active = false, .pixelWidth = 0, .pixelHeight = 0};
  const struct {
    std::size_t count;
    std::size_t listed;
    bool truncated;
  } cases[] = {{0, 0, false}, {1, 1, false}, {32, 32, false}, {33, 32, true}, {40, 32, true}};
  for (const auto& c : cases) {
    Reading reading;
    reading.displays = std::vector<Reading::Display>(c.count, off);
    if (c.count > 0) reading.displays->front() = panel;
    const ScreenEnvironment report = screenEnvironmentFrom(reading);
    EXPECT_EQ(report.onlineDisplayCount, static_cast<std::int64_t>(c.count)) << c.count;
    EXPECT_EQ(report.hasOnlineDisplay, c.count > 0) << c.count;
    EXPECT_EQ(report.displaysTruncated, c.truncated) << c.count;
    ASSERT_TRUE(report.displays) << c.count;
    EXPECT_EQ(report.displays->size(), c.listed) << c.count;
    EXPECT_EQ(report.diagnosticValid(), true) << c.count;
  }
  Reading one;
  one.displays = {panel};
  one.displaysAsleep = true;
  EXPECT_EQ(screenEnvironmentFrom(one).displays,
            (std::vector<ScreenEnvironment::Display>{
                {.builtIn = true, .active = true, .asleep = true, .pixelWidth = 2560, .pixelHeight = 1600}}));
  // Unknown displays leave every display field absent.
  const ScreenEnvironment none = screenEnvironmentFrom(Reading{});
  EXPECT_FALSE(none.hasOnlineDisplay || none.onlineDisplayCount || none.displays || none.displaysTruncated);
}

TEST(ScreenEnvironmentFromReading, TheLidActionThatAppliesNowSaysWhetherClosingSleeps) {
  const struct {
    std::optional<bool> docked;
    std::optional<bool> onBattery;
    std::optional<std::string> battery, external, dock;
    std::optional<bool> expected;
  } cases[] = {
      {false, true, "suspend", "ignore", "ignore", true},
      {false, false, "suspend", "ignore", "ignore", false},
      // No action of its own on external power: as on battery.
      {false, false, "suspend", "", "ignore", true},
      {false, false, "hibernate", std::nullopt, "ignore", true},
      {true, false, "suspend", "suspend", "ignore", false},
      {true, true, "ignore", "ignore", "poweroff", true},
      {std::nullopt, std::nullopt, "lock", "suspend", "suspend", false},
      {false, true, "something-new", "ignore", "ignore", std::nullopt},
      {false, true, std::nullopt, "suspend", "suspend", std::nullopt},
  };
  for (const auto& c : cases) {
    Reading reading;
    reading.docked = c.docked;
    reading.onBattery = c.onBattery;
    reading.lidSwitchAction = c.battery;
    reading.lidSwitchActionExternalPower = c.external;
    reading.lidSwitchActionDocked = c.dock;
    EXPECT_EQ(screenEnvironmentFrom(reading).clamshellCausesSleep, c.expected)
        << "docked " << c.docked.value_or(-1) << " battery " << c.onBattery.value_or(-1) << " actions "
        << c.battery.value_or("-") << "/" << c.external.value_or("-") << "/" << c.dock.value_or("-");
  }
}

TEST(PlatformPresenceServices, TheMonitorReadsAndWatchesThroughTheSource) {
  auto source = std::make_shared<platform::FakeScreenEnvironmentSource>();
  source->setReading(lid(true, true));
  EXPECT_EQ(screenEnvironmentReader(source)().lid, Lid::closed);

  int events = 0;
  auto watch = screenEnvironmentWatcher(source)([&] { ++events; });
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(source->event(), 1);
  EXPECT_EQ(events, 1);
  watch.reset();
  EXPECT_EQ(source->event(), 0);

  source->failWatches(platform::PlatformError::unavailable("no services"));
  EXPECT_EQ(screenEnvironmentWatcher(source)([] {}), nullptr);
}

// Keeping awake is holding off idle system sleep: the display piece alone
// does not count and is let go again, and losing the system piece is losing
// the hold.
TEST(PlatformPresenceServices, KeepAwakePowerIsHeldWhileIdleSystemSleepIsHeldOff) {
  using Held = platform::PowerAssertions::Held;
  struct Case {
    const char* name;
    Held offered;
    bool acquired;
    Held heldAfter;
  };
  const Case cases[] = {
      {"both pieces", {.systemIdle = true, .displayIdle = true}, true, {.systemIdle = true, .displayIdle = true}},
      {"the system piece only", {.systemIdle = true}, true, {.systemIdle = true}},
      {"the display piece only", {.displayIdle = true}, false, {}},
      {"none", {}, false, {}},
  };
  for (const auto& c : cases) {
    auto assertions = std::make_shared<platform::FakePowerAssertions>();
    const KeepAwakeCoordinator::Power power = keepAwakePower(assertions);
    assertions->setOffered(c.offered);
    EXPECT_EQ(power.acquire(), c.acquired) << c.name;
    EXPECT_EQ(assertions->held(), c.heldAfter) << c.name;
    EXPECT_EQ(power.held(), c.acquired) << c.name;
    EXPECT_EQ(assertions->reason(), kKeepAwakeAssertionName) << c.name;
  }

  auto assertions = std::make_shared<platform::FakePowerAssertions>();
  const KeepAwakeCoordinator::Power power = keepAwakePower(assertions);
  assertions->setOffered({.systemIdle = true, .displayIdle = true});
  ASSERT_TRUE(power.acquire());
  assertions->lose({.systemIdle = true});
  EXPECT_FALSE(power.held()) << "the display piece alone is not the hold";
  assertions->setPulseSucceeds(false);
  EXPECT_FALSE(power.pulse());
}

}  // namespace
}  // namespace quandrel
