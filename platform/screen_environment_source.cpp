#include "platform/screen_environment_source.h"

namespace quandrel::platform {

namespace {

template <typename T>
void fill(std::optional<T>& into, const std::optional<T>& from) {
  if (!into && from) into = from;
}

}  // namespace

void fillAbsent(ScreenEnvironmentReading& into, const ScreenEnvironmentReading& from) {
  fill(into.lidPresent, from.lidPresent);
  fill(into.lidClosed, from.lidClosed);
  fill(into.onBattery, from.onBattery);
  fill(into.sleepBlocked, from.sleepBlocked);
  fill(into.docked, from.docked);
  fill(into.lidSwitchAction, from.lidSwitchAction);
  fill(into.lidSwitchActionExternalPower, from.lidSwitchActionExternalPower);
  fill(into.lidSwitchActionDocked, from.lidSwitchActionDocked);
  fill(into.displays, from.displays);
  fill(into.displaysAsleep, from.displaysAsleep);
}

}  // namespace quandrel::platform
