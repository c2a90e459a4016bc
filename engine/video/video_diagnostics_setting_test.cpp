#include "engine/video/video_diagnostics_setting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quandrel {
namespace {

TEST(VideoDiagnosticsSettingTest, OnlyPlainDecimalSecondsAreRead) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"30", 30.0}, {"12.5", 12.5}, {"0", 0.0}, {"10000", 10000.0},
      {"", std::nullopt}, {"-5", std::nullopt}, {"+5", std::nullopt}, {"1e3", std::nullopt},
      {"inf", std::nullopt}, {"nan", std::nullopt}, {"30s", std::nullopt}, {" 30", std::nullopt},
      {"1.2.3", std::nullopt}, {"99999999999999999999999999999999999", std::nullopt},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(parseDiagnosticSeconds(text), expected) << '"' << text << '"';
}

TEST(VideoDiagnosticsSettingTest, ReadsBothVariablesIndependently) {
  std::map<std::string, std::string> environment{{kViewLatencyVariable, "45"}, {kVideoMeasurementsVariable, "x"}};
  auto lookup = [&](const char* name) -> const char* {
    auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  VideoDiagnosticsSettings settings = readVideoDiagnosticsSettings(lookup);
  EXPECT_EQ(settings.measurementsSeconds, std::nullopt);
  EXPECT_EQ(settings.latencySeconds, 45.0);
  environment.clear();
  settings = readVideoDiagnosticsSettings(lookup);
  EXPECT_EQ(settings.measurementsSeconds, std::nullopt);
  EXPECT_EQ(settings.latencySeconds, std::nullopt);
}

TEST(VideoDiagnosticsSettingTest, SwitchesOnOnlyTheNamedDiagnosticsOfTheTelemetryGiven) {
  double now = 100;
  auto uptime = [&now] { return now; };
  auto ignore = [](const std::string&) {};
  VideoTelemetry switched(uptime, ignore, ignore);
  VideoTelemetry untouched(uptime, ignore, ignore);
  applyVideoDiagnosticsSettings({.measurementsSeconds = std::nullopt, .latencySeconds = 30}, switched);
  EXPECT_TRUE(switched.latency().isEnabled());
  EXPECT_FALSE(switched.measurements().isSwitchedOn());
  EXPECT_FALSE(untouched.latency().isEnabled()) << "nothing is shared between telemetry objects";
  now += 31;
  EXPECT_FALSE(switched.latency().isEnabled()) << "on for the seconds given only";

  applyVideoDiagnosticsSettings({.measurementsSeconds = 10, .latencySeconds = std::nullopt}, switched);
  EXPECT_TRUE(switched.measurements().isSwitchedOn());
  EXPECT_FALSE(switched.latency().isEnabled());
}

}  // namespace
}  // namespace quandrel
