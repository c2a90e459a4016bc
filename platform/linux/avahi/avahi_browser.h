#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/linux/avahi/avahi_client_core.h"
#include "platform/service_discovery.h"

namespace quandrel::platform {

// The browses and one-shot resolutions of one Avahi client core.
//
// Browsing: the instances seen on every interface and protocol are merged by
// (name, type, domain); each sighting is resolved once to an IPv4 address
// and its TXT record (see `txtRecordFromStrings`), and the resolver stays
// open for changes of either. The callback receives the full current set,
// sorted by instance name, whenever that set (or a resolved address, port or
// TXT record) changes. The daemon going away empties every browse (reported
// once, as an empty set); browses start again when it returns.
//
// Browse states: `ready` once the daemon answers the browse (again after
// every `waiting`); `waiting` while the daemon is gone or its host name is
// being (re)established; `failed` when the daemon ends the browse with an
// error or the client fails for good. Each is reported once per change;
// `cancelled` is never reported, and `accessDenied` is never set.
//
// Resolving: one IPv4 query for the instance on every interface; the first
// answer with an IPv4 address is reported, or a failure when the daemon
// gives up (it times out by itself after a few seconds), is not running, or
// goes away first. Never reported from within `resolve`.
//
// Threads: `browse`, `resolve` and their handles from any thread (through the
// core's lock), also from within a callback; callbacks on the poll thread.
class AvahiBrowser final : public AvahiClientCore::Participant {
public:
  explicit AvahiBrowser(AvahiClientCore& core) : core_(core) {}

  // The handles hold `owner` (what keeps this browser alive) weakly.
  std::unique_ptr<ServiceDiscovery::Browse> browse(std::weak_ptr<const void> owner, std::string_view serviceType,
                                                   ServiceDiscovery::BrowseCallback results,
                                                   ServiceDiscovery::BrowseStateCallback state);
  std::unique_ptr<ServiceDiscovery::Resolution> resolve(std::weak_ptr<const void> owner,
                                                        const ServiceInstance& instance,
                                                        ServiceDiscovery::ResolveCallback outcome);

  void clientRunning() override;
  void clientRegistering() override;
  void clientLost(bool forGood) override;
  void clientShutDown() override;

  struct BrowseRecord;
  // One instance seen by a browse on one interface and protocol.
  struct Sighting;
  struct ResolutionRecord;

private:
  friend class AvahiBrowse;
  friend class AvahiResolution;
  static void onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                       AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                       AvahiLookupResultFlags, void* userdata);
  static void onSightingResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                 AvahiResolverEvent event, const char*, const char*, const char*, const char*,
                                 const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                                 AvahiLookupResultFlags, void* userdata);
  static void onResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char*, const AvahiAddress* address,
                         std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata);
  static void onStateTimer(AvahiTimeout* timeout, void* userdata);
  static void onResolutionTimer(AvahiTimeout* timeout, void* userdata);

  void sightingNew(const std::shared_ptr<BrowseRecord>& record, AvahiIfIndex interface, AvahiProtocol protocol,
                   const char* name, const char* type, const char* domain);
  void sightingRemoved(BrowseRecord& record, AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                       const char* type, const char* domain);
  void startBrowser(const std::shared_ptr<BrowseRecord>& record);
  // Reports `state` on the poll thread: at once when called there (unless
  // `defer`), else from a timer.
  void setState(BrowseRecord& record, BrowseState state, bool defer = false);
  void setEveryState(BrowseState state);
  void clearBrowse(const std::shared_ptr<BrowseRecord>& record, bool fromCallback);
  void endBrowse(const std::shared_ptr<BrowseRecord>& record);

  void startResolver(const std::shared_ptr<ResolutionRecord>& record);
  // Reports a failure from a timer on the poll thread.
  void failLater(ResolutionRecord& record, std::string reason);
  void report(const std::shared_ptr<ResolutionRecord>& record,
              const std::expected<ResolvedService, PlatformError>& outcome);
  void endResolution(const std::shared_ptr<ResolutionRecord>& record);

  AvahiClientCore& core_;
  // Every browse and resolution not yet ended. Poll thread or locked.
  std::vector<std::shared_ptr<BrowseRecord>> browses_;
  std::vector<std::shared_ptr<ResolutionRecord>> resolutions_;
};

}  // namespace quandrel::platform
