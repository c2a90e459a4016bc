#pragma once

#include <cstdint>
#include <optional>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/listener_base.h"
#include "engine/transport/net/stream_connection.h"

namespace quandrel::net {

// Accepts TCP connections (SO_REUSEADDR) and hands each over as a
// StreamConnection that runs the server side of the TLS 1.3 handshake once
// started.
class StreamListener final : public ListenerBase {
public:
  StreamListener(asio::io_context& io, asio::ip::address_v4 address, std::uint16_t port,
                 bssl::UniquePtr<SSL_CTX> context, VerifyCallback verify, StreamConnection::Options options,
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
  bssl::UniquePtr<SSL_CTX> context_;
  VerifyCallback verify_;
  StreamConnection::Options options_;
  double retryInterval_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  std::optional<std::uint16_t> boundPort_;
  bool started_ = false;
};

}  // namespace quandrel::net
