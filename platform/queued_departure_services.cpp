#include "platform/queued_departure_services.h"

namespace quandrel::platform {

Created<HotKeys::Registration> QueuedHotKeys::registerHotKey(std::uint16_t key, std::uint64_t flags,
                                                             Handler handler) {
  CallbackGate gate(queue_);
  auto inner = backend_->registerHotKey(key, flags, gate.bind(std::move(handler)));
  if (!inner) return std::unexpected(inner.error());
  return std::make_unique<GatedHandle<Registration>>(std::move(gate), std::move(*inner), backend_);
}

Created<LocalActivity::Watch> QueuedLocalActivity::watch(std::function<void()> activity) {
  CallbackGate gate(queue_);
  auto inner = backend_->watch(gate.bind(std::move(activity)));
  if (!inner) return std::unexpected(inner.error());
  return std::make_unique<GatedHandle<Watch>>(std::move(gate), std::move(*inner), backend_);
}

Created<SessionEvents::Watch> QueuedSessionEvents::watch(Handlers handlers) {
  CallbackGate gate(queue_);
  auto inner = backend_->watch(Handlers{
      .willSleep = gate.bind(std::move(handlers.willSleep)),
      .resignedActive = gate.bind(std::move(handlers.resignedActive)),
  });
  if (!inner) return std::unexpected(inner.error());
  return std::make_unique<GatedHandle<Watch>>(std::move(gate), std::move(*inner), backend_);
}

}  // namespace quandrel::platform
