#include "powerhelper/power_helper_options.h"

#include <gtest/gtest.h>

#include "powerhelper/testing/power_helper_test_options.h"
#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {
namespace {

using Arguments = std::vector<std::string_view>;

void expectInstalledSettings(const PowerHelperOptions& options) {
  EXPECT_EQ(options.busAddress, "");
  EXPECT_EQ(options.stateDirectory, "/var/lib/com.brightwerks.Quandrel.power");
  EXPECT_EQ(options.settingsTool, "/usr/bin/systemctl");
  EXPECT_EQ(options.powerSupplyRoot, "/sys/class/power_supply");
  EXPECT_EQ(options.thermalRoot, "/sys/class/thermal");
  EXPECT_EQ(options.allowedCaller, ClosedLidPowerIdentity::installedClient());
  EXPECT_FALSE(options.allowRootCallers);
  EXPECT_FALSE(options.allowNonRoot);
  EXPECT_EQ(options.timing.leaseSeconds, 40);
  EXPECT_EQ(options.timing.maintenanceInterval, 2);
}

TEST(PowerHelperOptions, OnlyALoneRecoverRecoversAndAnythingElseServes) {
  struct Case {
    Arguments arguments;
    bool recover;
  };
  const Case cases[] = {
      {{}, false},
      {{"--recover"}, true},
      {{"--recover", "now"}, false},
      {{"--recover", "--recover"}, false},
      {{"--Recover"}, false},
      {{"--recover="}, false},
      {{""}, false},
      {{"--unknown=1"}, false},
      {{"--recover", "--unknown=1"}, false},
      {{"-x", "--lease-seconds"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(PowerHelperOptions::parse(c.arguments).recover, c.recover);
  }
}

TEST(PowerHelperOptions, TheInstalledProgramTakesNoSettings) {
  // What the test build takes, the installed program treats as any other
  // argument: it serves, with the installed system's settings.
  const Arguments arguments{"--bus-address=unix:path=/tmp/bus", "--state-directory=/tmp/state",
                            "--settings-tool=/tmp/tool",        "--power-supply-root=/tmp/ps",
                            "--thermal-root=/tmp/th",           "--allowed-caller=/tmp/client",
                            "--allow-root-callers",             "--allow-non-root",
                            "--lease-seconds=1.5",              "--maintenance-interval=0.25",
                            "--lease-seconds=never",            "--state-directory=relative"};
  for (std::string_view argument : arguments) {
    SCOPED_TRACE(argument);
    const Arguments one{argument};
    auto options = PowerHelperOptions::parse(one);
    EXPECT_FALSE(options.recover);
    expectInstalledSettings(options);
    // Nor do they hide from the mode: "--recover" is then not alone.
    const Arguments withRecover{argument, "--recover"};
    EXPECT_FALSE(PowerHelperOptions::parse(withRecover).recover);
  }
  expectInstalledSettings(PowerHelperOptions::parse(Arguments{"--recover"}));
}

TEST(PowerHelperTestOptions, SettingsAreTakenWhereverTheyStand) {
  auto options = PowerHelperTestOptions::parse(Arguments{
      "--bus-address=unix:path=/tmp/bus", "--state-directory=/tmp/state", "--settings-tool=/tmp/tool",
      "--power-supply-root=/tmp/ps", "--thermal-root=/tmp/th", "--allowed-caller=/tmp/client",
      "--allow-root-callers", "--allow-non-root", "--lease-seconds=1.5", "--maintenance-interval=0.25"});
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->recover);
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

  auto none = PowerHelperTestOptions::parse(Arguments{});
  ASSERT_TRUE(none);
  expectInstalledSettings(*none);
}

TEST(PowerHelperTestOptions, TheRemainingArgumentsChooseTheModeAsInstalled) {
  struct Case {
    Arguments arguments;
    bool recover;
  };
  const Case cases[] = {
      {{"--state-directory=/tmp/s", "--recover", "--allow-non-root"}, true},
      {{"--recover", "--unknown"}, false},
      {{"--allow-non-root"}, false},
      {{"--lease-seconds", "--recover"}, false},  // no value: not the setting, an unknown argument
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    auto options = PowerHelperTestOptions::parse(c.arguments);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->recover, c.recover);
  }
}

TEST(PowerHelperTestOptions, AMalformedSettingRefusesTheStart) {
  for (std::string_view bad : {"--state-directory=relative", "--settings-tool=", "--allowed-caller=quandrel",
                               "--lease-seconds=0", "--lease-seconds=-1", "--lease-seconds=nan",
                               "--lease-seconds=inf", "--lease-seconds=2s", "--maintenance-interval=",
                               "--bus-address="}) {
    EXPECT_EQ(PowerHelperTestOptions::parse(Arguments{bad}), std::nullopt) << bad;
    EXPECT_EQ(PowerHelperTestOptions::parse(Arguments{"--recover", bad}), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace quandrel
