#pragma once

#include <memory>
#include <utility>

#include "platform/running_applications.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// RunningApplications over a shared backend whose watch callbacks arrive on
// any thread: they are posted to `queue` through a gate of each watch.
class QueuedRunningApplications final : public RunningApplications {
public:
  QueuedRunningApplications(std::shared_ptr<RunningApplications> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}

  std::vector<RunningApplication> applications() override { return backend_->applications(); }
  std::optional<Bytes> iconPng(std::string_view identifier, std::size_t maximumBytes) override {
    return backend_->iconPng(identifier, maximumBytes);
  }
  Created<Watch> watch(std::function<void(Notice)> notice) override;

private:
  std::shared_ptr<RunningApplications> backend_;
  Executor& queue_;
};

}  // namespace quandrel::platform
