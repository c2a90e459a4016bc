#include "powerhelper/power_helper_options.h"

#include <gtest/gtest.h>

#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {
namespace {

std::optional<PowerHelperOptions> parse(std::vector<std::string_view> arguments) {
  return PowerHelperOptions::parse(arguments);
}

TEST(PowerHelperOptions, DefaultsAreTheInstalledSystem) {
  auto options = parse({});
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->recover);
  EXPECT_EQ(options->busAddress, "");
  EXPECT_EQ(options->stateDirectory, "/var/lib/com.brightwerks.Quandrel.power");
  EXPECT_EQ(options->settingsTool, "/usr/bin/systemctl");
  EXPECT_EQ(options->powerSupplyRoot, "/sys/class/power_supply");
  EXPECT_EQ(options->thermalRoot, "/sys/class/thermal");
  EXPECT_EQ(options->allowedCaller, ClosedLidPowerIdentity::installedClient());
  EXPECT_FALSE(options->allowRootCallers);
  EXPECT_FALSE(options->allowNonRoot);
  EXPECT_EQ(options->timing.leaseSeconds, 40);
  EXPECT_EQ(options->timing.maintenanceInterval, 2);
}

TEST(PowerHelperOptions, RecoveryNeedsExactlyOneRemainingArgument) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool recover;
  };
  const Case cases[] = {
      {{"--recover"}, true},
      {{"--state-directory=/tmp/s", "--recover", "--allow-non-root"}, true},
      {{"--recover", "now"}, false},
      {{"--recover", "--recover"}, false},
      {{"--Recover"}, false},
      {{"--unknown=1"}, false},
      {{"--recover", "--unknown=1"}, false},
  };
  for (const auto& c : cases) {
    auto options = parse(c.arguments);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->recover, c.recover) << c.arguments.size() << " arguments, first " << c.arguments.front();
  }
}

TEST(PowerHelperOptions, SettingsAreTakenAndCheckedWherever) {
  auto options = parse({"--bus-address=unix:path=/tmp/bus", "--state-directory=/tmp/state",
                        "--settings-tool=/tmp/tool", "--power-supply-root=/tmp/ps", "--thermal-root=/tmp/th",
                        "--allowed-caller=/tmp/client", "--allow-root-callers", "--allow-non-root",
                        "--lease-seconds=1.5", "--maintenance-interval=0.25"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->busAddress, "unix:path=/tmp/bus");
  EXPECT_EQ(options->stateDirectory, "/tmp/state");
  EXPECT_EQ(options->settingsTool, "/tmp/tool");
  EXPECT_EQ(options->powerSupplyRoot, "/tmp/ps");
  EXPECT_EQ(options->thermalRoot, "/tmp/th");
  EXPECT_EQ(options->allowedCaller, "/tmp/client");
  EXPECT_TRUE(options->allowRootCallers);
  EXPECT_TRUE(options->allowNonRoot);
  EXPECT_EQ(options->timing.leaseSeconds, 1.5);
  EXPECT_EQ(options->timing.maintenanceInterval, 0.25);

  for (std::string_view bad : {"--state-directory=relative", "--settings-tool=", "--allowed-caller=quandrel",
                               "--lease-seconds=0", "--lease-seconds=-1", "--lease-seconds=nan",
                               "--lease-seconds=inf", "--lease-seconds=2s", "--maintenance-interval=",
                               "--bus-address="}) {
    EXPECT_EQ(parse({bad}), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quandrel
