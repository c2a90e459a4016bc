#include "platform/linux/avahi/avahi_browser.h"

#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "platform/linux/avahi/txt_record.h"
#include "runtime/logger.h"

namespace quandrel::platform {

namespace {

// The strings of a received TXT record in wire order, which is the order of
// the list a resolver hands over (a peer's service file with two strings of
// one key shows it).
std::vector<std::string> wireOrder(AvahiStringList* list) {
  std::vector<std::string> strings;
  for (AvahiStringList* item = list; item != nullptr; item = avahi_string_list_get_next(item)) {
    strings.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                         avahi_string_list_get_size(item));
  }
  return strings;
}

std::optional<std::string> ipv4Text(const AvahiAddress* address) {
  if (address == nullptr || address->proto != AVAHI_PROTO_INET) return std::nullopt;
  char text[AVAHI_ADDRESS_STR_MAX] = {};
  avahi_address_snprint(text, sizeof text, address);
  return std::string(text);
}

// (name, type, domain, interface, protocol): the same instance is reported
// once per interface and protocol it is seen on.
using SightingKey = std::tuple<std::string, std::string, std::string, AvahiIfIndex, AvahiProtocol>;

}  // namespace

struct AvahiBrowser::Sighting {
  // Valid while `resolver` is set: a sighting taken out of its browse has none.
  AvahiBrowser::BrowseRecord* browse = nullptr;
  AvahiServiceResolver* resolver = nullptr;
  // Set by the first answer of the resolver, with `port` and `txt`.
  bool resolved = false;
  std::optional<std::string> host;
  std::uint16_t port = 0;
  std::optional<TxtRecord> txt;
};

struct AvahiBrowser::BrowseRecord : std::enable_shared_from_this<BrowseRecord> {
  AvahiBrowser* owner = nullptr;
  std::string serviceType;
  ServiceDiscovery::BrowseCallback callback;
  ServiceDiscovery::BrowseStateCallback stateCallback;
  AvahiServiceBrowser* browser = nullptr;
  std::map<SightingKey, std::unique_ptr<Sighting>> sightings;
  std::vector<DiscoveredService> delivered;
  // The state to report, and the one last reported. A state set outside the
  // poll thread is reported from `stateTimer`, on it.
  std::optional<BrowseState> state;
  std::optional<BrowseState> reportedState;
  AvahiTimeout* stateTimer = nullptr;
  bool ended = false;
};

struct AvahiBrowser::ResolutionRecord : std::enable_shared_from_this<ResolutionRecord> {
  AvahiBrowser* owner = nullptr;
  ServiceInstance instance;
  ServiceDiscovery::ResolveCallback callback;
  AvahiServiceResolver* resolver = nullptr;
  // A failure waiting to be reported from the poll thread.
  AvahiTimeout* failTimer = nullptr;
  std::string failure;
  bool ended = false;
};

namespace {

std::vector<DiscoveredService> currentSet(const AvahiBrowser::BrowseRecord& browse) {
  // Keys sort by name, type and domain first, so the sightings of one
  // instance are adjacent and the result comes out sorted by name.
  std::vector<DiscoveredService> out;
  // Whether out.back() shows a resolved sighting yet.
  bool shown = false;
  for (const auto& [key, sighting] : browse.sightings) {
    const auto& [name, type, domain, interface, protocol] = key;
    if (out.empty() || out.back().instanceName != name || out.back().serviceType != type ||
        out.back().domain != domain) {
      out.push_back(DiscoveredService{.instanceName = name, .serviceType = type, .domain = domain});
      shown = false;
    }
    // An instance shows the port and TXT record of the first sighting that
    // resolved to an IPv4 address, else of the first that resolved at all.
    DiscoveredService& service = out.back();
    if (!sighting->resolved || service.host || (shown && !sighting->host)) continue;
    service.host = sighting->host;
    service.port = sighting->port;
    service.txt = sighting->txt;
    shown = true;
  }
  return out;
}

// Reports the set when it differs from the one last reported. Must be the
// last thing a callback does with `browse`: the receiver may end it.
void deliver(AvahiBrowser::BrowseRecord& browse) {
  if (browse.ended) return;
  auto results = currentSet(browse);
  if (results == browse.delivered) return;
  browse.delivered = results;
  // A copy, so that a receiver that ends the browse does not destroy the
  // function it is running in.
  auto callback = browse.callback;
  if (callback) callback(results);
}

// Reports the browse's state when it differs from the one last reported.
// On the poll thread only; the same rule as `deliver`.
void deliverState(AvahiBrowser::BrowseRecord& browse) {
  if (browse.ended || !browse.state || browse.state == browse.reportedState) return;
  browse.reportedState = browse.state;
  auto callback = browse.stateCallback;
  if (callback) callback(*browse.state, false);
}

}  // namespace

