#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/ipv4_address.h"

namespace quandrel {

// One IPv4 address of a network interface of this computer.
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

// Every IPv4 address of an interface that is up and not a loopback, in the
// order the system lists them, with the default-route and physical marks
// filled in. Empty when the interface list cannot be read. Reads the system
// afresh on each call; safe from any thread.
std::vector<LocalIPv4Interface> localIPv4Interfaces();

// The interface of the IPv4 default route with the lowest metric, read from
// the text of /proc/net/route; nothing when there is none.
std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute);

// The private and link-local addresses worth announcing, at most `limit` of
// them and each once, in canonical text sorted ascending. When more qualify
// than fit, addresses of the default-route interface win, then those of
// physical interfaces, then the rest, each group in ascending address order.
std::vector<std::string> announcedIPv4Hosts(std::span<const LocalIPv4Interface> interfaces, std::size_t limit);

}  // namespace quandrel
