#pragma once

#include <array>
#include <cstdint>

#include "runtime/bytes.h"

namespace quandrel {

// Video datagrams: only the magic that opens each one lives at this layer,
// so the transport can recognise them on a binary-video datagram lane and
// hand them on without reading further.
struct VideoDatagram {
  static constexpr std::array<std::uint8_t, 4> magic{'Q', 'D', 'D', '1'};

  // True when `datagram` begins with `magic`.
  static bool hasMagic(ByteSpan datagram) { return startsWith(datagram, magic); }
};

}  // namespace quandrel
