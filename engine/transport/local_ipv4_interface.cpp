#include "engine/transport/local_ipv4_interface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

namespace quandrel {

namespace {

constexpr const char* kRouteTable = "/proc/net/route";
constexpr std::string_view kNetClass = "/sys/class/net/";

// A label such as "eth0:1" names an address alias of "eth0".
std::string_view deviceName(std::string_view label) { return label.substr(0, label.find(':')); }

bool isPhysicalInterface(std::string_view label) {
  const std::string_view name = deviceName(label);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
  std::string path(kNetClass);
  path.append(name).append("/device");
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0;
}

std::string readSmallTextFile(const char* path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute) {
  // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  constexpr unsigned long kRouteUp = 0x1;
  std::istringstream lines{std::string(procNetRoute)};
  std::string line;
  std::getline(lines, line);  // header
  std::optional<std::string> best;
  unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, refCount, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask)) continue;
    try {
      if (std::stoul(destination, nullptr, 16) != 0 || std::stoul(mask, nullptr, 16) != 0) continue;
      if ((std::stoul(flags, nullptr, 16) & kRouteUp) == 0) continue;
      const unsigned long value = std::stoul(metric);
      if (!best || value < bestMetric) {
        best = name;
        bestMetric = value;
      }
    } catch (const std::exception&) {
      continue;  // a malformed line says nothing about the default route
    }
  }
  return best;
}

std::vector<LocalIPv4Interface> localIPv4Interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);

  const auto defaultName = defaultRouteInterface(readSmallTextFile(kRouteTable));
  std::vector<LocalIPv4Interface> found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_name == nullptr) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    sockaddr_in address{};
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    const std::uint32_t value = ntohl(address.sin_addr.s_addr);
    LocalIPv4Interface item;
    item.name = entry->ifa_name;
    item.address.octets = {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                           std::uint8_t(value)};
    item.isDefaultRoute = defaultName && deviceName(item.name) == *defaultName;
    item.isPhysical = isPhysicalInterface(item.name);
    found.push_back(std::move(item));
  }
  return found;
}

std::vector<std::string> announcedIPv4Hosts(std::span<const LocalIPv4Interface> interfaces, std::size_t limit) {
  // Lower rank is preferred; an address on several interfaces keeps its best rank.
  auto rank = [](const LocalIPv4Interface& item) { return item.isDefaultRoute ? 0 : item.isPhysical ? 1 : 2; };
  std::vector<std::pair<int, IPv4Address>> candidates;
  for (const auto& item : interfaces) {
    if (item.address.isPrivateOrLinkLocal()) candidates.emplace_back(rank(item), item.address);
  }
  std::sort(candidates.begin(), candidates.end());
  std::set<IPv4Address> chosen;
  for (const auto& [unused, address] : candidates) {
    if (chosen.size() == limit) break;
    chosen.insert(address);
  }
  std::vector<std::string> hosts;
  for (const auto& address : chosen) hosts.push_back(address.toString());
  std::sort(hosts.begin(), hosts.end());  // text order, as every address list is announced
  return hosts;
}

}  // namespace quandrel
