#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include <asio/ip/udp.hpp>

#include "engine/transport/net/datagram_connection.h"

namespace quandrel::net {

// One UDP socket serving many DTLS associations, one per remote address.
// Datagrams from a known address go to its association; the first datagram
// from a new address opens an association only when it looks like a
// ClientHello, the port accepts, and fewer than `pendingHandshakes`
// associations (`pendingHandshakesPerSource` from that IP address) are still
// in their handshake. Everything else is dropped.
//
// Each association answers from the local address its first datagram was
// sent to (IP_PKTINFO), so a socket bound to every address still replies from
// the address the other side's connected socket expects.
//
// Shared by the listener and its associations; the socket closes when the
// last of them lets go.
class DatagramPort final : public std::enable_shared_from_this<DatagramPort> {
public:
  struct Limits {
    std::size_t pendingHandshakes = 8;
    std::size_t pendingHandshakesPerSource = 2;
  };
  using Acceptor = std::function<void(std::shared_ptr<DatagramConnection>)>;

  DatagramPort(asio::io_context& io, bssl::UniquePtr<SSL_CTX> context, VerifyCallback verify, Limits limits,
               DatagramConnection::Options options);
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

  asio::io_context& io_;
  bssl::UniquePtr<SSL_CTX> context_;
  VerifyCallback verify_;
  Limits limits_;
  DatagramConnection::Options options_;
  asio::ip::udp::socket socket_;
  Acceptor acceptor_;
  bool receiving_ = false;
  std::map<asio::ip::udp::endpoint, std::weak_ptr<DatagramConnection>> associations_;
};

}  // namespace quandrel::net