// Ends its record as it goes. Holds the browser weakly: it may outlive it.
class AvahiBrowse final : public ServiceDiscovery::Browse {
public:
  AvahiBrowse(std::weak_ptr<const void> owner, std::shared_ptr<AvahiBrowser::BrowseRecord> record)
      : owner_(std::move(owner)), record_(std::move(record)) {}
  ~AvahiBrowse() override {
    if (auto alive = owner_.lock()) record_->owner->core_.locked([&] { record_->owner->endBrowse(record_); });
  }

private:
  std::weak_ptr<const void> owner_;
  std::shared_ptr<AvahiBrowser::BrowseRecord> record_;
};

class AvahiResolution final : public ServiceDiscovery::Resolution {
public:
  AvahiResolution(std::weak_ptr<const void> owner, std::shared_ptr<AvahiBrowser::ResolutionRecord> record)
      : owner_(std::move(owner)), record_(std::move(record)) {}
  ~AvahiResolution() override {
    if (auto alive = owner_.lock()) record_->owner->core_.locked([&] { record_->owner->endResolution(record_); });
  }

private:
  std::weak_ptr<const void> owner_;
  std::shared_ptr<AvahiBrowser::ResolutionRecord> record_;
};

// --- browsing ---

std::unique_ptr<ServiceDiscovery::Browse> AvahiBrowser::browse(std::weak_ptr<const void> owner,
                                                               std::string_view serviceType,
                                                               ServiceDiscovery::BrowseCallback results,
                                                               ServiceDiscovery::BrowseStateCallback state) {
  auto record = std::make_shared<BrowseRecord>();
  record->owner = this;
  record->serviceType = std::string(serviceType);
  record->callback = std::move(results);
  record->stateCallback = std::move(state);
  if (!core_.locked([&] {
        browses_.push_back(record);
        // Without a running client it waits for the daemon, and says so.
        if (!core_.running()) setState(*record, BrowseState::waiting, true);
        startBrowser(record);
      })) {
    record->ended = true;
  }
  return std::make_unique<AvahiBrowse>(std::move(owner), std::move(record));
}

void AvahiBrowser::clientRunning() {
  for (const auto& record : std::vector(browses_)) {
    if (record->browser != nullptr) {
      // Kept through the host name's registration: browsing again.
      setState(*record, BrowseState::ready);
    } else {
      // Ready once the daemon answers it.
      startBrowser(record);
    }
  }
}

void AvahiBrowser::clientRegistering() { setEveryState(BrowseState::waiting); }

void AvahiBrowser::clientLost(bool forGood) {
  for (const auto& record : std::vector(browses_)) {
    clearBrowse(record, true);
    deliver(*record);
  }
  setEveryState(forGood ? BrowseState::failed : BrowseState::waiting);
  for (const auto& record : std::vector(resolutions_)) {
    if (record->resolver == nullptr) continue;  // its failure is on its way
    core_.bury(std::exchange(record->resolver, nullptr), record);
    report(record, std::unexpected(PlatformError::failed("the Avahi daemon went away")));
  }
}

