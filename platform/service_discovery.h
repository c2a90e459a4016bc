#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// TXT record entries: key -> value (values are bytes held in std::string).
// Keys are compared case-insensitively by DNS-SD; we always write lower-case
// keys. Each entry goes on the wire as one "key=value" string of at most 255
// bytes.
using TxtRecord = std::map<std::string, std::string>;

// One advertised service instance, as DNS-SD names it.
struct ServiceInstance {
  // The advertised instance name (a lane advertises its device UUID text).
  std::string name;
  std::string type;
  std::string domain;

  friend bool operator==(const ServiceInstance&, const ServiceInstance&) = default;
};

// One service instance seen by a browse.
struct DiscoveredService {
  std::string instanceName;
  std::string serviceType;
  std::string domain;
  // The resolved IPv4 text and port, when the backend resolved them.
  std::optional<std::string> host;
  std::uint16_t port = 0;
  // The instance's TXT record; absent when it has none (an empty or the
  // single empty-string TXT record counts as none).
  std::optional<TxtRecord> txt;

  ServiceInstance instance() const { return {instanceName, serviceType, domain}; }

  friend bool operator==(const DiscoveredService&, const DiscoveredService&) = default;
};

// Where a resolved instance can be reached.
struct ResolvedService {
  // Canonical dotted IPv4 text.
  std::string host;
  std::uint16_t port = 0;
  // Absent when the instance has none (as in DiscoveredService).
  std::optional<TxtRecord> txt;

  friend bool operator==(const ResolvedService&, const ResolvedService&) = default;
};

// The state of one browse, as the backend sees it.
enum class BrowseState {
  // Browsing; the results reported are the network's current set.
  ready,
  // Not browsing for now (the discovery service is starting or has gone
  // away); the backend resumes by itself.
  waiting,
  // The browse cannot go on; results stay empty until it is started again.
  failed,
  // The backend itself ended the browse.
  cancelled,
};

// Advertises services on the local network, browses for others of a type and
// resolves one instance to an address.
//
// Threads: every operation may be called from any thread. Every callback runs
// on the Executor the service was made for (Platform::createServiceDiscovery),
// one at a time, never inline within the call that registered it.
//
// Lifetime: each operation returns an RAII handle. Destroying it ends the
// advertisement, browse or resolution; destroyed on the callback executor, it
// guarantees that none of its callbacks runs afterwards, not even one already
// posted. Handles may outlive the service.
//
// (Backends implement this interface with callbacks on their own thread and
// the guarantee "not running once the handle is gone"; Platform wraps them in
// QueuedServiceDiscovery, which moves callbacks to the executor.)
class ServiceDiscovery {
public:
  // One advertisement; destroying it withdraws it.
  class Publication {
  public:
    virtual ~Publication() = default;
    // Replaces the advertised TXT record while it stays published (absent:
    // none). A record that cannot go on the wire is refused with a logged
    // error and the one before stays.
    virtual void updateTxt(std::optional<TxtRecord> txt) = 0;
  };

  // One browse; destroying it ends it.
  class Browse {
  public:
    virtual ~Browse() = default;
  };

  // One resolution; destroying it before it reported cancels it.
  class Resolution {
  public:
    virtual ~Resolution() = default;
  };

  // The full current set of instances of the browsed type, after every change.
  using BrowseCallback = std::function<void(const std::vector<DiscoveredService>& results)>;
  // The browse's state after every change. `accessDenied`: the platform says
  // local-network discovery is not allowed (never set by this platform's
  // backend so far, kept for the caller's rule).
  using BrowseStateCallback = std::function<void(BrowseState state, bool accessDenied)>;
  // The outcome of one resolution: where the instance is, or why it could
  // not be resolved (no IPv4 answer in time, daemon gone, bad name).
  using ResolveCallback = std::function<void(const std::expected<ResolvedService, PlatformError>& outcome)>;

  virtual ~ServiceDiscovery() = default;

  // Advertises `instanceName` of `serviceType` (for example "_quandrel._tcp")
  // in the default domain on `port`, with `txt` as its TXT record (absent:
  // none). Derived classes add `using ServiceDiscovery::publish;` so that the
  // three-argument form below stays visible.
  virtual std::unique_ptr<Publication> publish(std::string_view serviceType, std::string_view instanceName,
                                               std::uint16_t port, std::optional<TxtRecord> txt) = 0;
  // Advertises without a TXT record.
  std::unique_ptr<Publication> publish(std::string_view serviceType, std::string_view instanceName,
                                       std::uint16_t port) {
    return publish(serviceType, instanceName, port, std::nullopt);
  }
  // Browses the default domain for `serviceType`; `state` (optional) hears
  // the browse's state changes.
  virtual std::unique_ptr<Browse> browse(std::string_view serviceType, BrowseCallback results,
                                         BrowseStateCallback state = nullptr) = 0;
  // Resolves `instance` once to an IPv4 address, port and TXT record.
  // `outcome` runs exactly once unless the handle is destroyed first.
  virtual std::unique_ptr<Resolution> resolve(const ServiceInstance& instance, ResolveCallback outcome) = 0;
};

}  // namespace quandrel::platform
