#include "engine/transport/net/tls_network.h"

#include "engine/transport/net/datagram_connection.h"
#include "engine/transport/net/datagram_listener.h"
#include "engine/transport/net/datagram_port.h"
#include "engine/transport/net/stream_connection.h"
#include "engine/transport/net/stream_listener.h"
#include "engine/transport/net/tls_support.h"

namespace quandrel::net {

std::shared_ptr<Connection> TlsNetwork::connect(const Endpoint& to, const SecurityParameters& parameters,
                                                SerialQueue& queue) {
  bssl::UniquePtr<SSL> ssl;
  std::optional<NetworkError> setupError;
  if (auto context = tls::makeContext(parameters)) {
    ssl.reset(SSL_new(context->get()));
    if (!ssl) setupError = tls::secureChannelError(SSL_ERROR_SSL);
  } else {
    setupError = context.error();
  }
  if (parameters.transport == Transport::datagram)
    return std::make_shared<DatagramConnection>(
        queue.ioContext(), to, std::move(ssl), std::move(setupError), parameters.verify,
        DatagramConnection::Options{limits_.bufferedDatagrams, limits_.retryInterval});
  return std::make_shared<StreamConnection>(queue.ioContext(), to, std::move(ssl), std::move(setupError),
                                            parameters.verify,
                                            StreamConnection::Options{limits_.bufferedStreamBytes, limits_.retryInterval});
}

std::expected<std::shared_ptr<Listener>, NetworkError> TlsNetwork::listen(std::uint16_t port,
                                                                          const SecurityParameters& parameters,
                                                                          bool loopbackOnly, SerialQueue& queue) {
  auto context = tls::makeContext(parameters);
  if (!context) return std::unexpected(context.error());
  const asio::ip::address_v4 address = loopbackOnly ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();
  if (parameters.transport == Transport::datagram) {
    auto datagramPort = std::make_shared<DatagramPort>(
        queue.ioContext(), std::move(*context), parameters.verify,
        DatagramPort::Limits{limits_.pendingHandshakes, limits_.pendingHandshakesPerSource},
        DatagramConnection::Options{limits_.bufferedDatagrams, limits_.retryInterval});
    return std::make_shared<DatagramListener>(queue.ioContext(), address, port, std::move(datagramPort),
                                              limits_.retryInterval);
  }
  return std::make_shared<StreamListener>(queue.ioContext(), address, port, std::move(*context), parameters.verify,
                                          StreamConnection::Options{limits_.bufferedStreamBytes, limits_.retryInterval},
                                          limits_.retryInterval);
}

}  // namespace quandrel::net
