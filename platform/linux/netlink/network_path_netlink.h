#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_path.h"

namespace quandrel::platform {

// NetworkPath on Linux: each watch opens an rtnetlink socket subscribed to
// link, address and route changes and runs a thread of its own, which
// re-reads the whole path and reports it. A burst of kernel messages (an
// interface coming up brings link, address and route messages) is gathered
// for a short quiet period and reported once.
//
// What a report holds:
// - available: every interface that is up and running (IFF_UP and
//   IFF_RUNNING: it has a carrier) and has at least one IPv4 or IPv6
//   address, loopback excluded; address labels ("eth0:1") count as their
//   interface;
// - per available interface: its IPv4 addresses in the order the system
//   lists them, whether the IPv4 default route with the lowest metric leaves
//   through it (/proc/net/route), and whether a device backs it (sysfs);
// - used types: the types of the available interfaces that carry a default
//   route (IPv4 or IPv6, from /proc/net/route and /proc/net/ipv6_route;
//   reject routes do not count);
// - status: satisfied when any interface is available.
// Types: wifi when the interface has a wireless extension, cellular for a
// WWAN device, wiredEthernet for an Ethernet link backed by a device (a
// network card), loopback, and other for everything else (bridges, veth,
// tunnels, VPNs).
//
// Reports run on the watch's own thread. Destroying the watch wakes the
// thread through an eventfd and joins it: once that returns, no report runs.
// A watch must not be destroyed from within its own report.
class NetworkPathNetlink final : public NetworkPath {
public:
  Created<Watch> watch(Callback callback) override;

  // What one interface looks like, gathered from getifaddrs and sysfs.
  struct Link {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false;
    InterfaceType type = InterfaceType::other;
    std::vector<IPv4Octets> ipv4Addresses;
    bool isPhysical = false;
  };

  // The path as the machine shows it now.
  static NetworkPathUpdate readCurrentPath();
  // The report for the given interfaces, the names of the interfaces that
  // carry a default route, and the one carrying the best IPv4 default route.
  static NetworkPathUpdate pathFrom(const std::vector<Link>& links, const std::set<std::string>& defaultRouteInterfaces,
                                    const std::optional<std::string>& ipv4DefaultInterface = std::nullopt);
  // The interface of one line of /proc/net/route (or /proc/net/ipv6_route)
  // when that line is a usable default route; nothing for any other line.
  static std::optional<std::string> defaultRouteInterfaceIPv4(std::string_view line);
  static std::optional<std::string> defaultRouteInterfaceIPv6(std::string_view line);
  // The interface of the usable IPv4 default route with the lowest metric in
  // the whole text of /proc/net/route; nothing when there is none.
  static std::optional<std::string> bestDefaultRouteIPv4(std::string_view procNetRoute);
  // The interface an address label belongs to: "eth0:1" -> "eth0".
  static std::string_view deviceName(std::string_view label);

private:
  class NetlinkWatch;
};

}  // namespace quandrel::platform
