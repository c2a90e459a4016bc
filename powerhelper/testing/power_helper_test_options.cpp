#include "powerhelper/testing/power_helper_test_options.h"

#include <charconv>
#include <cmath>
#include <vector>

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

struct PathSetting {
  std::string_view prefix;
  std::filesystem::path PowerHelperOptions::*field;
};
constexpr PathSetting kPaths[] = {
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
constexpr TimeSetting kTimes[] = {
    {"--lease-seconds=", &PowerDaemonTiming::leaseSeconds},
    {"--maintenance-interval=", &PowerDaemonTiming::maintenanceInterval},
};

struct Switch {
  std::string_view name;
  bool PowerHelperOptions::*field;
};
constexpr Switch kSwitches[] = {
    {"--allow-root-callers", &PowerHelperOptions::allowRootCallers},
    {"--allow-non-root", &PowerHelperOptions::allowNonRoot},
};

constexpr std::string_view kBusAddress = "--bus-address=";

enum class Taken { no, yes, malformed };

// Applies `argument` to `options` when it is one of the settings.
Taken take(std::string_view argument, PowerHelperOptions& options) {
  for (const auto& setting : kPaths) {
    if (!argument.starts_with(setting.prefix)) continue;
    auto path = absolutePath(argument.substr(setting.prefix.size()));
    if (!path) return Taken::malformed;
    options.*setting.field = *path;
    return Taken::yes;
  }
  for (const auto& setting : kTimes) {
    if (!argument.starts_with(setting.prefix)) continue;
    auto seconds = positiveSeconds(argument.substr(setting.prefix.size()));
    if (!seconds) return Taken::malformed;
    options.timing.*setting.field = *seconds;
    return Taken::yes;
  }
  for (const auto& setting : kSwitches) {
    if (argument != setting.name) continue;
    options.*setting.field = true;
    return Taken::yes;
  }
  if (!argument.starts_with(kBusAddress)) return Taken::no;
  options.busAddress = argument.substr(kBusAddress.size());
  return options.busAddress.empty() ? Taken::malformed : Taken::yes;
}

}  // namespace

std::optional<PowerHelperOptions> PowerHelperTestOptions::parse(std::span<const std::string_view> arguments) {
  PowerHelperOptions settings;
  std::vector<std::string_view> remaining;
  for (std::string_view argument : arguments) {
    switch (take(argument, settings)) {
      case Taken::no: remaining.push_back(argument); break;
      case Taken::yes: break;
      case Taken::malformed: return std::nullopt;
    }
  }
  settings.recover = PowerHelperOptions::parse(remaining).recover;
  return settings;
}

}  // namespace quandrel
