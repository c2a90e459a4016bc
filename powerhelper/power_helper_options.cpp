#include "powerhelper/power_helper_options.h"

#include "powerhelper/power_supply_reader.h"
#include "powerhelper/settings_tool_runner.h"
#include "powerhelper/sleep_override.h"
#include "powerhelper/thermal_reader.h"
#include "powerprotocol/closed_lid_power_identity.h"

namespace quandrel {

PowerHelperOptions::PowerHelperOptions()
    : stateDirectory(SleepOverride::kDefaultDirectory),
      settingsTool(SettingsToolRunner::kDefaultTool),
      powerSupplyRoot(PowerSupplyReader::kDefaultRoot),
      thermalRoot(ThermalReader::kDefaultRoot),
      allowedCaller(ClosedLidPowerIdentity::installedClient()) {}

PowerHelperOptions PowerHelperOptions::parse(std::span<const std::string_view> arguments) {
  PowerHelperOptions options;
  options.recover = arguments.size() == 1 && arguments.front() == kRecover;
  return options;
}

}  // namespace quandrel
