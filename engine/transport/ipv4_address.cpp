#include "engine/transport/ipv4_address.h"

namespace quandrel {

std::optional<IPv4Address> IPv4Address::parse(std::string_view text) {
  IPv4Address address;
  std::size_t index = 0;
  std::size_t position = 0;
  while (true) {
    const std::size_t dot = text.find('.', position);
    const std::size_t length = dot == std::string_view::npos ? std::string_view::npos : dot - position;
    const std::string_view piece = text.substr(position, length);
    if (index == 4 || piece.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + unsigned(c - '0');
      if (value > 255) return std::nullopt;  // also bounds the loop's arithmetic
    }
    address.octets[index++] = static_cast<std::uint8_t>(value);
    if (dot == std::string_view::npos) break;
    position = dot + 1;
  }
  if (index != 4) return std::nullopt;
  return address;
}

bool IPv4Address::isPrivateOrLinkLocal() const {
  const auto a = octets[0];
  const auto b = octets[1];
  return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

std::string IPv4Address::toString() const {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text.push_back('.');
    text += std::to_string(octets[i]);
  }
  return text;
}

bool isSafeIPv4Text(std::string_view text) {
  const auto address = IPv4Address::parse(text);
  return address && address->isPrivateOrLinkLocal();
}

std::optional<std::string> canonicalSafeIPv4(std::string_view text) {
  const auto address = IPv4Address::parse(text);
  if (!address || !address->isPrivateOrLinkLocal()) return std::nullopt;
  return address->toString();
}

}  // namespace quandrel
