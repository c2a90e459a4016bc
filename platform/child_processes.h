#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// One child process started by ChildProcesses. Destroying the handle does
// not end the process; the service still reaps it when it ends.
//
// Threads: any thread.
class ChildProcess {
public:
  virtual ~ChildProcess() = default;
  virtual std::int32_t pid() const = 0;
  // Until the service reaped it.
  virtual bool running() const = 0;
  // Asks the process to end (SIGTERM) and kills it (SIGKILL) when it has not
  // ended `grace` seconds later. It is reaped in every case, so a process
  // that ignores the request never lingers. Nothing once it ended.
  virtual void terminate(double grace) = 0;
};

// Starting programs as child processes and hearing when they end.
//
// A program is executed directly from its absolute path with an argument
// vector: no shell, no search path, nothing in it is interpreted. The child
// gets the given descriptors as its standard input and output (the null
// device where none is given), inherits standard error and the environment,
// and starts with no signal blocked and every signal's default handling.
// It holds no other descriptor of this process (every one is close-on-exec,
// and the child closes any other before it runs the program), so it holds
// only the ends it was handed.
//
// Threads: `launch` from any thread; `onExit` runs on the Executor the
// service was made for (Platform::createChildProcesses), never inline.
// Lifetime: a child still running when the service is destroyed is killed
// and reaped.
class ChildProcesses {
public:
  struct Launch {
    // Absolute path of the executable.
    std::string program;
    // argv[1...]; argv[0] is `program`.
    std::vector<std::string> arguments;
    // Become the child's standard input and output; -1: the null device.
    // They stay the caller's (close your copies after `launch`).
    int standardInput = -1;
    int standardOutput = -1;
    // Once, after the child ended and was reaped, with its wait status.
    std::function<void(int status)> onExit;
  };

  virtual ~ChildProcesses() = default;
  // Starts the child; an error when it could not be started (nothing then
  // runs and `onExit` is never called).
  virtual Created<ChildProcess> launch(Launch launch) = 0;
};

}  // namespace quandrel::platform
