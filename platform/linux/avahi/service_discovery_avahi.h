#pragma once

#include <memory>

#include "platform/platform_error.h"
#include "platform/service_discovery.h"

namespace quandrel::platform {

// ServiceDiscovery on the Avahi daemon, through its client library over the
// system bus: one AvahiClientCore (the connection and its thread), an
// AvahiPublisher for advertisements and an AvahiBrowser for browses and
// resolutions; their headers give the rules.
//
// Callbacks run on the core's poll thread, with the poll's lock held; any
// handle may be destroyed from any thread, also from within a callback, and
// once that returns its callbacks never run again. Platform puts the
// QueuedServiceDiscovery decorator over this backend. Destroying the backend
// stops its thread and ends every handle (handles may outlive it); it must
// not be destroyed from within one of its callbacks.
class ServiceDiscoveryAvahi final : public ServiceDiscovery {
public:
  struct Options {
    // Wait before an advertisement whose name collided is tried again.
    double collisionRetrySeconds = 10.0;
  };

  // Connects to the daemon, or waits for it when it is not running yet; an
  // error only when no Avahi client can be made.
  static Created<ServiceDiscovery> make(const Options& options);
  static Created<ServiceDiscovery> make();

  ~ServiceDiscoveryAvahi() override;

  using ServiceDiscovery::publish;
  std::unique_ptr<Publication> publish(std::string_view serviceType, std::string_view instanceName,
                                       std::uint16_t port, std::optional<TxtRecord> txt) override;
  std::unique_ptr<Browse> browse(std::string_view serviceType, BrowseCallback results,
                                 BrowseStateCallback state = nullptr) override;
  std::unique_ptr<Resolution> resolve(const ServiceInstance& instance, ResolveCallback outcome) override;

private:
  struct Parts;
  explicit ServiceDiscoveryAvahi(std::shared_ptr<Parts> parts);

  // Handles hold it weakly.
  std::shared_ptr<Parts> parts_;
};

}  // namespace quandrel::platform
