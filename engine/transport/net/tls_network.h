#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>

#include "engine/transport/net/network.h"

namespace quandrel::net {

struct DatagramLoss;

// The real network: TLS 1.3 over TCP (no-delay; listeners with SO_REUSEADDR)
// for stream parameters, DTLS 1.2 over UDP for datagram parameters, and plain
// TCP (no-delay, SO_REUSEADDR, no TLS) for plain stream parameters, on
// non-blocking sockets of the queue's io_context, with BoringSSL.
//
// A datagram listener serves every peer from one UDP socket with one DTLS
// state per remote address, each answered from the local address it reached
// (a UDP port is never shared, so a second listener on it fails). This TLS
// library's DTLS server has no cookie exchange, so a source first proves its
// address by a stateless round trip of our own (DatagramCookie; outgoing
// datagram connections make it before their handshake); a datagram listener
// answers only proven sources its parameters' admission check admits, and
// bounds handshakes in progress by the rules of handshake_admission.h: at most
// `Limits::pendingHandshakes` per listener and
// `Limits::pendingHandshakesPerSource` per source address, an arrival from a
// new source replacing the oldest when all places are taken, and one from a
// source at its limit that source's oldest handshake without progress. The first
// datagram of any other address is dropped, so its sender retransmits and
// gets in once a place frees. A place frees when its handshake finishes,
// fails or is cancelled. Only datagrams that look like a DTLS ClientHello
// open an association. DTLS 1.2 negotiates only ECDHE-ECDSA with AES-GCM or
// ChaCha20-Poly1305.
class TlsNetwork final : public Network {
public:
  struct Limits {
    std::size_t pendingHandshakes = 8;
    std::size_t pendingHandshakesPerSource = 2;
    // Datagrams kept for a receiver that is not asking yet; more are dropped.
    std::size_t bufferedDatagrams = 256;
    // Stream plaintext read ahead of the receiver before reading pauses.
    std::size_t bufferedStreamBytes = 256 * 1024;
    // Seconds between attempts of a waiting connection or listener.
    double retryInterval = 1.0;
  };

  TlsNetwork();
  explicit TlsNetwork(Limits limits);
  ~TlsNetwork() override;

  // Tests and benchmarks only: from now on every datagram connection of this
  // network, old and new, drops `fraction` (0...1) of its outgoing application
  // datagrams, chosen by a generator seeded with `seed` (read when a
  // connection is made). Handshakes are never affected.
  void setDatagramLossForTesting(double fraction, std::uint64_t seed = 1);
  // How many datagrams that setting has dropped so far.
  std::uint64_t datagramsDroppedForTesting() const;

  std::shared_ptr<Connection> connect(const Endpoint& to, const SecurityParameters& parameters,
                                      SerialQueue& queue) override;
  std::expected<std::shared_ptr<Listener>, NetworkError> listen(std::uint16_t port,
                                                                const SecurityParameters& parameters,
                                                                bool loopbackOnly, SerialQueue& queue) override;

private:
  Limits limits_;
  std::shared_ptr<DatagramLoss> loss_;
};

}  // namespace quandrel::net
