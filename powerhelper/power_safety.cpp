#include "powerhelper/power_safety.h"

namespace quandrel {

PowerSafety::PowerSafety(PowerSupplyReader supplies, ThermalReader thermal)
    : supplies_(std::move(supplies)), thermal_(std::move(thermal)) {}

bool PowerSafety::safe() const {
  ThermalState thermal = thermal_.state();
  if (thermal == ThermalState::serious || thermal == ThermalState::critical) return false;
  return supplies_.providingSource() == PowerSource::external;
}

}  // namespace quandrel
