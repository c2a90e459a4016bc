#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transport/ipv4_address.h"

namespace quandrel::net {

// Where a connection goes or comes from: an IPv4 address and a port. The
// address is held as octets, so only its canonical text is ever used and no
// host name ever reaches a resolver.
struct Endpoint {
  IPv4Address address;
  std::uint16_t port = 0;

  // The endpoint for IPv4 text (any form `IPv4Address::parse` accepts) and a
  // port; nothing for any other text, including host names.
  static std::optional<Endpoint> parse(std::string_view host, std::uint16_t port);
  // 127.0.0.1 and `port`.
  static Endpoint loopback(std::uint16_t port);

  // The canonical address text ("10.0.0.1").
  std::string host() const { return address.toString(); }
  // "10.0.0.1:42470".
  std::string toString() const;

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
  friend auto operator<=>(const Endpoint&, const Endpoint&) = default;
};

}  // namespace quandrel::net