void AvahiBrowser::clientShutDown() {
  for (const auto& record : browses_) {
    record->ended = true;
    for (auto& [key, sighting] : record->sightings) sighting->resolver = nullptr;
    record->browser = nullptr;
    if (record->stateTimer != nullptr) core_.api()->timeout_free(record->stateTimer);
    record->stateTimer = nullptr;
  }
  browses_.clear();
  for (const auto& record : resolutions_) {
    record->ended = true;
    record->resolver = nullptr;
    if (record->failTimer != nullptr) core_.api()->timeout_free(record->failTimer);
    record->failTimer = nullptr;
  }
  resolutions_.clear();
}

void AvahiBrowser::onStateTimer(AvahiTimeout* timeout, void* userdata) {
  auto* record = static_cast<BrowseRecord*>(userdata);
  AvahiClientCore::InCallback inCallback(&record->owner->core_);
  record->owner->core_.api()->timeout_free(timeout);
  record->stateTimer = nullptr;
  // Freed when the browse ends, so the browse is still held here.
  auto keep = record->shared_from_this();
  deliverState(*record);
}

void AvahiBrowser::onSightingResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                      AvahiResolverEvent event, const char*, const char*, const char*, const char*,
                                      const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                                      AvahiLookupResultFlags, void* userdata) {
  auto* sighting = static_cast<Sighting*>(userdata);
  if (sighting->resolver != resolver) return;
  BrowseRecord& browse = *sighting->browse;
  AvahiClientCore::InCallback inCallback(&browse.owner->core_);
  if (browse.ended) return;
  // Kept while the receiver may end the browse.
  auto keep = browse.shared_from_this();
  if (event == AVAHI_RESOLVER_FOUND) {
    // Kept open: it reports again when the address or port changes.
    sighting->host = ipv4Text(address);
    sighting->port = port;
    sighting->txt = txtRecordFromStrings(wireOrder(txt));
    sighting->resolved = true;
  } else {
    // No IPv4 address answered in time: listed without one.
    discoveryLogger().debug(
        "An instance of {} did not resolve: {}",
        {pub(browse.serviceType), pub(avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver))))});
    sighting->resolver = nullptr;
    // Freeing a resolver in its own callback is the library's usual pattern.
    avahi_service_resolver_free(resolver);
  }
  deliver(browse);
}

void AvahiBrowser::onBrowse(AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                            AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                            AvahiLookupResultFlags, void* userdata) {
  auto* record = static_cast<BrowseRecord*>(userdata);
  AvahiBrowser& self = *record->owner;
  AvahiClientCore::InCallback inCallback(&self.core_);
  if (record->ended || record->browser != browser) return;
  // Kept while the receiver may end the browse.
  auto keep = record->shared_from_this();
  // Any answer but a failure means the daemon is browsing.
  if (event != AVAHI_BROWSER_FAILURE) {
    self.setState(*record, BrowseState::ready);
    if (record->ended) return;
  }
  switch (event) {
    case AVAHI_BROWSER_NEW:
      self.sightingNew(keep, interface, protocol, name, type, domain);
      break;
    case AVAHI_BROWSER_REMOVE:
      self.sightingRemoved(*record, interface, protocol, name, type, domain);
      break;
    case AVAHI_BROWSER_FAILURE:
      discoveryLogger().error("Browsing for {} failed: {}", {pub(record->serviceType), pub(self.core_.lastError())});
      self.clearBrowse(keep, true);
      deliver(*record);
      self.setState(*record, BrowseState::failed);
      break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
      break;
  }
}

