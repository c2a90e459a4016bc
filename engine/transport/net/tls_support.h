#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <span>

#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "engine/transport/local_ipv4_interface.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/net/security_parameters.h"
#include "engine/transport/network_error.h"
#include "runtime/bytes.h"

// Pieces shared by the stream and datagram channels of TlsNetwork.
namespace quandrel::net::tls {

// Closes `socket` and opens it afresh for IPv4 with TCP_NODELAY, ready for
// an outgoing connect; the error of the first step that failed.
std::error_code reopenForConnect(asio::ip::tcp::socket& socket);

// The link MTU DTLS packs handshake flights and records into: an Ethernet
// payload minus IPv4 and UDP headers, with room to spare.
inline constexpr unsigned kDatagramMtu = 1400;

// The only DTLS 1.2 suites offered and accepted: forward-secret ECDHE with
// the devices' ECDSA keys and an AEAD cipher.
inline constexpr const char* kDatagramCipherList =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305";

// A context for `parameters`: exactly TLS 1.3 (stream) or DTLS 1.2
// (datagram, only the suites of kDatagramCipherList), the identity installed, the peer's certificate required and
// handed to the verify callback of each connection (see `attachVerifier`),
// no session cache and no tickets (every handshake presents certificates).
std::expected<bssl::UniquePtr<SSL_CTX>, NetworkError> makeContext(const SecurityParameters& parameters);

// Makes `ssl`'s handshake call `*verify` (which must outlive `ssl`) with the
// presented certificates. An empty or throwing callback refuses.
void attachVerifier(SSL* ssl, const VerifyCallback* verify);

// Bytes between an SSL object and a socket. The SSL object reads `input`
// (a datagram channel reads one whole datagram at a time and drops what does
// not fit) and every write it makes is handed to `output` as it is made, so
// a datagram channel sees each DTLS packet on its own.
//
// A stream channel may instead keep `input` as a buffer of fixed size that
// the socket is read into in place (`inPlace`): then only the bytes from
// `inputOffset` to `inputEnd` are unread, and the rest is room.
struct BioChannel {
  bool datagram = false;
  Bytes input;
  std::size_t inputOffset = 0;
  bool inPlace = false;
  std::size_t inputEnd = 0;
  std::function<void(const std::uint8_t* data, std::size_t size)> output;
  // When set, writes are appended here instead of going to `output`.
  Bytes* divertedOutput = nullptr;
  // Bytes written so far (to `output` or diverted).
  std::uint64_t written = 0;

  std::size_t end() const { return inPlace ? inputEnd : input.size(); }
  std::size_t available() const { return end() - inputOffset; }
};

// A BIO over `channel`, which must outlive it; attach with SSL_set_bio.
BIO* newChannelBio(BioChannel* channel);

// The error behind a failed SSL call whose SSL_get_error was `sslError`;
// drains the thread's error queue.
NetworkError secureChannelError(int sslError);
NetworkError posixError(const std::error_code& error);

// The presented leaf certificate of a finished handshake (DER).
std::optional<Bytes> peerLeaf(const SSL* ssl);

asio::ip::address_v4 toAsio(const IPv4Address& address);
IPv4Address fromAsio(const asio::ip::address_v4& address);
// The endpoint of an IPv4 socket address; 0.0.0.0:0 for anything else.
Endpoint fromAsio(const asio::ip::tcp::endpoint& endpoint);
Endpoint fromAsio(const asio::ip::udp::endpoint& endpoint);

// Names of the interfaces in `interfaces` holding `local` (empty for
// loopback and unknown addresses).
std::vector<std::string> interfacesWithAddress(const asio::ip::address& local,
                                               std::span<const LocalIPv4Interface> interfaces);
// The same, over the interfaces the installed lookup gives (none installed:
// empty, so a connection's interfaces are unknown and path changes recover
// nothing by interface). Any thread.
std::vector<std::string> interfacesWithAddress(const asio::ip::address& local);
// Installs the process's lookup of this machine's interfaces; the program
// wires it to its SharedNetworkPathObserver at start-up. Any thread; null
// removes it.
void setLocalInterfaceLookup(LocalInterfaceLookup lookup);

// True for a first datagram that can open a DTLS association: a handshake
// record of epoch 0 whose message is a ClientHello.
bool looksLikeClientHello(ByteSpan datagram);

// Socket errors that mean "not now" rather than "never": an unreachable
// network or host, or access refused by the system.
bool isTransientRouteError(const std::error_code& error);

}  // namespace quandrel::net::tls
