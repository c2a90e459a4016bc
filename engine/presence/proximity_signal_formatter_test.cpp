#include "engine/presence/proximity_signal_formatter.h"

#include <gtest/gtest.h>

#include "runtime/app_localization.h"

namespace quandrel {
namespace {

// 2026-03-02 10:15:02 UTC and 10:14:30 UTC.
const Date kChecked = Date::fromUnixSeconds(1772446502);
const Date kMeasured = Date::fromUnixSeconds(1772446470);

TEST(ProximitySignalFormatter, EachKindOfMeasurementHasItsLine) {
  using Status = ProximitySignalStatus;
  const struct {
    std::optional<ProximitySignal> signal;
    UserText<Status> line;
  } cases[] = {
      {std::nullopt, Status::noResult},
      {ProximitySignal{-62.4, kChecked, kChecked, true}, {Status::heard, {"10:15:02", "-62"}}},
      {ProximitySignal{-70.6, kMeasured, kChecked, false}, {Status::missedAfterHeard, {"10:15:02", "-71", "10:14:30"}}},
      {ProximitySignal{std::nullopt, std::nullopt, kChecked, true}, {Status::missed, {"10:15:02"}}},
      {ProximitySignal{-60, std::nullopt, kChecked, false}, {Status::missed, {"10:15:02"}}},
  };
  for (const auto& c : cases) {
    ProximitySignalFormatter formatter;
    const auto line = formatter.status(c.signal, "en-GB", "UTC");
    EXPECT_EQ(line.kind, c.line.kind);
    EXPECT_EQ(line.arguments, c.line.arguments);
  }
}

TEST(ProximitySignalFormatter, TheSameSignalRendersOnceAndANewTimeZoneRendersAndBuildsAgain) {
  ProximitySignalFormatter formatter;
  const ProximitySignal signal{-62, kChecked, kChecked, true};
  formatter.status(signal, "en-GB", "UTC");
  formatter.status(signal, "en-GB", "UTC");
  EXPECT_EQ(formatter.renderCount(), 1);
  EXPECT_EQ(formatter.formatterBuildCount(), 1);
  EXPECT_EQ(formatter.status(signal, "en-GB", "Europe/Berlin").arguments,
            (std::vector<std::string>{"11:15:02", "-62"}));
  EXPECT_EQ(formatter.renderCount(), 2);
  EXPECT_EQ(formatter.formatterBuildCount(), 2);
}

TEST(ProximityDiagnostics, OnlyAChangedSignalIsPublished) {
  const AppLocalization localization({}, {"en"});
  ProximityDiagnostics diagnostics(localization);
  EXPECT_FALSE(diagnostics.update(std::nullopt));
  const ProximitySignal signal{-62, kChecked, kChecked, true};
  EXPECT_TRUE(diagnostics.update(signal));
  EXPECT_FALSE(diagnostics.update(signal));
  EXPECT_TRUE(diagnostics.update(ProximitySignal{-62, kChecked, kMeasured, true}));
}

}  // namespace
}  // namespace quandrel
