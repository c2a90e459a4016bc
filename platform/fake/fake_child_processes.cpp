#include "platform/fake/fake_child_processes.h"

#include <utility>

namespace quandrel::platform {

struct FakeChildProcesses::Child {
  Launched record;
  std::function<void(int)> onExit;
  bool running = true;
};

class FakeChildProcesses::Handle final : public ChildProcess {
public:
  Handle(FakeChildProcesses& owner, std::shared_ptr<Child> child) : owner_(owner), child_(std::move(child)) {}

  std::int32_t pid() const override { return child_->record.pid; }
  bool running() const override { return owner_.running(pid()); }
  void terminate(double grace) override {
    std::lock_guard lock(owner_.mutex_);
    if (child_->running) child_->record.terminations.push_back(grace);
  }

private:
  FakeChildProcesses& owner_;
  std::shared_ptr<Child> child_;
};

namespace {
std::shared_ptr<FileDescriptor> copyOf(int fd) {
  if (fd < 0) return std::make_shared<FileDescriptor>();
  auto copy = duplicateDescriptor(fd);
  return std::make_shared<FileDescriptor>(copy ? std::move(*copy) : FileDescriptor());
}
}  // namespace

Created<ChildProcess> FakeChildProcesses::launch(Launch launch) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  auto child = std::make_shared<Child>();
  child->record.program = launch.program;
  child->record.arguments = launch.arguments;
  child->record.standardInput = copyOf(launch.standardInput);
  child->record.standardOutput = copyOf(launch.standardOutput);
  child->record.pid = nextPid_++;
  child->onExit = std::move(launch.onExit);
  children_.push_back(child);
  return std::make_unique<Handle>(*this, child);
}

void FakeChildProcesses::failLaunching(std::optional<PlatformError> failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

std::vector<FakeChildProcesses::Launched> FakeChildProcesses::launched() const {
  std::lock_guard lock(mutex_);
  std::vector<Launched> records;
  for (const auto& child : children_) records.push_back(child->record);
  return records;
}

void FakeChildProcesses::exit(std::int32_t pid, int status) {
  std::function<void(int)> onExit;
  {
    std::lock_guard lock(mutex_);
    for (auto& child : children_) {
      if (child->record.pid != pid || !child->running) continue;
      child->running = false;
      child->record.standardInput->reset();
      child->record.standardOutput->reset();
      onExit = std::move(child->onExit);
    }
  }
  if (onExit) queue_.async([onExit = std::move(onExit), status] { onExit(status); });
}

bool FakeChildProcesses::running(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  for (const auto& child : children_) {
    if (child->record.pid == pid) return child->running;
  }
  return false;
}

}  // namespace quandrel::platform
