#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/transport/ipv4_address.h"

namespace quandrel {

// One IPv4 address of an available network interface of this computer.
struct LocalIPv4Interface {
  std::string name;
  IPv4Address address;
  // The interface carries the IPv4 default route.
  bool isDefaultRoute = false;
  // Backed by a device (Ethernet, Wi-Fi); bridges of containers and virtual
  // machines (docker0, virbr0, veth*, br-*) and tunnels are not.
  bool isPhysical = false;

  friend bool operator==(const LocalIPv4Interface&, const LocalIPv4Interface&) = default;
};

// Where this machine's interfaces come from: the network path service, by
// way of SharedNetworkPathObserver::localInterfaces. Engines never read the
// system themselves.
using LocalInterfaceLookup = std::function<std::vector<LocalIPv4Interface>()>;

// The private and link-local addresses worth announcing, at most `limit` of
// them and each once, in canonical text sorted ascending. When more qualify
// than fit, addresses of the default-route interface win, then those of
// physical interfaces, then the rest, each group in ascending address order.
std::vector<std::string> announcedIPv4Hosts(std::span<const LocalIPv4Interface> interfaces, std::size_t limit);

}  // namespace quandrel
