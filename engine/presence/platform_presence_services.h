#pragma once

// The presence engines on this machine's platform services: the screen
// environment report made of one platform reading, the monitor's reader and
// watch on a ScreenEnvironmentSource, and the keep-awake coordinator's power
// on PowerAssertions. The owner plugs these into
// ScreenEnvironmentMonitor::Services and KeepAwakeCoordinator::make.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/presence/keep_awake_coordinator.h"
#include "engine/presence/screen_environment_monitor.h"
#include "engine/wire/records/screen_environment.h"
#include "platform/power_assertions.h"
#include "platform/screen_environment_source.h"

namespace quandrel {

// The name the assertions carry where the system shows them.
inline constexpr std::string_view kKeepAwakeAssertionName = "Quandrel paired workspace Keep Awake";

// The report of one reading, version 1, with the keep-awake and closed-lid
// fields absent:
// - lid: not present when the power daemon says there is no lid; closed or
//   open as it says; unknown when it could not be asked;
// - on external power exactly when not on battery;
// - displays: every connected display counts; the first 32 are listed, all
//   asleep when power saving has put the displays to sleep;
// - system sleep disabled while a blocking sleep inhibitor is held;
// - clamshell causes sleep when the lid switch action that applies now
//   (docked, else on external power, else on battery) stops the machine
//   (suspend, hibernate, power off, ...), not for "ignore" or "lock", absent
//   for an action it does not know.
ScreenEnvironment screenEnvironmentFrom(const platform::ScreenEnvironmentReading& reading);

// Whether closing the lid stops the machine under lid switch `action`;
// absent for a text that names no known action.
std::optional<bool> lidActionStopsMachine(std::string_view action);

// The monitor's reader: reads `source` and makes its report.
std::function<ScreenEnvironment()> screenEnvironmentReader(std::shared_ptr<platform::ScreenEnvironmentSource> source);

// The monitor's watch: a watch of `source`; null when it cannot watch.
std::function<std::unique_ptr<ScreenEnvironmentMonitor::Watch>(std::function<void()>)> screenEnvironmentWatcher(
    std::shared_ptr<platform::ScreenEnvironmentSource> source);

// The coordinator's power: acquiring is holding the piece of `assertions`
// against idle system sleep (named kKeepAwakeAssertionName; the display
// piece alone, when that one fails, is dropped again and counts as not
// held), releasing drops them all, a pulse declares user activity, and it is
// held while that piece still is.
KeepAwakeCoordinator::Power keepAwakePower(std::shared_ptr<platform::PowerAssertions> assertions);

}  // namespace quandrel
