#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transport/local_ipv4_interface.h"

namespace quandrel {

// The IPv4 addresses the system accepts for peers and announces for itself:
// private and link-local ones only, never a public or loopback address or a
// host name. Stateless; every operation may run on any thread.
class LocalNetworkAddress {
public:
  LocalNetworkAddress() = delete;

  // True exactly when `host`, untrimmed, is four "."-separated pieces of
  // ASCII digits reading 0 to 255 (leading zeros allowed) inside
  // 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or 169.254.0.0/16.
  static bool isSafeIPv4(std::string_view host);

  // The canonical text of a host that `isSafeIPv4` accepts ("010.0.0.1"
  // gives "10.0.0.1"); nothing for any other host. An accepted address is
  // only ever used in this form.
  static std::optional<std::string> canonicalIPv4(std::string_view host);

  // An address a person typed: white space and line breaks around it are
  // dropped, and what is left must be an address `isSafeIPv4` accepts
  // written in its canonical form. A piece with a leading zero ("010.0.0.1")
  // is refused rather than read one way or the other: some programs read it
  // as octal. Nothing for any other text.
  static std::optional<std::string> typedIPv4(std::string_view text);

  // The safe IPv4 addresses of `interfaces` (this machine's, as the network
  // path reports them), each once, in ascending text order.
  static std::vector<std::string> safeIPv4(std::span<const LocalIPv4Interface> interfaces);

  // Of a peer's announced hosts, the safe one most likely on this computer's
  // network, in canonical text: the one sharing the most leading octets with
  // one of `localAddresses`, the earlier one on a tie, the first safe one
  // when there is no local address. Nothing when no host is safe.
  static std::optional<std::string> bestPeerHost(std::span<const std::string> hosts,
                                                 std::span<const std::string> localAddresses);
};

}  // namespace quandrel
