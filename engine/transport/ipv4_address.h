#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// An IPv4 address as its four octets. Address text from peers and users is
// parsed into this form and only its canonical text (`toString`) is used
// afterwards, so "010.0.0.1" travels on as "10.0.0.1" and no address text
// ever reaches a resolver.
struct IPv4Address {
  std::array<std::uint8_t, 4> octets{};

  // Exactly four "."-separated pieces, each one or more ASCII digits reading
  // as 0 to 255 (leading zeros allowed). No trimming, sign or other form.
  static std::optional<IPv4Address> parse(std::string_view text);

  // Inside 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or 169.254.0.0/16.
  bool isPrivateOrLinkLocal() const;

  // Dotted-decimal text without leading zeros.
  std::string toString() const;

  friend bool operator==(const IPv4Address&, const IPv4Address&) = default;
  friend auto operator<=>(const IPv4Address&, const IPv4Address&) = default;
};

// The one acceptance rule for peer addresses: `parse` succeeds and the
// address is private or link-local.
bool isSafeIPv4Text(std::string_view text);

// The canonical text of a safe address; nothing for any other text.
std::optional<std::string> canonicalSafeIPv4(std::string_view text);

}  // namespace quandrel