void AvahiBrowser::sightingNew(const std::shared_ptr<BrowseRecord>& record, AvahiIfIndex interface,
                               AvahiProtocol protocol, const char* name, const char* type, const char* domain) {
  SightingKey key{name, type, domain, interface, protocol};
  if (record->sightings.contains(key)) return;
  auto sighting = std::make_unique<Sighting>();
  sighting->browse = record.get();
  // Queried over the protocol it was seen on, for an IPv4 address.
  sighting->resolver = avahi_service_resolver_new(core_.client(), interface, protocol, name, type, domain,
                                                  AVAHI_PROTO_INET, static_cast<AvahiLookupFlags>(0),
                                                  onSightingResolved, sighting.get());
  if (sighting->resolver == nullptr) {
    discoveryLogger().error("Cannot resolve an instance of {}: {}", {pub(record->serviceType), pub(core_.lastError())});
  }
  record->sightings.emplace(std::move(key), std::move(sighting));
  deliver(*record);
}

void AvahiBrowser::sightingRemoved(BrowseRecord& record, AvahiIfIndex interface, AvahiProtocol protocol,
                                   const char* name, const char* type, const char* domain) {
  auto found = record.sightings.find(SightingKey{name, type, domain, interface, protocol});
  if (found == record.sightings.end()) return;
  if (auto* resolver = std::exchange(found->second->resolver, nullptr)) {
    core_.bury(resolver, std::shared_ptr<Sighting>(std::move(found->second)));
  }
  record.sightings.erase(found);
  deliver(record);
}

void AvahiBrowser::startBrowser(const std::shared_ptr<BrowseRecord>& record) {
  AvahiClient* client = core_.client();
  if (!core_.running() || client == nullptr || record->ended || record->browser != nullptr) return;
  record->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, record->serviceType.c_str(),
                                              nullptr, static_cast<AvahiLookupFlags>(0), onBrowse, record.get());
  if (record->browser == nullptr) {
    discoveryLogger().error("Cannot browse for {}: {}", {pub(record->serviceType), pub(core_.lastError())});
    // Deferred: this may run within `browse`, before the caller holds its
    // handle.
    setState(*record, BrowseState::failed, true);
  }
}

void AvahiBrowser::setState(BrowseRecord& record, BrowseState state, bool defer) {
  if (record.ended) return;
  record.state = state;
  if (core_.onPollThread() && !defer) {
    deliverState(record);
    return;
  }
  if (record.stateTimer == nullptr) record.stateTimer = core_.addTimeout(0, onStateTimer, &record);
}

void AvahiBrowser::setEveryState(BrowseState state) {
  for (const auto& record : std::vector(browses_)) setState(*record, state);
}

void AvahiBrowser::clearBrowse(const std::shared_ptr<BrowseRecord>& record, bool fromCallback) {
  for (auto& [key, sighting] : record->sightings) {
    auto* resolver = std::exchange(sighting->resolver, nullptr);
    if (resolver == nullptr) continue;
    if (fromCallback) {
      core_.bury(resolver, std::shared_ptr<Sighting>(std::move(sighting)));
    } else {
      avahi_service_resolver_free(resolver);
    }
  }
  record->sightings.clear();
  if (auto* browser = std::exchange(record->browser, nullptr)) {
    if (fromCallback) {
      core_.bury(browser, record);
    } else {
      avahi_service_browser_free(browser);
    }
  }
}

void AvahiBrowser::endBrowse(const std::shared_ptr<BrowseRecord>& record) {
  if (record->ended) return;
  record->ended = true;
  clearBrowse(record, core_.onPollThread());
  if (record->stateTimer != nullptr) core_.api()->timeout_free(record->stateTimer);
  record->stateTimer = nullptr;
  std::erase(browses_, record);
}

// --- resolving ---

std::unique_ptr<ServiceDiscovery::Resolution> AvahiBrowser::resolve(std::weak_ptr<const void> owner,
                                                                    const ServiceInstance& instance,
                                                                    ServiceDiscovery::ResolveCallback outcome) {
  auto record = std::make_shared<ResolutionRecord>();
  record->owner = this;
  record->instance = instance;
  record->callback = std::move(outcome);
  if (!core_.locked([&] {
        resolutions_.push_back(record);
        startResolver(record);
      })) {
    record->ended = true;
  }
  return std::make_unique<AvahiResolution>(std::move(owner), std::move(record));
}

