#pragma once

#include <filesystem>
#include <string>

#include "app/program/instance_server.h"

namespace quandrel {

// Asks the running instance of this user (single_instance.h) to quit: its
// process, as the single-instance socket names it (SO_PEERCRED, after the
// usual check that it is this user's), receives SIGTERM, which takes the
// program's normal quit path; then waits until the instance lock is free.
// Nothing is sent over the socket, so an older build quits the same way.
struct InstanceQuit {
  enum class Outcome {
    noneRunning,   // no instance held the lock
    quit,          // the instance ended within the wait
    stillRunning,  // it holds the lock after the wait, or could not be reached
  };
  Outcome outcome;
  // Why, for stillRunning.
  std::string reason;
};

// Blocks the calling thread for at most about `waitSeconds`.
InstanceQuit quitRunningInstance(const std::filesystem::path& folder, double waitSeconds = 10.0,
                                 const InstanceOptions& options = {});

}  // namespace quandrel
