#pragma once

// The power helper's command line.
//
// The mode: exactly one remaining argument "--recover" runs one recovery of a
// saved sleep setting and exits; no remaining argument, or anything else,
// serves the bus until a termination signal.
//
// Settings, recognised anywhere on the line and not counted as remaining
// arguments. Each defaults to the installed system's value; the installed
// unit and bus files pass none of them. They exist so tests can run the
// helper against a private bus, a fake settings tool and fixture folders:
//   --bus-address=ADDRESS           a bus other than the system bus
//   --state-directory=PATH          instead of /var/lib/com.brightwerks.Quandrel.power
//   --settings-tool=PATH            instead of /usr/bin/systemctl
//   --power-supply-root=PATH        instead of /sys/class/power_supply
//   --thermal-root=PATH             instead of /sys/class/thermal
//   --allowed-caller=PATH           the one program allowed to call, instead of the installed main program
//   --lease-seconds=SECONDS         instead of 40
//   --maintenance-interval=SECONDS  instead of 2
// and two switches that weaken the checks, for tests only:
//   --allow-root-callers            accept callers running as root (test runners often are root)
//   --allow-non-root                start without root (a test run by an ordinary user)
// A path must be absolute and a number finite and above 0; a bad setting
// fails the start-up check.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "powerhelper/power_daemon.h"

namespace quandrel {

struct PowerHelperOptions {
  static constexpr std::string_view kRecover = "--recover";

  bool recover = false;
  std::string busAddress;  // empty: the system bus
  std::filesystem::path stateDirectory;
  std::filesystem::path settingsTool;
  std::filesystem::path powerSupplyRoot;
  std::filesystem::path thermalRoot;
  std::filesystem::path allowedCaller;
  bool allowRootCallers = false;
  bool allowNonRoot = false;
  PowerDaemon::Timing timing;

  // The defaults of the installed system.
  PowerHelperOptions();

  // `arguments` excludes the program path. Nothing when a setting is malformed.
  static std::optional<PowerHelperOptions> parse(std::span<const std::string_view> arguments);
};

}  // namespace quandrel
