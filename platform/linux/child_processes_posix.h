#pragma once

#include <memory>

#include "platform/child_processes.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// ChildProcesses with posix_spawn. One thread watches every child through
// a process descriptor (pidfd; a short poll where the kernel offers none),
// reaps it with waitpid and posts `onExit`; it also sends the SIGKILL of a
// termination whose grace ran out.
class ChildProcessesPosix final : public ChildProcesses {
public:
  explicit ChildProcessesPosix(Executor& queue);
  ~ChildProcessesPosix() override;

  Created<ChildProcess> launch(Launch launch) override;

  struct Watcher;

private:
  std::shared_ptr<Watcher> watcher_;
};

}  // namespace quandrel::platform
