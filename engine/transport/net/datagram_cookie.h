#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/transport/net/endpoint.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// The stateless round trip in front of a DTLS listener that proves a
// source address before the TLS library answers it. This library's DTLS
// server has no cookie exchange of its own, and a datagram's source can be
// forged by anyone who never sees the answers: a forged ClientHello would
// draw the server's whole first flight towards the real owner of the address
// and take a handshake place from its real handshake.
//
// The client first sends a knock: "QDK1", a random nonce of 16 bytes and 16
// zero bytes (36 bytes). The listener answers it, keeping nothing, with a
// datagram of the same size: "QDC1", the nonce and a cookie of 16 bytes, an
// HMAC-SHA256 under the listener's own random key over the knock's source
// address and port and the current period of `kPeriod` seconds. The client
// then sends its ClientHello behind "QDH1" and the cookie (every resend of it
// too, until its handshake has an answer). Only a ClientHello carrying the
// cookie of its own source address and port, of this period or the one
// before, opens a handshake; the listener takes the prefix off whatever comes
// from an association it already has. So an answer only ever reaches whoever
// really holds the source address, and no source that has not proven itself
// draws more than it sent.
//
// A plain value; the listener's copy is used on its queue, the client's
// parts are functions.
class DatagramCookie {
public:
  static constexpr std::string_view kKnockMagic = "QDK1";
  static constexpr std::string_view kAnswerMagic = "QDC1";
  static constexpr std::string_view kProofMagic = "QDH1";
  static constexpr std::size_t kMagicBytes = 4;
  static constexpr std::size_t kNonceBytes = 16;
  static constexpr std::size_t kCookieBytes = 16;
  static constexpr std::size_t kKnockBytes = kMagicBytes + kNonceBytes + kCookieBytes;
  static constexpr std::size_t kAnswerBytes = kMagicBytes + kNonceBytes + kCookieBytes;
  static constexpr std::size_t kProofBytes = kMagicBytes + kCookieBytes;
  // Seconds of one period: a cookie is good for one to two of them.
  static constexpr double kPeriod = 30;
  // The client's knock resends: after 0.2 s, doubling up to 1 s apart.
  static constexpr double kFirstKnockInterval = 0.2;
  static constexpr double kLongestKnockInterval = 1.0;

  using Nonce = std::array<std::uint8_t, kNonceBytes>;
  using Cookie = std::array<std::uint8_t, kCookieBytes>;

  // A listener's: a fresh random key.
  DatagramCookie();

  // The answer to `datagram` from `from` at uptime `now` (seconds) when it is
  // a knock; nothing for anything else.
  std::optional<Bytes> answer(ByteSpan datagram, const Endpoint& from, double now) const;
  // What `datagram` from `from` carries behind its proof when the proof holds
  // the cookie of `from` for `now`'s period or the one before; nothing for
  // anything else (no proof, another source's cookie, an old one).
  std::optional<ByteSpan> proven(ByteSpan datagram, const Endpoint& from, double now) const;

  // Client side.
  static Nonce randomNonce();
  static Bytes knock(const Nonce& nonce);
  // The cookie of an answer to the knock with `nonce`; nothing for any other datagram.
  static std::optional<Cookie> cookieOf(ByteSpan answer, const Nonce& nonce);
  // `datagram` behind the proof of `cookie`.
  static Bytes prove(const Cookie& cookie, ByteSpan datagram);

  // `datagram` without its proof (itself when it has none).
  static ByteSpan withoutProof(ByteSpan datagram);
  static bool isKnock(ByteSpan datagram);

private:
  Cookie cookieFor(const Endpoint& from, std::int64_t period) const;

  std::array<std::uint8_t, 32> key_{};
};

}  // namespace quandrel::net
