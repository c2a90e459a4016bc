#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/datagram_connection.h"
#include "engine/transport/net/datagram_cookie.h"
#include "engine/transport/net/handshake_admission.h"
#include "runtime/io_section.h"

namespace quandrel::net {

// One UDP socket serving many DTLS associations, one per remote address.
// Datagrams from a known address go to its association; a new address must
// first prove that it receives what is sent to it, by the stateless cookie
// round trip of DatagramCookie: a knock is answered with a cookie of the
// same size, and only a ClientHello behind its own source's cookie opens an
// association, when the port accepts, the admission check (if any) admits
// its source, and the pending handshake limits (handshake_admission.h) let
// it in: then the oldest association still in its handshake, or its
// source's oldest one without progress, may be cancelled to make room.
// Everything else is dropped without an answer. So datagrams with a forged
// source (anyone's, a peer's own included), at any rate, open nothing, take
// no place from a real handshake and draw no more than they sent: the TLS
// library's DTLS server has no cookie exchange of its own.
//
// A proven ClientHello the admission check refuses is still kept a short
// while (the newest `kHeldHellos`, each for `kHeldFor` seconds) and the check
// asked again every `kRecheckInterval`: a peer whose first datagram overtakes
// the stream channel that admits it is answered then, rather than on its
// resend a second later; each recheck opens at most as many of a source's
// held hellos as it has places, newest first. Nothing but knock answers is
// ever sent to a source while it is refused.
//
// Each association answers from the local address its first datagram was
// sent to (IP_PKTINFO), so a socket bound to every address still replies from
// the address the other side's connected socket expects.
//
// Shared by the listener and its associations; the socket closes when the
// last of them lets go.
class DatagramPort final : public std::enable_shared_from_this<DatagramPort> {
public:
  using Acceptor = std::function<void(std::shared_ptr<DatagramConnection>)>;

  static constexpr std::size_t kHeldHellos = 16;
  static constexpr double kHeldFor = 1.0;
  static constexpr double kRecheckInterval = 0.1;

  DatagramPort(asio::io_context& io, bssl::UniquePtr<SSL_CTX> context, VerifyCallback verify, AdmissionCheck admit,
               HandshakeLimits limits, DatagramConnection::Options options);
  ~DatagramPort();

  asio::ip::udp::socket& socket() { return socket_; }
  std::error_code bind(const asio::ip::udp::endpoint& local);
  // Starts receiving; new associations go to `acceptor` until stopAccepting().
  void accept(Acceptor acceptor);
  void stopAccepting() { acceptor_ = nullptr; }
  // Sends one datagram to `remote` from the local address `local`; an error
  // (would_block when the socket buffer is full) when it was not sent.
  std::error_code sendTo(const asio::ip::udp::endpoint& remote, const asio::ip::address_v4& local, ByteSpan data);
  // An association that ended.
  void forget(const asio::ip::udp::endpoint& remote, const DatagramConnection* association);

private:
  void receive();
  void readAvailable();
  void dispatch(const asio::ip::udp::endpoint& from, const asio::ip::address_v4& local, Bytes datagram);
  // The first datagram from `from`, which the admission check admits.
  void open(const asio::ip::udp::endpoint& from, const asio::ip::address_v4& local, Bytes datagram);
  // Whether a new association from `from` may begin; cancels the one it
  // replaces.
  bool makeRoom(const asio::ip::udp::endpoint& from);
  // Keeps a refused ClientHello to ask about again.
  void hold(const asio::ip::udp::endpoint& from, const asio::ip::address_v4& local, Bytes datagram);
  void recheckLater();
  void recheck();
  // Seconds of the steady clock, for the cookie's periods.
  static double uptime();

  struct Association {
    std::weak_ptr<DatagramConnection> connection;
    std::uint64_t order = 0;
  };
  struct HeldHello {
    asio::ip::udp::endpoint from;
    asio::ip::address_v4 local;
    Bytes datagram;
    std::chrono::steady_clock::time_point until;
  };

  asio::io_context& io_;
  // The section of io_'s handlers (see IoSection), looked up once.
  const std::shared_ptr<const IoSection::Enter> section_;
  bssl::UniquePtr<SSL_CTX> context_;
  VerifyCallback verify_;
  AdmissionCheck admit_;
  HandshakeLimits limits_;
  DatagramConnection::Options options_;
  const DatagramCookie cookie_;
  asio::ip::udp::socket socket_;
  Acceptor acceptor_;
  bool receiving_ = false;
  std::map<asio::ip::udp::endpoint, Association> associations_;
  std::uint64_t arrivals_ = 0;
  std::deque<HeldHello> held_;
  asio::steady_timer recheckTimer_;
  bool rechecking_ = false;
};

}  // namespace quandrel::net
