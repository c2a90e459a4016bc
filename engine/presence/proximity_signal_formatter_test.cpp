#include "engine/presence/proximity_signal_formatter.h"

#include <gtest/gtest.h>

namespace quandrel {
namespace {

// 2026-03-02 10:15:02 UTC and 10:14:30 UTC.
const Date kChecked = Date::fromUnixSeconds(1772446502);
const Date kMeasured = Date::fromUnixSeconds(1772446470);

TEST(ProximitySignalFormatter, EachKindOfMeasurementHasItsLine) {
  const struct {
    std::optional<ProximitySignal> signal;
    std::string line;
  } cases[] = {
      {std::nullopt, "No Bluetooth scan result yet"},
      {ProximitySignal{-62.4, kChecked, kChecked, true}, "Last check 10:15:02 · RSSI -62 dBm"},
      {ProximitySignal{-70.6, kMeasured, kChecked, false}, "Last check 10:15:02: no signal · Last RSSI -71 dBm at 10:14:30"},
      {ProximitySignal{std::nullopt, std::nullopt, kChecked, true}, "Last check 10:15:02: no signal"},
      {ProximitySignal{-60, std::nullopt, kChecked, false}, "Last check 10:15:02: no signal"},
  };
  for (const auto& c : cases) {
    ProximitySignalFormatter formatter;
    EXPECT_EQ(formatter.string(c.signal, "en-GB", "UTC"), c.line);
  }
}

TEST(ProximitySignalFormatter, TheSameSignalRendersOnceAndANewTimeZoneRendersAndBuildsAgain) {
  ProximitySignalFormatter formatter;
  const ProximitySignal signal{-62, kChecked, kChecked, true};
  formatter.string(signal, "en-GB", "UTC");
  formatter.string(signal, "en-GB", "UTC");
  EXPECT_EQ(formatter.renderCount(), 1);
  EXPECT_EQ(formatter.formatterBuildCount(), 1);
  EXPECT_EQ(formatter.string(signal, "en-GB", "Europe/Berlin"), "Last check 11:15:02 · RSSI -62 dBm");
  EXPECT_EQ(formatter.renderCount(), 2);
  EXPECT_EQ(formatter.formatterBuildCount(), 2);
}

TEST(ProximityDiagnostics, OnlyAChangedSignalIsPublished) {
  ProximityDiagnostics diagnostics;
  EXPECT_FALSE(diagnostics.update(std::nullopt));
  const ProximitySignal signal{-62, kChecked, kChecked, true};
  EXPECT_TRUE(diagnostics.update(signal));
  EXPECT_FALSE(diagnostics.update(signal));
  EXPECT_TRUE(diagnostics.update(ProximitySignal{-62, kChecked, kMeasured, true}));
}

}  // namespace
}  // namespace quandrel
