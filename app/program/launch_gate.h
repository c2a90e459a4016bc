#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/program/instance_request.h"
#include "app/program/instance_server.h"

namespace quandrel {

// The arguments that name things to open (links), in order: every argument
// after the program's name except options ("-..."), and except the values of
// "--permission-relaunch-parent", "--permission-resume" and "--paste-into".
std::vector<std::string> openArguments(const std::vector<std::string>& arguments);

// What this start asks of the program: with "--paste-into <folder>" (the
// desktop action), a paste into that folder; else to open `openArguments`.
// Nothing when "--paste-into" has no value, comes twice, or its folder is not
// one InstanceRequest admits.
std::optional<InstanceRequest> startRequest(const std::vector<std::string>& arguments);

inline constexpr std::string_view kPermissionResumeArgument = "--permission-resume";

// What start-up decides before any window exists, in this order:
//   1. with "--permission-relaunch-parent <pid>" naming a running instance of
//      this program, wait for it to go (RelaunchWait; giving up ends this
//      start quietly);
//   2. claim the single instance (claimInstance): a start whose links a
//      running instance took ends here; one that could not reach the running
//      instance ends with a failure; where no instance socket can be had the
//      program runs alone.
struct LaunchGate {
  bool run = false;
  int exitCode = 0;
  // The running instance's socket, when this start is it.
  std::unique_ptr<InstanceServer> instance;
};

// Blocks the calling thread while it waits (at most about 10 s for a replaced
// instance, a few seconds to reach a running one). Logs every decision.
LaunchGate passLaunchGate(const std::vector<std::string>& arguments);

}  // namespace quandrel
