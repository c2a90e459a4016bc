#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/connection.h"
#include "runtime/io_section.h"

namespace quandrel::net {

// Plain TCP with no-delay (`Transport::plainStream`): a byte stream with no
// handshake and no security, for a protocol that seals and authenticates its
// own messages. Outgoing connections connect on start() and are ready once
// connected; accepted ones are ready as soon as they are started. A send
// completes when its last byte has been written to the socket; a receive
// reads at most what it asks for (and at most 256 KiB) straight from the
// socket, so nothing is read ahead of the receiver. Lives on one io_context
// (the queue's) and is used only from its thread.
class PlainStreamConnection final : public Connection, public std::enable_shared_from_this<PlainStreamConnection> {
public:
  // Outgoing to `to`; a refused route is tried again every `retryInterval` seconds.
  PlainStreamConnection(asio::io_context& io, Endpoint to, double retryInterval);
  // Accepted on `socket`.
  PlainStreamConnection(asio::io_context& io, asio::ip::tcp::socket socket);
  ~PlainStreamConnection() override;

  Transport transport() const override { return Transport::plainStream; }
  Endpoint remoteEndpoint() const override { return remote_; }
  void setStateHandler(StateHandler handler) override { stateHandler_ = std::move(handler); }
  ConnectionState state() const override { return state_; }
  void start() override;
  void cancel() override;
  void send(Bytes data, SendCompletion completion) override;
  void receive(std::size_t maximumLength, ReceiveCompletion completion) override;
  std::optional<std::uint16_t> negotiatedProtocolVersion() const override { return std::nullopt; }
  std::optional<Bytes> peerCertificate() const override { return std::nullopt; }
  std::vector<std::string> interfaceNames() const override;

private:
  struct PendingSend {
    Bytes data;
    SendCompletion completion;
  };
  struct PendingReceive {
    std::size_t maximumLength;
    ReceiveCompletion completion;
  };

  std::weak_ptr<PlainStreamConnection> weak() { return weak_from_this(); }
  void connectSocket();
  void connected(const std::error_code& error);
  void becomeReady();
  // Starts the next socket read or write when one is due and none runs.
  void readNext();
  void writeNext();

  void report(ConnectionState state);
  void postSend(SendCompletion completion, std::optional<NetworkError> error);
  void postReceive(ReceiveCompletion completion, Bytes content, bool isComplete, std::optional<NetworkError> error);
  // Ends the connection once: closes the socket, reports `state`, then
  // completes every pending operation with `error`.
  void end(ConnectionState state, NetworkError error);
  void fail(NetworkError error) { end(ConnectionState::failed(error), error); }
  void abandonAll(const NetworkError& error);

  asio::io_context& io_;
  // The section of io_'s handlers (see IoSection), looked up once.
  const std::shared_ptr<const IoSection::Enter> section_;
  double retryInterval_ = 1.0;
  bool outgoing_;
  Endpoint remote_;
  asio::ip::tcp::socket socket_;
  asio::steady_timer retryTimer_;
  StateHandler stateHandler_;
  ConnectionState state_;
  // The reason last reported while the route is refused.
  std::optional<NetworkError> waitingError_;
  std::optional<NetworkError> endError_;
  bool started_ = false;
  bool ready_ = false;
  bool ended_ = false;
  bool cancelReported_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool peerClosed_ = false;
  // The front entries are the ones being written or read.
  std::deque<PendingSend> sends_;
  std::deque<PendingReceive> receives_;
};

}  // namespace quandrel::net
