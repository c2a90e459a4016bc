#include "platform/linux/avahi/service_discovery_avahi.h"

#include "platform/linux/avahi/avahi_browser.h"
#include "platform/linux/avahi/avahi_client_core.h"
#include "platform/linux/avahi/avahi_publisher.h"

namespace quandrel::platform {

struct ServiceDiscoveryAvahi::Parts {
  Parts(std::shared_ptr<AvahiClientCore> c, const Options& options)
      : core(std::move(c)), publisher(*core, options.collisionRetrySeconds), browser(*core) {
    core->addParticipant(publisher);
    core->addParticipant(browser);
  }
  // The thread stops before the participants go.
  ~Parts() { core->shutdown(); }

  std::shared_ptr<AvahiClientCore> core;
  AvahiPublisher publisher;
  AvahiBrowser browser;
};

Created<ServiceDiscovery> ServiceDiscoveryAvahi::make(const Options& options) {
  auto core = AvahiClientCore::connect();
  if (!core) return std::unexpected(core.error());
  return std::unique_ptr<ServiceDiscovery>(
      new ServiceDiscoveryAvahi(std::make_shared<Parts>(std::move(*core), options)));
}

Created<ServiceDiscovery> ServiceDiscoveryAvahi::make() { return make(Options{}); }

ServiceDiscoveryAvahi::ServiceDiscoveryAvahi(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

ServiceDiscoveryAvahi::~ServiceDiscoveryAvahi() = default;

std::unique_ptr<ServiceDiscovery::Publication> ServiceDiscoveryAvahi::publish(std::string_view serviceType,
                                                                            std::string_view instanceName,
                                                                            std::uint16_t port,
                                                                            std::optional<TxtRecord> txt) {
  return parts_->publisher.publish(parts_, serviceType, instanceName, port, std::move(txt));
}

std::unique_ptr<ServiceDiscovery::Browse> ServiceDiscoveryAvahi::browse(std::string_view serviceType,
                                                                      BrowseCallback results,
                                                                      BrowseStateCallback state) {
  return parts_->browser.browse(parts_, serviceType, std::move(results), std::move(state));
}

std::unique_ptr<ServiceDiscovery::Resolution> ServiceDiscoveryAvahi::resolve(const ServiceInstance& instance,
                                                                           ResolveCallback outcome) {
  return parts_->browser.resolve(parts_, instance, std::move(outcome));
}

}  // namespace quandrel::platform
