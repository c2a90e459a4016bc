#include "engine/transport/local_ipv4_interface.h"

#include <algorithm>
#include <set>
#include <utility>

namespace quandrel {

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
