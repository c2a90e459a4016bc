#pragma once

#include <mutex>
#include <string>

#include "platform/host_info.h"

namespace quandrel::platform {

// A HostInfo whose answers a test sets.
class FakeHostInfo final : public HostInfo {
public:
  FakeHostInfo(std::string computerName = "Test Machine", std::string kernelRelease = "6.1.0-test")
      : computerName_(std::move(computerName)), kernelRelease_(std::move(kernelRelease)) {}

  std::string computerName() const override {
    std::lock_guard lock(mutex_);
    return computerName_;
  }
  std::string kernelRelease() const override {
    std::lock_guard lock(mutex_);
    return kernelRelease_;
  }

  void setComputerName(std::string name) {
    std::lock_guard lock(mutex_);
    computerName_ = std::move(name);
  }
  void setKernelRelease(std::string release) {
    std::lock_guard lock(mutex_);
    kernelRelease_ = std::move(release);
  }

private:
  mutable std::mutex mutex_;
  std::string computerName_;
  std::string kernelRelease_;
};

}  // namespace quandrel::platform
