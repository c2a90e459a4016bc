#pragma once

#include <memory>

#include "platform/service_discovery.h"

namespace quandrel::platform {

// ServiceDiscovery on the Avahi daemon, through its client library over the
// system bus. One Avahi threaded poll is the backend's own thread: every
// result callback runs there, with the poll's lock held.
//
// Publishing: one entry group per advertisement, with the instance name,
// type and port and no TXT record, in the default domain on every interface.
// A name collision (the instance name is a device UUID, so the other holder
// is another process of ours or a copied identity) is logged and the same
// name is tried again after `Options::collisionRetrySeconds`; it is never
// renamed, because peers only accept a UUID as the instance name.
//
// Browsing: the instances seen on every interface and protocol are merged by
// (name, type, domain); each sighting is resolved once to an IPv4 address.
// The callback receives the full current set, sorted by instance name,
// whenever that set (or a resolved address or port) changes.
//
// The daemon going away empties every browse (reported once, as an empty
// set); the client then waits for the daemon to return and registers every
// advertisement and browse again.
//
// `stop` of a handle may be called from any thread, also from within a
// callback; once it returns the callback never runs again. Destroying the
// backend stops its thread and ends every handle; it must not be destroyed
// from within one of its callbacks.
class ServiceDiscoveryAvahi final : public ServiceDiscovery {
public:
  struct Options {
    // Wait before an advertisement whose name collided is tried again.
    double collisionRetrySeconds = 10.0;
  };

  ~ServiceDiscoveryAvahi() override;

  using ServiceDiscovery::publish;
  std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName, std::uint16_t port,
                                  std::optional<TxtRecord> txt) override;
  std::unique_ptr<Handle> browse(std::string_view serviceType, BrowseCallback results,
                                 BrowseStateCallback state = nullptr) override;

  // What the backend shares with its thread and its handles.
  struct Core;

private:
  friend std::unique_ptr<ServiceDiscovery> makeServiceDiscoveryAvahi(const ServiceDiscoveryAvahi::Options&);
  explicit ServiceDiscoveryAvahi(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
};

// The Linux service discovery backend; nothing (with the reason logged) when
// the Avahi daemon cannot be reached over the system bus.
std::unique_ptr<ServiceDiscovery> makeServiceDiscoveryAvahi(const ServiceDiscoveryAvahi::Options& options = {});

}  // namespace quandrel::platform
