#pragma once

#include <memory>

#include "platform/power_helper_link.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// The queue decorator of PowerHelperLink (see queued_services.h): replies and
// invalidations of each connection are posted to `queue` through a gate that
// the connection closes as it is destroyed. The backend may answer on its
// own thread or inline; it is shared and lives as long as any connection.
class QueuedPowerHelperLink final : public PowerHelperLink {
public:
  QueuedPowerHelperLink(std::shared_ptr<PowerHelperLink> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}

  bool supported() const override { return backend_->supported(); }
  Registration registration() override { return backend_->registration(); }
  std::unique_ptr<Connection> connect(std::function<void()> invalidated) override;
  bool helperInstalled() const override { return backend_->helperInstalled(); }
  bool registerHelper() override { return backend_->registerHelper(); }
  void openApprovalSettings() override { backend_->openApprovalSettings(); }

private:
  std::shared_ptr<PowerHelperLink> backend_;
  Executor& queue_;
};

}  // namespace quandrel::platform
