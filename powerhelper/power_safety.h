#pragma once

// The helper's safety test: the sleep override may be on only while the
// machine runs on external power at a nominal or fair thermal state.

#include "powerhelper/power_supply_reader.h"
#include "powerhelper/thermal_reader.h"

namespace quandrel {

class PowerSafety {
public:
  PowerSafety(PowerSupplyReader supplies, ThermalReader thermal);

  // False at a serious or critical thermal state, when the power source is
  // unknown, and on battery.
  bool safe() const;

private:
  PowerSupplyReader supplies_;
  ThermalReader thermal_;
};

}  // namespace quandrel
