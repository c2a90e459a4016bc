#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/transport/ipv4_address.h"
#include "engine/transport/tls_identity.h"
#include "runtime/bytes.h"

namespace quandrel::net {

// The kinds of channel: TLS 1.3 over TCP, a byte stream; DTLS 1.2 over UDP,
// where every send is one datagram and every receive returns one; or plain
// TCP, a byte stream without any security, for a protocol that seals and
// authenticates what it sends itself.
enum class Transport { stream, datagram, plainStream };

// The negotiated protocol versions as the wire writes them.
inline constexpr std::uint16_t kTls13Version = 0x0304;
inline constexpr std::uint16_t kDtls12Version = 0xFEFD;

// What the other side presented during the handshake.
struct PresentedCertificates {
  // Its own (first) certificate, DER.
  Bytes leaf;
  // Any further certificates it sent after the leaf, DER, in the order sent.
  std::vector<Bytes> chain;
};

// Decides whether the other side may continue: true accepts, false fails the
// handshake (the other side is told with a bad-certificate alert). Called once
// per handshake, on the connection's queue, while the handshake is running:
// it must not block and must not call into the connection it is judging.
using VerifyCallback = std::function<bool(const PresentedCertificates&)>;

// Decides, before anything is answered, whether a handshake from `source` may
// begin. Called on the listener's queue; must not block.
using AdmissionCheck = std::function<bool(const IPv4Address& source)>;

// How one connection or listener secures its channels. Both sides present
// `identity` and both sides require and verify the other's certificate
// (mutual authentication); the protocol version is fixed: exactly TLS 1.3 for
// `Transport::stream`, exactly DTLS 1.2 for `Transport::datagram`. No session
// is ever resumed, so every handshake presents and verifies certificates.
// `Transport::plainStream` has no handshake: `identity` and `verify` are not
// used, and nothing about the other side is checked.
struct SecurityParameters {
  // This device's certificate and key. Read only while `connect` or `listen`
  // runs; it need not outlive them. Null makes the connection fail when started
  // (a listener is not made).
  const TlsIdentity* identity = nullptr;
  Transport transport = Transport::stream;
  // Empty refuses every certificate.
  VerifyCallback verify;
  // Datagram listeners only: a source this refuses opens no handshake and
  // gets no answer beyond that to its knock (DatagramCookie, no larger than
  // the knock). Empty admits every source that proves its address (within
  // the listener's pending handshake limits). Ignored by outgoing connections
  // and stream listeners.
  AdmissionCheck admit;
};

}  // namespace quandrel::net