void AvahiBrowser::startResolver(const std::shared_ptr<ResolutionRecord>& record) {
  AvahiClient* client = core_.client();
  if (!core_.running() || client == nullptr) {
    failLater(*record, "the Avahi daemon is not running");
    return;
  }
  // Asked over IPv4 multicast DNS only: an IPv4 answer is all it wants, and
  // a query over IPv6 may wait out the daemon's time-out for nothing.
  record->resolver = avahi_service_resolver_new(
      client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, record->instance.name.c_str(), record->instance.type.c_str(),
      record->instance.domain.empty() ? nullptr : record->instance.domain.c_str(), AVAHI_PROTO_INET,
      static_cast<AvahiLookupFlags>(0), onResolved, record.get());
  if (record->resolver == nullptr) failLater(*record, "cannot resolve: " + core_.lastError());
}

void AvahiBrowser::onResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                              const char*, const char*, const char*, const char*, const AvahiAddress* address,
                              std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
  auto* record = static_cast<ResolutionRecord*>(userdata);
  AvahiBrowser& self = *record->owner;
  AvahiClientCore::InCallback inCallback(&self.core_);
  if (record->ended || record->resolver != resolver) return;
  auto keep = record->shared_from_this();
  std::expected<ResolvedService, PlatformError> outcome =
      std::unexpected(PlatformError::failed(avahiError(avahi_client_errno(avahi_service_resolver_get_client(resolver)))));
  if (event == AVAHI_RESOLVER_FOUND) {
    if (auto host = ipv4Text(address)) {
      outcome = ResolvedService{*host, port, txtRecordFromStrings(wireOrder(txt))};
    } else {
      outcome = std::unexpected(PlatformError::failed("no IPv4 address"));
    }
  }
  // One answer is all a resolution wants; freeing a resolver in its own
  // callback is the library's usual pattern.
  record->resolver = nullptr;
  avahi_service_resolver_free(resolver);
  self.report(keep, outcome);
}

void AvahiBrowser::failLater(ResolutionRecord& record, std::string reason) {
  record.failure = std::move(reason);
  if (record.failTimer == nullptr) record.failTimer = core_.addTimeout(0, onResolutionTimer, &record);
}

void AvahiBrowser::onResolutionTimer(AvahiTimeout* timeout, void* userdata) {
  auto* record = static_cast<ResolutionRecord*>(userdata);
  AvahiBrowser& self = *record->owner;
  AvahiClientCore::InCallback inCallback(&self.core_);
  self.core_.api()->timeout_free(timeout);
  record->failTimer = nullptr;
  // Freed when the resolution ends, so the record is still held here.
  self.report(record->shared_from_this(), std::unexpected(PlatformError::failed(record->failure)));
}

void AvahiBrowser::report(const std::shared_ptr<ResolutionRecord>& record,
                          const std::expected<ResolvedService, PlatformError>& outcome) {
  if (record->ended) return;
  record->ended = true;
  if (record->failTimer != nullptr) core_.api()->timeout_free(record->failTimer);
  record->failTimer = nullptr;
  std::erase(resolutions_, record);
  auto callback = std::move(record->callback);
  if (callback) callback(outcome);
}

void AvahiBrowser::endResolution(const std::shared_ptr<ResolutionRecord>& record) {
  if (record->ended) return;
  record->ended = true;
  if (auto* resolver = std::exchange(record->resolver, nullptr)) {
    if (core_.onPollThread()) {
      core_.bury(resolver, record);
    } else {
      avahi_service_resolver_free(resolver);
    }
  }
  if (record->failTimer != nullptr) core_.api()->timeout_free(record->failTimer);
  record->failTimer = nullptr;
  std::erase(resolutions_, record);
}

}  // namespace quandrel::platform
