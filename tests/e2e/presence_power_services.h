#pragma once

// The power services of one computer of a whole-program test, as the system
// bus of a laptop offers them: python3-dbusmock's logind and UPower
// templates on that machine's own system bus (the bus its program is
// started with), so each side has a login manager that hands out
// inhibitors and a power daemon with a lid of its own. The test reads and
// changes them as the machine's administrator would, with busctl: the
// inhibitors logind holds, and the lid UPower reports. Both mocks end when
// the object goes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/linux/testing/child_process.h"
#include "tests/e2e/program_side.h"

namespace quandrel::testing {

// One inhibitor as logind lists it.
struct Inhibitor {
  std::string what;
  std::string who;
  std::string why;
  std::string mode;
};

class PowerServicesMock {
public:
  static constexpr const char* kLogind = "org.freedesktop.login1";
  static constexpr const char* kUPower = "org.freedesktop.UPower";

  // Why this machine cannot run the mocks; empty when it can.
  static std::string machineProblem() {
    if (!std::filesystem::exists("/usr/bin/busctl")) return "/usr/bin/busctl is missing";
    if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
      return "python3-dbusmock is missing (scripts/setup installs it)";
    }
    return {};
  }

  // Starts both mocks on the bus at `systemBus`, the lid open or closed as
  // `lidClosed` says, logging to `output`/<label>-logind.log and
  // -upower.log. `problem()` says why when they did not come up.
  PowerServicesMock(const std::string& label, std::string systemBus, const std::filesystem::path& output,
                    bool lidClosed = false)
      : bus_(std::move(systemBus)) {
    logind_ = start("logind", "{}", output / (label + "-logind.log"));
    const std::string lid = std::string("{\"LidIsPresent\": true, \"LidIsClosed\": ") + (lidClosed ? "true" : "false") +
                            ", \"OnBattery\": false}";
    upower_ = start("upower", lid, output / (label + "-upower.log"));
    for (const char* name : {kLogind, kUPower}) {
      if (!waitUntil([&] { return hasOwner(name); }, kDesktopPatience)) {
        problem_ += std::string(name) + " did not appear on " + bus_ + "\n" +
                    readTextFile(output / (label + "-logind.log")) + readTextFile(output / (label + "-upower.log"));
      }
    }
  }

  PowerServicesMock(const PowerServicesMock&) = delete;
  PowerServicesMock& operator=(const PowerServicesMock&) = delete;

  const std::string& problem() const { return problem_; }

  // The inhibitors logind holds now; nothing when it cannot be asked.
  std::optional<std::vector<Inhibitor>> inhibitors() const {
    const auto reply = call({kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors"});
    if (!reply || !(*reply)["data"].is_array() || (*reply)["data"].empty()) return std::nullopt;
    std::vector<Inhibitor> found;
    for (const auto& entry : (*reply)["data"][0]) {
      if (!entry.is_array() || entry.size() < 4) return std::nullopt;
      found.push_back({entry[0].get<std::string>(), entry[1].get<std::string>(), entry[2].get<std::string>(),
                       entry[3].get<std::string>()});
    }
    return found;
  }

  // The idle inhibitors among them that block.
  std::optional<int> idleBlocks() const {
    const auto held = inhibitors();
    if (!held) return std::nullopt;
    int count = 0;
    for (const auto& inhibitor : *held) {
      if (inhibitor.what.find("idle") != std::string::npos && inhibitor.mode == "block") ++count;
    }
    return count;
  }

  // Whether any inhibitor blocks sleep itself (the program must never take one).
  bool blocksSleep() const {
    const auto held = inhibitors();
    if (!held) return false;
    for (const auto& inhibitor : *held) {
      if (inhibitor.what.find("sleep") != std::string::npos) return true;
    }
    return false;
  }

  // Closes or opens the lid: UPower's property changes and is announced, as
  // the daemon announces a lid switch.
  bool setLidClosed(bool closed) const {
    return call({kUPower, "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}", kUPower,
                 "1", "LidIsClosed", "b", closed ? "true" : "false"})
        .has_value();
  }

  // Changes the lid without announcing it, as a daemon that missed a lid
  // switch would: only a program that reads UPower again learns it.
  bool setLidClosedQuietly(bool closed) const {
    if (!quietLid_) {
      quietLid_ = call({kUPower, "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock", "AddMethod", "sssss", kUPower,
                        "QuietLid", "b", "", "self.props['org.freedesktop.UPower']['LidIsClosed'] = args[0]"})
                      .has_value();
      if (!quietLid_) return false;
    }
    return call({kUPower, "/org/freedesktop/UPower", kUPower, "QuietLid", "b", closed ? "true" : "false"}).has_value();
  }

private:
  ChildProcess start(const std::string& name, const std::string& parameters, const std::filesystem::path& log) {
    return ChildProcess({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + bus_, "/usr/bin/python3", "-m", "dbusmock", "--system",
                         "--template", name, "--parameters", parameters},
                        log);
  }

  bool hasOwner(const std::string& name) const {
    const auto reply = call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                             "s", name});
    return reply && (*reply)["data"].is_array() && !(*reply)["data"].empty() && (*reply)["data"][0] == true;
  }

  // A busctl call on the machine's bus: its reply as JSON (an empty object
  // for a reply without values), nothing when the call failed.
  std::optional<nlohmann::json> call(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{"/usr/bin/busctl", "--address=" + bus_, "--json=short", "call"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The exit status follows the reply on a line of its own.
    std::string output = commandOutput(shellLine(argv) + " 2>/dev/null; echo; echo $?");
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const auto statusLine = output.rfind('\n');
    if (statusLine == std::string::npos || output.substr(statusLine + 1) != "0") return std::nullopt;
    output.resize(statusLine);
    if (output.find_first_not_of(" \n") == std::string::npos) return nlohmann::json::object();
    auto reply = nlohmann::json::parse(output, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
    return reply;
  }

  std::string bus_;
  ChildProcess logind_;
  ChildProcess upower_;
  std::string problem_;
  mutable bool quietLid_ = false;
};

}  // namespace quandrel::testing
