#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "engine/transport/net/endpoint.h"
#include "engine/transport/network_error.h"
#include "runtime/bytes.h"
#include "runtime/serial_queue.h"

namespace quandrel {

// Plain TCP for pairing: no TLS, because everything confidential or
// authentic in a pairing travels sealed or authenticated under the session
// key. Every object lives on one SerialQueue: its members are called on that
// queue only, and its handlers run there. After `cancel` no handler runs.

// One TCP connection, outgoing or accepted, with TCP_NODELAY.
class PairingConnection : public std::enable_shared_from_this<PairingConnection> {
public:
  // Reports `ready` once the connection is usable, `failed` when an outgoing
  // connect is refused or fails, `waiting` with the error when the system
  // denies the program network access (the caller decides what to do).
  using StateHandler = std::function<void(const ConnectionState& state)>;
  // One received chunk: 1 or more bytes, or none with `endOfStream` (the
  // other side closed) or with `error`.
  struct Chunk {
    Bytes data;
    bool endOfStream = false;
    std::optional<NetworkError> error;
  };
  using ReceiveHandler = std::function<void(Chunk chunk)>;
  // The bytes were handed to the system in full, or the error.
  using SendHandler = std::function<void(std::optional<NetworkError> error)>;

  // An outgoing connection to `endpoint`; nothing happens until `start`.
  static std::shared_ptr<PairingConnection> outgoing(SerialQueue& queue, net::Endpoint endpoint);
  // An accepted socket; `start` reports it ready.
  static std::shared_ptr<PairingConnection> accepted(SerialQueue& queue, asio::ip::tcp::socket socket);

  ~PairingConnection();
  PairingConnection(const PairingConnection&) = delete;
  PairingConnection& operator=(const PairingConnection&) = delete;

  // Replaces the state handler; nullptr removes it.
  void setStateHandler(StateHandler handler);
  // Connects an outgoing connection; reports an accepted one ready. Once only.
  void start();
  // Asks for the next chunk of at most `maximum` bytes. One request at a time.
  void receive(std::size_t maximum, ReceiveHandler handler);
  // Queues `data` to be written after everything queued before it.
  void send(Bytes data, SendHandler handler);
  // Closes the socket and drops every handler; safe to repeat.
  void cancel();

  bool isCancelled() const { return cancelled_; }

private:
  PairingConnection(SerialQueue& queue, asio::ip::tcp::socket socket, std::optional<net::Endpoint> remote);
  void report(const ConnectionState& state);
  void writeNext();

  struct PendingSend {
    Bytes data;
    SendHandler handler;
  };

  SerialQueue& queue_;
  asio::ip::tcp::socket socket_;
  std::optional<net::Endpoint> remote_;  // set for outgoing connections
  StateHandler state_;
  std::deque<PendingSend> sends_;
  bool writing_ = false;
  bool started_ = false;
  bool cancelled_ = false;
};

// A TCP listener for pairing, with local address reuse, on all interfaces or
// on 127.0.0.1 only.
class PairingListener : public std::enable_shared_from_this<PairingListener> {
public:
  using StateHandler = std::function<void(const ConnectionState& state)>;
  using AcceptHandler = std::function<void(std::shared_ptr<PairingConnection> connection)>;

  // Binds and listens on `port` (0: any free port). Nothing when the socket
  // cannot be made, bound or put to listening (for example the port is in
  // use); `error` then says why.
  static std::shared_ptr<PairingListener> open(SerialQueue& queue, std::uint16_t port, bool loopbackOnly,
                                               NetworkError* error = nullptr);
  ~PairingListener();
  PairingListener(const PairingListener&) = delete;
  PairingListener& operator=(const PairingListener&) = delete;

  // The port it listens on.
  std::uint16_t port() const { return port_; }
  // Starts accepting: `state` hears `ready` (posted, never inline) and
  // `failed` when accepting stops for good; `accept` gets every connection.
  void start(StateHandler state, AcceptHandler accept);
  // Stops accepting and closes the socket; safe to repeat.
  void cancel();

private:
  PairingListener(SerialQueue& queue, asio::ip::tcp::acceptor acceptor, std::uint16_t port);
  void acceptNext();

  SerialQueue& queue_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::uint16_t port_;
  StateHandler state_;
  AcceptHandler accept_;
  bool cancelled_ = false;
};

}  // namespace quandrel
