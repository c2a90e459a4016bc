#include "app/program/launch_gate.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "app/program/relaunch_parent.h"
#include "app/program/single_instance.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"

namespace quandrel {

namespace {

const Logger& launchLogger() {
  static const Logger instance("launch");
  return instance;
}

// Waits on this thread for the replaced instance; true once it has gone.
bool replacedInstanceGone(pid_t parent) {
  DrainableMainQueue here;
  SerialQueue clockQueue("com.brightwerks.Quandrel.relaunch-wait");
  QueueScheduler clock(clockQueue);
  std::optional<RelaunchWait::Outcome> outcome;
  auto wait = RelaunchWait::start(parent, clock, here, runsThisProgram,
                                  [&outcome](RelaunchWait::Outcome result) { outcome = result; });
  while (!outcome) here.waitAndDrain(1.0);
  return *outcome == RelaunchWait::Outcome::parentGone;
}

}  // namespace

std::vector<std::string> openArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kRelaunchParentArgument || argument == kPermissionResumeArgument ||
        argument == InstanceRequest::kPasteIntoArgument) {
      ++i;
    } else if (!argument.starts_with('-')) {
      links.push_back(argument);
    }
  }
  return links;
}

std::optional<InstanceRequest> startRequest(const std::vector<std::string>& arguments) {
  const auto first = std::find(arguments.begin(), arguments.end(), InstanceRequest::kPasteIntoArgument);
  if (first == arguments.end()) return InstanceRequest::open(openArguments(arguments));
  if (first + 1 == arguments.end() || std::find(first + 1, arguments.end(), InstanceRequest::kPasteIntoArgument) !=
                                          arguments.end()) {
    return std::nullopt;
  }
  auto folder = InstanceRequest::pasteFolder(*(first + 1));
  if (!folder) return std::nullopt;
  return InstanceRequest::pasteInto(std::move(*folder));
}

LaunchGate passLaunchGate(const std::vector<std::string>& arguments) {
  const auto request = startRequest(arguments);
  if (!request) {
    launchLogger().error("The folder to paste into must be one absolute path without \".\" or \"..\"; nothing was done");
    return {.exitCode = 2};
  }
  if (auto parent = relaunchParent(arguments, ::getpid())) {
    launchLogger().notice("Waiting for the instance this one replaces ({})", {pub(*parent)});
    if (!replacedInstanceGone(*parent)) {
      launchLogger().notice("The replaced instance is still running; this start ends");
      return {};
    }
  }
  const auto folder = instanceFolder();
  if (!folder) {
    launchLogger().notice("No runtime folder (XDG_RUNTIME_DIR); running without the single-instance socket");
    return {.run = true};
  }
  auto claim = claimInstance(*folder, request->arguments());
  switch (claim.role) {
    case InstanceClaim::Role::primary:
      return {.run = true, .instance = std::move(claim.server)};
    case InstanceClaim::Role::forwarded:
      launchLogger().notice("Quandrel is already running; handed over to it");
      return {};
    case InstanceClaim::Role::unavailable:
      launchLogger().error("Single-instance socket unavailable ({}); running alone", {pub(claim.reason)});
      return {.run = true};
    case InstanceClaim::Role::failed:
      launchLogger().error("Quandrel is already running but could not be reached: {}", {pub(claim.reason)});
      return {.exitCode = 1};
  }
  return {.exitCode = 1};
}

}  // namespace quandrel
