#include "platform/queued_running_applications.h"

#include "platform/callback_gate.h"

namespace quandrel::platform {

Created<RunningApplications::Watch> QueuedRunningApplications::watch(std::function<void(Notice)> notice) {
  CallbackGate gate(queue_);
  auto inner = backend_->watch(gate.bind(std::move(notice)));
  if (!inner) return std::unexpected(inner.error());
  return std::make_unique<GatedHandle<Watch>>(std::move(gate), std::move(*inner), backend_);
}

}  // namespace quandrel::platform
