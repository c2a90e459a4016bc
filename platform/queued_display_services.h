#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/display_services.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// DisplayServices over a shared backend whose watch callbacks arrive on any
// thread: they are posted to `queue` through a gate of each watch.
class QueuedDisplayServices final : public DisplayServices {
public:
  QueuedDisplayServices(std::shared_ptr<DisplayServices> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}

  std::optional<DisplayConfiguration> configuration() override { return backend_->configuration(); }
  Created<Watch> watchChanges(std::function<void()> changed) override;

private:
  std::shared_ptr<DisplayServices> backend_;
  Executor& queue_;
};

}  // namespace quandrel::platform
