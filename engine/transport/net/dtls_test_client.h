#pragma once

// A bare DTLS 1.2 client on the TLS library, for tests that need what the
// devices' own connections never send: a ClientHello to replay from other
// addresses, the knock that proves an address, or cipher suites the devices
// do not offer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/transport/net/datagram_cookie.h"
#include "engine/transport/net/tls_support.h"
#include "engine/transport/tls_identity.h"

namespace quandrel::net::testing {

// A client context presenting `identity`, offering exactly `ciphers` (the
// library's defaults when null) and accepting any server certificate.
inline bssl::UniquePtr<SSL_CTX> makeDtlsClientContext(const TlsIdentity& identity, const char* ciphers) {
  bssl::UniquePtr<SSL_CTX> context(SSL_CTX_new(DTLS_method()));
  if (!context || SSL_CTX_set_min_proto_version(context.get(), DTLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(context.get(), DTLS1_2_VERSION) != 1 || !identity.install(context.get()))
    return nullptr;
  if (ciphers != nullptr && SSL_CTX_set_strict_cipher_list(context.get(), ciphers) != 1) return nullptr;
  SSL_CTX_set_custom_verify(context.get(), SSL_VERIFY_PEER,
                            [](SSL*, std::uint8_t*) -> ssl_verify_result_t { return ssl_verify_ok; });
  SSL_CTX_set_options(context.get(), SSL_OP_NO_QUERY_MTU);
  return context;
}

// The first datagram a client presenting `identity` sends: its ClientHello.
// Empty when the library would not make one.
inline Bytes captureClientHello(const TlsIdentity& identity) {
  auto context = makeDtlsClientContext(identity, nullptr);
  if (!context) return {};
  tls::BioChannel channel;
  channel.datagram = true;
  std::vector<Bytes> written;
  channel.output = [&written](const std::uint8_t* data, std::size_t size) { written.emplace_back(data, data + size); };
  bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
  BIO* bio = tls::newChannelBio(&channel);
  if (!ssl || bio == nullptr) return {};
  SSL_set_bio(ssl.get(), bio, bio);
  SSL_set_mtu(ssl.get(), tls::kDatagramMtu);
  SSL_set_connect_state(ssl.get());
  SSL_do_handshake(ssl.get());
  return written.empty() ? Bytes{} : written.front();
}

// The cookie a DTLS listener on 127.0.0.1:`port` answers a knock from the
// socket `fd` with (DatagramCookie), waiting up to `patience`; nothing when
// no answer came.
inline std::optional<DatagramCookie::Cookie> knockFor(int fd, std::uint16_t port,
                                                      std::chrono::milliseconds patience = std::chrono::seconds(2)) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const DatagramCookie::Nonce nonce = DatagramCookie::randomNonce();
  const Bytes knock = DatagramCookie::knock(nonce);
  ::sendto(fd, knock.data(), knock.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    Bytes answer(2048);
    const ssize_t count = ::recv(fd, answer.data(), answer.size(), MSG_DONTWAIT);
    if (count <= 0) continue;
    answer.resize(static_cast<std::size_t>(count));
    if (auto cookie = DatagramCookie::cookieOf(answer, nonce)) return cookie;
  }
}

// Runs a client handshake with 127.0.0.1:`port` offering exactly `ciphers`,
// after the knock that proves its address, for at most `patience`: the
// negotiated suite's name, or nothing when the handshake failed or did not
// finish.
inline std::optional<std::string> dtlsHandshake(std::uint16_t port, const TlsIdentity& identity, const char* ciphers,
                                                std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  auto context = makeDtlsClientContext(identity, ciphers);
  if (!context) return std::nullopt;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> negotiated;
  bssl::UniquePtr<SSL> ssl(SSL_new(context.get()));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  const auto cookie = connected ? knockFor(fd, port, patience) : std::nullopt;
  tls::BioChannel channel;
  channel.datagram = true;
  channel.output = [&](const std::uint8_t* data, std::size_t size) {
    const ByteSpan written(data, size);
    const Bytes out = tls::looksLikeClientHello(written) ? DatagramCookie::prove(*cookie, written)
                                                         : Bytes(data, data + size);
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  };
  BIO* bio = ssl && cookie ? tls::newChannelBio(&channel) : nullptr;
  if (bio != nullptr) {
    SSL_set_bio(ssl.get(), bio, bio);
    SSL_set_mtu(ssl.get(), tls::kDatagramMtu);
    SSL_set_connect_state(ssl.get());
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      const int result = SSL_do_handshake(ssl.get());
      if (result == 1) {
        negotiated = SSL_CIPHER_get_name(SSL_get_current_cipher(ssl.get()));
        break;
      }
      if (SSL_get_error(ssl.get(), result) != SSL_ERROR_WANT_READ) break;
      int wait = 100;
      timeval timeout{};
      if (DTLSv1_get_timeout(ssl.get(), &timeout) == 1)
        wait = std::min<int>(wait, static_cast<int>(timeout.tv_sec * 1000 + timeout.tv_usec / 1000));
      pollfd readable{fd, POLLIN, 0};
      if (::poll(&readable, 1, wait) == 0) {
        DTLSv1_handle_timeout(ssl.get());
        continue;
      }
      channel.input.resize(65536);
      const ssize_t count = ::recv(fd, channel.input.data(), channel.input.size(), MSG_DONTWAIT);
      channel.input.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
      channel.inputOffset = 0;
    }
  }
  ssl.reset();
  ::close(fd);
  return negotiated;
}

}  // namespace quandrel::net::testing
