#include "powerhelper/power_supply_reader.h"

#include <gtest/gtest.h>

#include "powerhelper/testing/temporary_directory.h"

namespace quandrel {
namespace {

using testing::TemporaryDirectory;

struct Supply {
  std::string name;
  std::string type;
  std::string online;  // empty: no "online" file
  std::string scope;   // empty: no "scope" file
};

TEST(PowerSupplyReader, TellsExternalPowerFromBattery) {
  struct Case {
    std::string name;
    std::vector<Supply> supplies;
    std::optional<PowerSource> expected;
  };
  const Supply battery{"BAT0", "Battery", "", ""};
  const Case cases[] = {
      {"adapter plugged in", {{"AC", "Mains", "1\n", ""}, battery}, PowerSource::external},
      {"adapter unplugged", {{"AC", "Mains", "0\n", ""}, battery}, PowerSource::battery},
      {"battery only", {battery}, PowerSource::battery},
      {"charging over USB-C", {{"ucsi-source-psy-1", "USB", "1", ""}, {"AC", "Mains", "0", ""}, battery},
       PowerSource::external},
      {"no battery at all", {{"AC", "Mains", "0", ""}}, PowerSource::external},
      {"nothing reported", {}, PowerSource::external},
      // A mouse's battery is not the system's.
      {"only a peripheral battery", {{"hidpp_battery_0", "Battery", "", "Device"}}, PowerSource::external},
      {"a peripheral charger online", {{"dock", "USB", "1", "Device"}, battery}, PowerSource::battery},
      {"adapter without an online file", {{"AC", "Mains", "", ""}, battery}, PowerSource::battery},
      {"unreadable online value", {{"AC", "Mains", "yes", ""}, battery}, PowerSource::battery},
  };
  for (const auto& c : cases) {
    TemporaryDirectory root;
    std::filesystem::create_directories(root / "power_supply");
    for (const auto& supply : c.supplies) {
      root.write("power_supply/" + supply.name + "/type", supply.type + "\n");
      if (!supply.online.empty()) root.write("power_supply/" + supply.name + "/online", supply.online);
      if (!supply.scope.empty()) root.write("power_supply/" + supply.name + "/scope", supply.scope + "\n");
    }
    EXPECT_EQ(PowerSupplyReader(root / "power_supply").providingSource(), c.expected) << c.name;
  }
}

TEST(PowerSupplyReader, AMissingFolderIsUnknown) {
  TemporaryDirectory root;
  EXPECT_EQ(PowerSupplyReader(root / "missing").providingSource(), std::nullopt);
}

}  // namespace
}  // namespace quandrel
