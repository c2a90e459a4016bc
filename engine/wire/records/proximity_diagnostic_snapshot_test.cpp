#include "engine/wire/records/proximity_diagnostic_snapshot.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/wire/wire_test_support.h"

namespace quandrel {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ProximityDiagnosticSnapshot, PlausibilityBoundsRssiThresholdsAndAges) {
  const struct {
    const char* what;
    void (*change)(ProximityDiagnosticSnapshot&);
    bool valid;
  } cases[] = {
      {"defaults", [](ProximityDiagnosticSnapshot&) {}, true},
      {"rssi -110", [](ProximityDiagnosticSnapshot& s) { s.rssi = -110; }, true},
      {"rssi -1", [](ProximityDiagnosticSnapshot& s) { s.rssi = -1; }, true},
      {"rssi -0.5", [](ProximityDiagnosticSnapshot& s) { s.rssi = -0.5; }, false},
      {"rssi -111", [](ProximityDiagnosticSnapshot& s) { s.rssi = -111; }, false},
      {"rssi NaN", [](ProximityDiagnosticSnapshot& s) { s.rssi = kNaN; }, false},
      {"rssi infinite", [](ProximityDiagnosticSnapshot& s) { s.rssi = -kInfinity; }, false},
      {"equal thresholds", [](ProximityDiagnosticSnapshot& s) { s.awayThreshold = s.nearbyThreshold; }, false},
      {"nearby below away", [](ProximityDiagnosticSnapshot& s) { s.nearbyThreshold = -80; }, false},
      {"away -121", [](ProximityDiagnosticSnapshot& s) { s.awayThreshold = -121; }, false},
      {"nearby 0", [](ProximityDiagnosticSnapshot& s) { s.nearbyThreshold = 0; }, false},
      {"nearby NaN", [](ProximityDiagnosticSnapshot& s) { s.nearbyThreshold = kNaN; }, false},
      {"age a day", [](ProximityDiagnosticSnapshot& s) { s.measuredAgeMS = 86'400'000; }, true},
      {"age negative zero", [](ProximityDiagnosticSnapshot& s) { s.checkedAgeMS = -0.0; }, true},
      {"age over a day", [](ProximityDiagnosticSnapshot& s) { s.measuredAgeMS = 86'400'001; }, false},
      {"age -1", [](ProximityDiagnosticSnapshot& s) { s.checkedAgeMS = -1; }, false},
      {"age NaN", [](ProximityDiagnosticSnapshot& s) { s.checkedAgeMS = kNaN; }, false},
  };
  for (const auto& c : cases) {
    ProximityDiagnosticSnapshot snapshot;
    c.change(snapshot);
    EXPECT_EQ(snapshot.valid(), c.valid) << c.what;
  }
}

TEST(ProximityDiagnosticSnapshot, AbsentFieldsAreLeftOutAndReadBackAsAbsent) {
  ProximityDiagnosticSnapshot snapshot;
  snapshot.estimate = ProximityState::away;
  snapshot.readiness = BluetoothReadiness::ready;
  snapshot.hasTarget = true;
  const json::Json written = snapshot.toJson();
  for (const char* key : {"localAdvertisement", "advertisement", "remoteReadiness", "rssi", "received",
                          "measuredAgeMS", "checkedAgeMS"}) {
    EXPECT_FALSE(written.contains(key)) << key;
  }
  EXPECT_EQ(written["estimate"], "away");
  EXPECT_EQ(ProximityDiagnosticSnapshot::fromJson(written), snapshot);

  snapshot.localAdvertisement = ProximityAdvertisement::Status::ready;
  snapshot.remoteReadiness = BluetoothReadiness::poweredOff;
  snapshot.rssi = -62.5;
  snapshot.received = false;
  snapshot.measuredAgeMS = 1200;
  EXPECT_EQ(ProximityDiagnosticSnapshot::fromJson(snapshot.toJson()), snapshot);
}

TEST(ProximityDiagnosticSnapshot, AMissingRequiredKeyOrAnUnknownWordFailsAndUnknownKeysAreIgnored) {
  json::Json written = ProximityDiagnosticSnapshot().toJson();
  written["somethingNew"] = 3;
  EXPECT_NO_THROW(ProximityDiagnosticSnapshot::fromJson(written));
  json::Json withoutFlag = written;
  withoutFlag.erase("advertisingPending");
  EXPECT_ANY_THROW(ProximityDiagnosticSnapshot::fromJson(withoutFlag));
  json::Json badWord = written;
  badWord["state"] = "Nearby";
  EXPECT_ANY_THROW(ProximityDiagnosticSnapshot::fromJson(badWord));
  json::Json nullOptional = written;
  nullOptional["rssi"] = nullptr;
  EXPECT_FALSE(ProximityDiagnosticSnapshot::fromJson(nullOptional).rssi.has_value());
}

}  // namespace
}  // namespace quandrel
