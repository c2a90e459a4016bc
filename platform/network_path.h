#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_error.h"

namespace quandrel::platform {

// The kind of link an interface is.
enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other };

// An IPv4 address, most significant octet first.
using IPv4Octets = std::array<std::uint8_t, 4>;

struct NetworkInterface {
  // The kernel's interface name (never an address label such as "eth0:1").
  std::string name;
  InterfaceType type = InterfaceType::other;
  // Its IPv4 addresses, in the order the system lists them.
  std::vector<IPv4Octets> ipv4Addresses;
  // The IPv4 default route with the lowest metric leaves through it.
  bool carriesIPv4DefaultRoute = false;
  // Backed by a device (Ethernet, Wi-Fi); bridges of containers and virtual
  // machines, veth pairs and tunnels are not.
  bool isPhysical = false;

  friend bool operator==(const NetworkInterface&, const NetworkInterface&) = default;
};

// One report of this machine's network path, as the platform sees it.
struct NetworkPathUpdate {
  enum class Status {
    satisfied,    // some interface can carry traffic
    unsatisfied,  // no interface can
  };

  Status status = Status::unsatisfied;
  // The interfaces the path can use, in no particular order.
  std::vector<NetworkInterface> availableInterfaces;
  // The interface types the path sends traffic over (those of the interfaces
  // carrying a default route).
  std::vector<InterfaceType> usedTypes;

  bool usesInterfaceType(InterfaceType type) const {
    return std::find(usedTypes.begin(), usedTypes.end(), type) != usedTypes.end();
  }

  friend bool operator==(const NetworkPathUpdate&, const NetworkPathUpdate&) = default;
};

// Watches the machine's network path.
//
// Threads: `watch` may be called from any thread. Reports run on the Executor
// the service was made for (Platform::createNetworkPath), never inline within
// `watch`: the current path once soon after it started, then again after
// every change (a report may repeat the previous one).
//
// Lifetime: destroying the Watch ends it; destroyed on the report executor,
// no report runs afterwards, not even one already posted. A watch may outlive
// the service.
//
// (Backends implement this interface with reports on their own thread and
// the guarantee "not running once the watch is gone"; Platform wraps them in
// QueuedNetworkPath, which moves reports to the executor.)
class NetworkPath {
public:
  using Callback = std::function<void(const NetworkPathUpdate&)>;

  // One running watch.
  class Watch {
  public:
    virtual ~Watch() = default;
  };

  virtual ~NetworkPath() = default;

  // Begins watching; an error (and no report ever) when the backend cannot
  // watch now.
  virtual Created<Watch> watch(Callback callback) = 0;
};

}  // namespace quandrel::platform
