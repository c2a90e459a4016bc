#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_processes.h"
#include "runtime/executor.h"
#include "runtime/file_descriptor.h"

namespace quandrel::platform {

// Child processes that start nothing: each launch is recorded with a copy of
// the descriptors it was handed (so a test can play the child on real
// pipes), and the test ends a child when it likes. Thread-safe.
class FakeChildProcesses final : public ChildProcesses {
public:
  struct Launched {
    std::string program;
    std::vector<std::string> arguments;
    // Duplicates of the child's standard input and output (empty for none).
    std::shared_ptr<FileDescriptor> standardInput;
    std::shared_ptr<FileDescriptor> standardOutput;
    std::int32_t pid = 0;
    // Graces of every termination asked for, oldest first.
    std::vector<double> terminations;
  };

  explicit FakeChildProcesses(Executor& queue) : queue_(queue) {}

  Created<ChildProcess> launch(Launch launch) override;

  // Knob: while set, every launch fails with it (and is not recorded).
  void failLaunching(std::optional<PlatformError> failure);
  std::vector<Launched> launched() const;
  // Ends the child `pid` with `status` (posts its onExit); nothing when it
  // already ended.
  void exit(std::int32_t pid, int status = 0);
  bool running(std::int32_t pid) const;

private:
  struct Child;
  class Handle;

  Executor& queue_;
  mutable std::mutex mutex_;
  std::optional<PlatformError> failure_;
  std::vector<std::shared_ptr<Child>> children_;
  std::int32_t nextPid_ = 1000;
};

}  // namespace quandrel::platform
