#pragma once

// The power helper's command line and the settings it runs with.
//
// The installed program takes no settings. Exactly one argument "--recover"
// runs one recovery of a saved sleep setting and exits; no argument, or
// anything else (unknown or malformed options included), serves the bus until
// a termination signal. Either way it runs with the installed system's
// settings, the defaults below.
//
// Only the test build of the program (powerhelper/testing, never installed)
// changes the settings, to run the helper against a private bus, a fake
// settings tool and fixture folders, and to let a test process call it.

#include <filesystem>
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
  // The one program allowed to call the helper.
  std::filesystem::path allowedCaller;
  // Accept callers running as root (test runners often are root).
  bool allowRootCallers = false;
  // Start without root (a test run by an ordinary user).
  bool allowNonRoot = false;
  PowerDaemon::Timing timing;

  // The defaults of the installed system.
  PowerHelperOptions();

  // The installed program's reading of its arguments (the program path
  // excluded): only the mode; every other setting keeps its default.
  static PowerHelperOptions parse(std::span<const std::string_view> arguments);
};

}  // namespace quandrel
