#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// One service instance seen by a browse.
struct DiscoveredService {
  // The advertised instance name (a lane advertises its device UUID text).
  std::string instanceName;
  std::string serviceType;
  std::string domain;
  // The resolved IPv4 text and port, when the backend resolved them.
  std::optional<std::string> host;
  std::uint16_t port = 0;

  friend bool operator==(const DiscoveredService&, const DiscoveredService&) = default;
};

// Advertises services on the local network and browses for others of a type.
//
// Threads: `publish` and `browse` may be called from any queue. Result
// callbacks run on the backend's own thread: receivers hop to their own queue
// and must not block in it. Once a handle's `stop` has returned (or the handle
// is destroyed), its callback is not running and never runs again.
class ServiceDiscovery {
public:
  // One advertisement or one browse; `stop` ends it and is safe to repeat.
  class Handle {
  public:
    virtual ~Handle() = default;
    virtual void stop() = 0;
  };

  // The full current set of instances of the browsed type, after every change.
  using BrowseCallback = std::function<void(const std::vector<DiscoveredService>& results)>;

  virtual ~ServiceDiscovery() = default;

  // Advertises `instanceName` of `serviceType` (for example "_quandrel._tcp")
  // in the default domain on `port`, without a TXT record.
  virtual std::unique_ptr<Handle> publish(std::string_view serviceType, std::string_view instanceName,
                                          std::uint16_t port) = 0;
  // Browses the default domain for `serviceType`.
  virtual std::unique_ptr<Handle> browse(std::string_view serviceType, BrowseCallback results) = 0;
};

}  // namespace quandrel::platform
