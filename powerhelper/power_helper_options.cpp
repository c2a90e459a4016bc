#include "powerhelper/power_helper_options.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "powerhelper/power_supply_reader.h"
#include "powerhelper/settings_tool_runner.h"
#include "powerhelper/sleep_override.h"
#include "powerhelper/thermal_reader.h"
#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {

namespace {

std::optional<std::filesystem::path> absolutePath(std::string_view value) {
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<double> positiveSeconds(std::string_view value) {
  double seconds = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
      !(seconds > 0)) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

PowerHelperOptions::PowerHelperOptions()
    : stateDirectory(SleepOverride::kDefaultDirectory),
      settingsTool(SettingsToolRunner::kDefaultTool),
      powerSupplyRoot(PowerSupplyReader::kDefaultRoot),
      thermalRoot(ThermalReader::kDefaultRoot),
      allowedCaller(ClosedLidPowerIdentity::installedClient()) {}

std::optional<PowerHelperOptions> PowerHelperOptions::parse(std::span<const std::string_view> arguments) {
  PowerHelperOptions options;
  std::vector<std::string_view> remaining;

  struct PathSetting {
    std::string_view prefix;
    std::filesystem::path PowerHelperOptions::*field;
  };
  const PathSetting paths[] = {
      {"--state-directory=", &PowerHelperOptions::stateDirectory},
      {"--settings-tool=", &PowerHelperOptions::settingsTool},
      {"--power-supply-root=", &PowerHelperOptions::powerSupplyRoot},
      {"--thermal-root=", &PowerHelperOptions::thermalRoot},
      {"--allowed-caller=", &PowerHelperOptions::allowedCaller},
  };
  struct TimeSetting {
    std::string_view prefix;
    double PowerDaemonTiming::*field;
  };
  const TimeSetting times[] = {
      {"--lease-seconds=", &PowerDaemonTiming::leaseSeconds},
      {"--maintenance-interval=", &PowerDaemonTiming::maintenanceInterval},
  };
  constexpr std::string_view kBusAddress = "--bus-address=";

  for (std::string_view argument : arguments) {
    bool taken = false;
    for (const auto& setting : paths) {
      if (!argument.starts_with(setting.prefix)) continue;
      auto path = absolutePath(argument.substr(setting.prefix.size()));
      if (!path) return std::nullopt;
      options.*setting.field = *path;
      taken = true;
    }
    for (const auto& setting : times) {
      if (!argument.starts_with(setting.prefix)) continue;
      auto seconds = positiveSeconds(argument.substr(setting.prefix.size()));
      if (!seconds) return std::nullopt;
      options.timing.*setting.field = *seconds;
      taken = true;
    }
    if (argument.starts_with(kBusAddress)) {
      options.busAddress = argument.substr(kBusAddress.size());
      if (options.busAddress.empty()) return std::nullopt;
      taken = true;
    } else if (argument == "--allow-root-callers") {
      options.allowRootCallers = taken = true;
    } else if (argument == "--allow-non-root") {
      options.allowNonRoot = taken = true;
    }
    if (!taken) remaining.push_back(argument);
  }
  options.recover = remaining.size() == 1 && remaining.front() == kRecover;
  return options;
}

}  // namespace quandrel
