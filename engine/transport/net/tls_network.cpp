#include "engine/transport/net/tls_network.h"

#include "engine/transport/net/datagram_connection.h"
#include "engine/transport/net/datagram_listener.h"
#include "engine/transport/net/datagram_port.h"
#include "engine/transport/net/plain_stream_connection.h"
#include "engine/transport/net/stream_connection.h"
#include "engine/transport/net/stream_listener.h"
#include "engine/transport/net/tls_support.h"

namespace quandrel::net {

namespace {

DatagramConnection::Options datagramOptions(const TlsNetwork::Limits& limits, std::shared_ptr<DatagramLoss> loss) {
  return DatagramConnection::Options{limits.bufferedDatagrams, limits.retryInterval, std::move(loss)};
}

}  // namespace

TlsNetwork::TlsNetwork() : TlsNetwork(Limits{}) {}

TlsNetwork::TlsNetwork(Limits limits) : limits_(limits), loss_(std::make_shared<DatagramLoss>()) {}

TlsNetwork::~TlsNetwork() = default;

void TlsNetwork::setDatagramLossForTesting(double fraction, std::uint64_t seed) {
  loss_->seed.store(seed);
  loss_->fraction.store(fraction);
}

std::uint64_t TlsNetwork::datagramsDroppedForTesting() const { return loss_->dropped.load(); }

std::shared_ptr<Connection> TlsNetwork::connect(const Endpoint& to, const SecurityParameters& parameters,
                                                SerialQueue& queue) {
  if (parameters.transport == Transport::plainStream)
    return std::make_shared<PlainStreamConnection>(queue.ioContext(), to, limits_.retryInterval);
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
        queue.ioContext(), to, std::move(ssl), std::move(setupError), parameters.verify, datagramOptions(limits_, loss_));
  return std::make_shared<StreamConnection>(queue.ioContext(), to, std::move(ssl), std::move(setupError),
                                            parameters.verify,
                                            StreamConnection::Options{limits_.bufferedStreamBytes, limits_.retryInterval});
}

std::expected<std::shared_ptr<Listener>, NetworkError> TlsNetwork::listen(std::uint16_t port,
                                                                          const SecurityParameters& parameters,
                                                                          bool loopbackOnly, SerialQueue& queue) {
  asio::io_context& io = queue.ioContext();
  const asio::ip::address_v4 address = loopbackOnly ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any();
  if (parameters.transport == Transport::plainStream) {
    return std::make_shared<StreamListener>(
        io, address, port,
        [&io](asio::ip::tcp::socket socket) { return std::make_shared<PlainStreamConnection>(io, std::move(socket)); },
        limits_.retryInterval);
  }
  auto context = tls::makeContext(parameters);
  if (!context) return std::unexpected(context.error());
  if (parameters.transport == Transport::datagram) {
    auto datagramPort = std::make_shared<DatagramPort>(
        io, std::move(*context), parameters.verify, parameters.admit,
        HandshakeLimits{limits_.pendingHandshakes, limits_.pendingHandshakesPerSource, true},
        datagramOptions(limits_, loss_));
    return std::make_shared<DatagramListener>(io, address, port, std::move(datagramPort),
                                              limits_.retryInterval);
  }
  const StreamConnection::Options options{limits_.bufferedStreamBytes, limits_.retryInterval};
  std::shared_ptr<SSL_CTX> shared(std::move(*context));
  auto accept = [&io, shared, verify = parameters.verify, options](asio::ip::tcp::socket socket) {
    bssl::UniquePtr<SSL> ssl(SSL_new(shared.get()));
    std::optional<NetworkError> setupError;
    if (!ssl) setupError = tls::secureChannelError(SSL_ERROR_SSL);
    return std::make_shared<StreamConnection>(io, std::move(socket), std::move(ssl), std::move(setupError), verify,
                                              options);
  };
  return std::make_shared<StreamListener>(io, address, port, std::move(accept), limits_.retryInterval);
}

}  // namespace quandrel::net
