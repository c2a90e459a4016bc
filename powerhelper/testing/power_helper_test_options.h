#pragma once

// The command line of the power helper's test build, which tests run against
// a private bus, a fake settings tool and fixture folders. It is never
// installed, and the installed program accepts none of these settings.
//
// Settings, recognised anywhere on the line:
//   --bus-address=ADDRESS           a bus other than the system bus
//   --state-directory=PATH          instead of /var/lib/com.brightwerks.Quandrel.power
//   --settings-tool=PATH            instead of /usr/bin/systemctl
//   --power-supply-root=PATH        instead of /sys/class/power_supply
//   --thermal-root=PATH             instead of /sys/class/thermal
//   --allowed-caller=PATH           the one program allowed to call, instead of the installed main program
//   --lease-seconds=SECONDS         instead of 40
//   --maintenance-interval=SECONDS  instead of 2
//   --allow-root-callers            accept callers running as root (test runners often are root)
//   --allow-non-root                start without root (a test run by an ordinary user)
// The remaining arguments choose the mode exactly as in the installed program.
//
// A path must be absolute, an address not empty and a number finite and above
// 0. Unlike an unknown argument, a malformed setting refuses the start: a
// mistyped test must never fall back to the machine's own bus, state folder
// and settings tool.

#include <optional>
#include <span>
#include <string_view>

#include "powerhelper/power_helper_options.h"

namespace quandrel {

struct PowerHelperTestOptions {
  // `arguments` excludes the program path. Nothing when a setting is malformed.
  static std::optional<PowerHelperOptions> parse(std::span<const std::string_view> arguments);
};

}  // namespace quandrel
