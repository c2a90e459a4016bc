#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// TXT record entries: key -> value (values are bytes held in std::string).
// Keys are compared case-insensitively by DNS-SD; we always write lower-case
// keys. Each entry goes on the wire as one "key=value" string of at most 255
// bytes.
using TxtRecord = std::map<std::string, std::string>;

// One service instance seen by a browse.
struct DiscoveredService {
  // The advertised instance name (a lane advertises its device UUID text).
  std::string instanceName;
  std::string serviceType;
  std::string domain;
  // The resolved IPv4 text and port, when the backend resolved them.
  std::optional<std::string> host;
  std::uint16_t port = 0;
  // The instance's TXT record; absent when it has none (an empty or the
  // single empty-string TXT record counts as none).
  std::optional<TxtRecord> txt;

  friend bool operator==(const DiscoveredService&, const DiscoveredService&) = default;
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
  // The backend itself ended the browse (never reported after `stop`).
  cancelled,
};

// Advertises services on the local network and browses for others of a type.
//
// Threads: `publish` and `browse` may be called from any queue. Result and
// state callbacks run on the backend's own thread: receivers hop to their own
// queue and must not block in it. Once a handle's `stop` has returned (or the
// handle is destroyed), its callbacks are not running and never run again.
class ServiceDiscovery {
public:
  // One advertisement or one browse; `stop` ends it and is safe to repeat.
  class Handle {
  public:
    virtual ~Handle() = default;
    virtual void stop() = 0;
    // Publications: replaces the advertised TXT record while it stays
    // published (absent: none). Browses: does nothing.
    virtual void updateTxt(std::optional<TxtRecord> txt) = 0;
  };

  // The full current set of instances of the browsed type, after every change.
  using BrowseCallback = std::function<void(const std::vector<DiscoveredService>& results)>;
  // The browse's state after every change. `accessDenied`: the platform says
  // local-network discovery is not allowed (never set by this platform's
  // backend so far, kept for the caller's rule).
  using BrowseStateCallback = std::function<void(BrowseState state, bool accessDenied)>;

  virtual ~ServiceDiscovery() = default;

  // Advertises `instanceName` of `serviceType` (for example "_quandrel._tcp")
  // in the default domain on `port`, with `txt` as its TXT record (absent:
  // none). Derived classes add `using ServiceDiscovery::publish;` so that the
  // three-argument form below stays visible.
  virtual std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName,
                                          std::uint16_t port, std::optional<TxtRecord> txt) = 0;
  // Advertises without a TXT record.
  std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName, std::uint16_t port) {
    return publish(serviceType, instanceName, port, std::nullopt);
  }
  // Browses the default domain for `serviceType`; `state` (optional) hears
  // the browse's state changes.
  virtual std::unique_ptr<Handle> browse(std::string_view serviceType, BrowseCallback results,
                                         BrowseStateCallback state = nullptr) = 0;
};

}  // namespace quandrel::platform
