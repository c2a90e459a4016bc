#pragma once

#include <memory>

#include "platform/callback_gate.h"
#include "platform/network_path.h"
#include "platform/platform.h"
#include "platform/service_discovery.h"
#include "runtime/executor.h"

namespace quandrel::platform {

// The queue decorators every Platform puts over its backends: the same
// interface, with each callback posted to `queue` through a gate that the
// handle closes as it is destroyed (see CallbackGate). The backend is shared,
// so that several engines, each on its own queue, use one connection to the
// system; it reports on its own thread and must not block in its callbacks
// (these only post).

class QueuedServiceDiscovery final : public ServiceDiscovery {
public:
  QueuedServiceDiscovery(std::shared_ptr<ServiceDiscovery> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}

  using ServiceDiscovery::publish;
  std::unique_ptr<Publication> publish(std::string_view serviceType, std::string_view instanceName,
                                       std::uint16_t port, std::optional<TxtRecord> txt) override;
  std::unique_ptr<Browse> browse(std::string_view serviceType, BrowseCallback results,
                                 BrowseStateCallback state = nullptr) override;
  std::unique_ptr<Resolution> resolve(const ServiceInstance& instance, ResolveCallback outcome) override;

private:
  std::shared_ptr<ServiceDiscovery> backend_;
  Executor& queue_;
};

class QueuedNetworkPath final : public NetworkPath {
public:
  QueuedNetworkPath(std::shared_ptr<NetworkPath> backend, Executor& queue)
      : backend_(std::move(backend)), queue_(queue) {}

  Created<Watch> watch(Callback callback) override;

private:
  std::shared_ptr<NetworkPath> backend_;
  Executor& queue_;
};

// A factory of services over one shared `backend`, each made for the queue
// it is given.
inline ServiceFactory<ServiceDiscovery> queuedServiceDiscoveryFactory(std::shared_ptr<ServiceDiscovery> backend) {
  return [backend = std::move(backend)](Executor& queue) -> Created<ServiceDiscovery> {
    return std::make_unique<QueuedServiceDiscovery>(backend, queue);
  };
}

}  // namespace quandrel::platform
