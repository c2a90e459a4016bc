#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

#include "engine/transport/net/datagram_port.h"
#include "engine/transport/net/listener_base.h"

namespace quandrel::net {

// Serves DTLS 1.2 on one UDP port: binds a DatagramPort and hands each new
// association over as a connection that runs the server handshake once
// started. Cancelling stops new associations; existing ones keep the socket.
class DatagramListener final : public ListenerBase {
public:
  DatagramListener(asio::io_context& io, asio::ip::address_v4 address, std::uint16_t port,
                   std::shared_ptr<DatagramPort> datagramPort, double retryInterval);
  ~DatagramListener() override;

  void start() override;
  void cancel() override;
  std::optional<std::uint16_t> port() const override { return boundPort_; }

private:
  std::weak_ptr<DatagramListener> weak() {
    return std::static_pointer_cast<DatagramListener>(shared_from_this());
  }
  void bind();

  asio::ip::udp::endpoint local_;
  std::shared_ptr<DatagramPort> port_;
  double retryInterval_;
  asio::steady_timer retryTimer_;
  std::optional<std::uint16_t> boundPort_;
  bool started_ = false;
};

}  // namespace quandrel::net
