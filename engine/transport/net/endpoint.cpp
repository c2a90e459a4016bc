#include "engine/transport/net/endpoint.h"

namespace quandrel::net {

std::optional<Endpoint> Endpoint::parse(std::string_view host, std::uint16_t port) {
  auto address = IPv4Address::parse(host);
  if (!address) return std::nullopt;
  return Endpoint{*address, port};
}

Endpoint Endpoint::loopback(std::uint16_t port) { return Endpoint{IPv4Address{{127, 0, 0, 1}}, port}; }

std::string Endpoint::toString() const { return host() + ":" + std::to_string(port); }

}  // namespace quandrel::net
