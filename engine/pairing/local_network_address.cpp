#include "engine/pairing/local_network_address.h"

#include <algorithm>

#include "engine/transport/ipv4_address.h"
#include "engine/transport/local_ipv4_interface.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

int sharedLeadingOctets(const IPv4Address& a, const IPv4Address& b) {
  int count = 0;
  while (count < 4 && a.octets[std::size_t(count)] == b.octets[std::size_t(count)]) ++count;
  return count;
}

}  // namespace

bool LocalNetworkAddress::isSafeIPv4(std::string_view host) { return isSafeIPv4Text(host); }

std::optional<std::string> LocalNetworkAddress::canonicalIPv4(std::string_view host) {
  return canonicalSafeIPv4(host);
}

std::optional<std::string> LocalNetworkAddress::typedIPv4(std::string_view text) {
  const std::string_view trimmed = trimWhitespaceAndNewlines(text);
  auto canonical = canonicalSafeIPv4(trimmed);
  if (!canonical || *canonical != trimmed) return std::nullopt;
  return canonical;
}

std::vector<std::string> LocalNetworkAddress::safeIPv4(std::span<const LocalIPv4Interface> interfaces) {
  std::vector<std::string> addresses;
  for (const auto& item : interfaces) {
    if (item.address.isPrivateOrLinkLocal()) addresses.push_back(item.address.toString());
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  return addresses;
}

std::optional<std::string> LocalNetworkAddress::bestPeerHost(std::span<const std::string> hosts,
                                                             std::span<const std::string> localAddresses) {
  std::vector<IPv4Address> local;
  for (const auto& text : localAddresses) {
    if (auto address = IPv4Address::parse(text)) local.push_back(*address);
  }
  std::optional<IPv4Address> best;
  int bestScore = -1;
  for (const auto& host : hosts) {
    const auto address = IPv4Address::parse(host);
    if (!address || !address->isPrivateOrLinkLocal()) continue;
    int score = 0;
    for (const auto& own : local) score = std::max(score, sharedLeadingOctets(*address, own));
    if (score > bestScore) {
      best = address;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  return best->toString();
}

}  // namespace quandrel
