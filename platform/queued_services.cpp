#include "platform/queued_services.h"

#include <utility>

namespace quandrel::platform {

namespace {

// A publication has no callbacks: only the backend's lifetime is kept.
class QueuedPublication final : public ServiceDiscovery::Publication {
public:
  QueuedPublication(std::unique_ptr<Publication> inner, std::shared_ptr<ServiceDiscovery> backend)
      : backend_(std::move(backend)), inner_(std::move(inner)) {}
  void updateTxt(std::optional<TxtRecord> txt) override { inner_->updateTxt(std::move(txt)); }

private:
  std::shared_ptr<ServiceDiscovery> backend_;
  std::unique_ptr<Publication> inner_;
};

}  // namespace

std::unique_ptr<ServiceDiscovery::Publication> QueuedServiceDiscovery::publish(std::string_view serviceType,
                                                                             std::string_view instanceName,
                                                                             std::uint16_t port,
                                                                             std::optional<TxtRecord> txt) {
  return std::make_unique<QueuedPublication>(backend_->publish(serviceType, instanceName, port, std::move(txt)),
                                             backend_);
}

std::unique_ptr<ServiceDiscovery::Browse> QueuedServiceDiscovery::browse(std::string_view serviceType,
                                                                       BrowseCallback results,
                                                                       BrowseStateCallback state) {
  CallbackGate gate(queue_);
  auto inner = backend_->browse(serviceType, gate.bind(std::move(results)), gate.bind(std::move(state)));
  return std::make_unique<GatedHandle<Browse>>(std::move(gate), std::move(inner), backend_);
}

std::unique_ptr<ServiceDiscovery::Resolution> QueuedServiceDiscovery::resolve(const ServiceInstance& instance,
                                                                            ResolveCallback outcome) {
  CallbackGate gate(queue_);
  auto inner = backend_->resolve(instance, gate.bind(std::move(outcome)));
  return std::make_unique<GatedHandle<Resolution>>(std::move(gate), std::move(inner), backend_);
}

Created<NetworkPath::Watch> QueuedNetworkPath::watch(Callback callback) {
  CallbackGate gate(queue_);
  auto inner = backend_->watch(gate.bind(std::move(callback)));
  if (!inner) return std::unexpected(inner.error());
  return std::make_unique<GatedHandle<Watch>>(std::move(gate), std::move(*inner), backend_);
}

}  // namespace quandrel::platform
