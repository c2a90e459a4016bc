#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/network_path.h"

namespace quandrel::platform {

// NetworkPath on Linux: an rtnetlink socket subscribed to link, address and
// route changes wakes a thread of its own, which re-reads the whole path and
// reports it. A burst of kernel messages (an interface coming up brings link,
// address and route messages) is gathered for a short quiet period and
// reported once.
//
// What a report holds:
// - available: every interface that is up and running (IFF_UP and
//   IFF_RUNNING: it has a carrier) and has at least one IPv4 or IPv6
//   address, loopback excluded;
// - used types: the types of the available interfaces that carry a default
//   route (IPv4 or IPv6, from /proc/net/route and /proc/net/ipv6_route;
//   reject routes do not count);
// - status: satisfied when any interface is available.
// Types: wifi when the interface has a wireless extension, cellular for a
// WWAN device, wiredEthernet for an Ethernet link backed by a device (a
// network card), loopback, and other for everything else (bridges, veth,
// tunnels, VPNs).
class NetworkPathNetlink final : public NetworkPath {
public:
  NetworkPathNetlink() = default;
  ~NetworkPathNetlink() override;

  bool start(Callback callback) override;
  // Wakes the thread through its eventfd and joins it.
  void stop() override;

  // What one interface looks like, gathered from getifaddrs and sysfs.
  struct Link {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasAddress = false;
    InterfaceType type = InterfaceType::other;
  };

  // The path as the machine shows it now.
  static NetworkPathUpdate readCurrentPath();
  // The report for the given interfaces and default-route interface names.
  static NetworkPathUpdate pathFrom(const std::vector<Link>& links, const std::set<std::string>& defaultRouteInterfaces);
  // The interface of one line of /proc/net/route (or /proc/net/ipv6_route)
  // when that line is a usable default route; nothing for any other line.
  static std::optional<std::string> defaultRouteInterfaceIPv4(std::string_view line);
  static std::optional<std::string> defaultRouteInterfaceIPv6(std::string_view line);

private:
  // What the thread works with. Shared with the thread, so that a thread that
  // had to be detached never touches a destroyed object.
  struct Watch;

  std::shared_ptr<Watch> watch_;
  std::thread thread_;
};

// The Linux network path backend.
std::unique_ptr<NetworkPath> makeNetworkPathNetlink();

}  // namespace quandrel::platform
