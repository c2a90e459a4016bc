#include "powerhelper/thermal_reader.h"

#include <gtest/gtest.h>

#include "powerhelper/power_safety.h"
#include "powerhelper/testing/temporary_directory.h"

namespace quandrel {
namespace {

using testing::TemporaryDirectory;

struct Trip {
  std::string type;
  std::string temperature;
};

struct Zone {
  std::string temperature;  // empty: unreadable
  std::vector<Trip> trips;
};

void writeZones(const TemporaryDirectory& root, const std::vector<Zone>& zones) {
  std::filesystem::create_directories(root / "thermal");
  // Cooling devices sit beside the zones and are not zones.
  root.write("thermal/cooling_device0/type", "Processor\n");
  for (std::size_t z = 0; z < zones.size(); ++z) {
    std::string zone = "thermal/thermal_zone" + std::to_string(z) + "/";
    if (!zones[z].temperature.empty()) root.write(zone + "temp", zones[z].temperature + "\n");
    for (std::size_t t = 0; t < zones[z].trips.size(); ++t) {
      std::string trip = zone + "trip_point_" + std::to_string(t);
      root.write(trip + "_type", zones[z].trips[t].type + "\n");
      root.write(trip + "_temp", zones[z].trips[t].temperature + "\n");
    }
  }
}

TEST(ThermalReader, TheWorstZoneAgainstItsOwnTripPointsDecides) {
  struct Case {
    std::string name;
    std::vector<Zone> zones;
    ThermalState expected;
  };
  const std::vector<Trip> laptop{{"active", "60000"}, {"passive", "90000"}, {"critical", "105000"}};
  const Case cases[] = {
      {"cool", {{"45000", laptop}}, ThermalState::nominal},
      {"fans running", {{"60000", laptop}}, ThermalState::fair},
      {"throttling", {{"90000", laptop}}, ThermalState::serious},
      {"at the critical trip", {{"105000", laptop}}, ThermalState::critical},
      {"hot trip", {{"80000", {{"hot", "80000"}}}}, ThermalState::critical},
      {"one hot zone among cool ones", {{"30000", laptop}, {"95000", laptop}}, ThermalState::serious},
      {"no trip points", {{"99000", {}}}, ThermalState::nominal},
      {"unset trip points", {{"50000", {{"passive", "0"}, {"critical", "-273200"}}}}, ThermalState::nominal},
      {"unreadable sensor", {{"", laptop}}, ThermalState::nominal},
      {"garbage temperature", {{"hot", laptop}}, ThermalState::nominal},
      {"no zones", {}, ThermalState::nominal},
  };
  for (const auto& c : cases) {
    TemporaryDirectory root;
    writeZones(root, c.zones);
    EXPECT_EQ(ThermalReader(root / "thermal").state(), c.expected) << c.name;
  }
}

TEST(PowerSafety, SafeOnlyOnExternalPowerBelowTheThrottlingPoint) {
  struct Case {
    std::string name;
    std::string online;
    std::string temperature;
    bool safe;
  };
  const Case cases[] = {
      {"plugged in and cool", "1", "50000", true},
      {"plugged in with fans running", "1", "70000", true},
      {"plugged in and throttling", "1", "91000", false},
      {"on battery", "0", "50000", false},
  };
  for (const auto& c : cases) {
    TemporaryDirectory root;
    root.write("power_supply/AC/type", "Mains\n");
    root.write("power_supply/AC/online", c.online + "\n");
    root.write("power_supply/BAT0/type", "Battery\n");
    writeZones(root, {{c.temperature, {{"active", "60000"}, {"passive", "90000"}}}});
    PowerSafety safety{PowerSupplyReader(root / "power_supply"), ThermalReader(root / "thermal")};
    EXPECT_EQ(safety.safe(), c.safe) << c.name;
  }
  TemporaryDirectory empty;
  PowerSafety unknownSource{PowerSupplyReader(empty / "missing"), ThermalReader(empty / "missing")};
  EXPECT_FALSE(unknownSource.safe());
}

}  // namespace
}  // namespace quandrel
