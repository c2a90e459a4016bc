#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/listener_base.h"

namespace quandrel::net {

// Accepts TCP connections (SO_REUSEADDR) and hands each over as the
// connection `accept` makes of its socket: a StreamConnection that runs the
// server side of the TLS 1.3 handshake once started, or a plain one.
class StreamListener final : public ListenerBase {
public:
  // Makes the connection for one accepted socket; called on the listener's queue.
  using AcceptedSocket = std::function<std::shared_ptr<Connection>(asio::ip::tcp::socket socket)>;

  StreamListener(asio::io_context& io, asio::ip::address_v4 address, std::uint16_t port, AcceptedSocket accept,
                 double retryInterval);
  ~StreamListener() override;

  void start() override;
  void cancel() override;
  std::optional<std::uint16_t> port() const override { return boundPort_; }

private:
  std::weak_ptr<StreamListener> weak() {
    return std::static_pointer_cast<StreamListener>(shared_from_this());
  }
  void bind();
  void accept();
  void retryLater(std::function<void()> action);

  asio::ip::tcp::endpoint local_;
  AcceptedSocket accepted_;
  double retryInterval_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  std::optional<std::uint16_t> boundPort_;
  bool started_ = false;
};

}  // namespace quandrel::net
