#include "platform/queued_display_services.h"

#include "platform/callback_gate.h"

namespace quandrel::platform {

Created<DisplayServices::Watch> QueuedDisplayServices::watchChanges(std::function<void()> changed) {
  CallbackGate gate(queue_);
  auto inner = backend_->watchChanges(gate.bind(std::move(changed)));
  if (!inner) return std::unexpected(inner.error());
  return std::make_unique<GatedHandle<Watch>>(std::move(gate), std::move(*inner), backend_);
}

}  // namespace quandrel::platform
