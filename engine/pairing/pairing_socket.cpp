#include "engine/pairing/pairing_socket.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <utility>

namespace quandrel {

namespace {

asio::ip::tcp::endpoint toAsio(const net::Endpoint& endpoint) {
  return {asio::ip::address_v4(endpoint.address.octets), endpoint.port};
}

// Accept failures that concern one connection or a passing shortage, not the listener.
bool isTransientAcceptError(const std::error_code& error) {
  return error == asio::error::connection_aborted || error == asio::error::interrupted ||
         error == asio::error::try_again || error == asio::error::no_descriptors ||
         error == asio::error::no_buffer_space || error == asio::error::no_memory || error.value() == ENFILE ||
         error.value() == EPROTO;
}

}  // namespace

// ---- PairingConnection ----

PairingConnection::PairingConnection(SerialQueue& queue, asio::ip::tcp::socket socket,
                                     std::optional<net::Endpoint> remote)
    : queue_(queue), socket_(std::move(socket)), remote_(std::move(remote)) {}

PairingConnection::~PairingConnection() {
  std::error_code ignored;
  socket_.close(ignored);
}

std::shared_ptr<PairingConnection> PairingConnection::outgoing(SerialQueue& queue, net::Endpoint endpoint) {
  return std::shared_ptr<PairingConnection>(
      new PairingConnection(queue, asio::ip::tcp::socket(queue.ioContext()), std::move(endpoint)));
}

std::shared_ptr<PairingConnection> PairingConnection::accepted(SerialQueue& queue, asio::ip::tcp::socket socket) {
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  return std::shared_ptr<PairingConnection>(new PairingConnection(queue, std::move(socket), std::nullopt));
}

void PairingConnection::setStateHandler(StateHandler handler) { state_ = std::move(handler); }

void PairingConnection::report(const ConnectionState& state) {
  if (cancelled_ || !state_) return;
  // A copy: the handler may replace or remove itself.
  StateHandler handler = state_;
  handler(state);
}

void PairingConnection::start() {
  if (started_ || cancelled_) return;
  started_ = true;
  auto self = shared_from_this();
  if (!remote_) {
    asio::post(queue_.ioContext(), [self] { self->report({ConnectionState::Phase::ready, std::nullopt}); });
    return;
  }
  report({ConnectionState::Phase::preparing, std::nullopt});
  socket_.async_connect(toAsio(*remote_), [self](const std::error_code& error) {
    if (self->cancelled_) return;
    if (error) {
      NetworkError reason = NetworkError::fromErrorCode(error);
      // A refusal by the system's policy is a lasting state, not a failed route.
      self->report(isLocalNetworkDenied(reason) ? ConnectionState::waiting(std::move(reason))
                                                : ConnectionState::failed(std::move(reason)));
      return;
    }
    std::error_code ignored;
    self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    self->report({ConnectionState::Phase::ready, std::nullopt});
  });
}

void PairingConnection::receive(std::size_t maximum, ReceiveHandler handler) {
  if (cancelled_) return;
  auto buffer = std::make_shared<Bytes>(maximum == 0 ? 1 : maximum);
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(*buffer), [self, buffer, handler = std::move(handler)](
                                                     const std::error_code& error, std::size_t count) {
    if (self->cancelled_) return;
    Chunk chunk;
    buffer->resize(count);
    chunk.data = std::move(*buffer);
    if (error == asio::error::eof) {
      chunk.endOfStream = true;
    } else if (error) {
      chunk.error = NetworkError::fromErrorCode(error);
    }
    handler(std::move(chunk));
  });
}

void PairingConnection::send(Bytes data, SendHandler handler) {
  if (cancelled_) return;
  sends_.push_back({std::move(data), std::move(handler)});
  if (!writing_) writeNext();
}

void PairingConnection::writeNext() {
  if (cancelled_ || sends_.empty()) return;
  writing_ = true;
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(sends_.front().data), [self](const std::error_code& error, std::size_t) {
    if (self->cancelled_) return;
    self->writing_ = false;
    PendingSend done = std::move(self->sends_.front());
    self->sends_.pop_front();
    if (done.handler) done.handler(error ? std::optional(NetworkError::fromErrorCode(error)) : std::nullopt);
    self->writeNext();
  });
}

void PairingConnection::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  state_ = nullptr;
  sends_.clear();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

// ---- PairingListener ----

PairingListener::PairingListener(SerialQueue& queue, asio::ip::tcp::acceptor acceptor, std::uint16_t port)
    : queue_(queue), acceptor_(std::move(acceptor)), retry_(queue.ioContext()), port_(port) {}

PairingListener::~PairingListener() {
  std::error_code ignored;
  acceptor_.close(ignored);
}

std::shared_ptr<PairingListener> PairingListener::open(SerialQueue& queue, std::uint16_t port, bool loopbackOnly,
                                                       NetworkError* error) {
  asio::ip::tcp::acceptor acceptor(queue.ioContext());
  const asio::ip::tcp::endpoint local(loopbackOnly ? asio::ip::address(asio::ip::address_v4::loopback())
                                                   : asio::ip::address(asio::ip::address_v4::any()),
                                      port);
  std::error_code failure;
  acceptor.open(local.protocol(), failure);
  if (!failure) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), failure);
  if (!failure) acceptor.bind(local, failure);
  if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
  std::uint16_t bound = 0;
  if (!failure) bound = acceptor.local_endpoint(failure).port();
  if (failure) {
    if (error) *error = NetworkError::fromErrorCode(failure);
    return nullptr;
  }
  return std::shared_ptr<PairingListener>(new PairingListener(queue, std::move(acceptor), bound));
}

void PairingListener::start(StateHandler state, AcceptHandler accept) {
  if (cancelled_) return;
  state_ = std::move(state);
  accept_ = std::move(accept);
  auto self = shared_from_this();
  asio::post(queue_.ioContext(), [self] {
    if (!self->cancelled_ && self->state_) self->state_({ConnectionState::Phase::ready, std::nullopt});
  });
  acceptNext();
}

void PairingListener::acceptNext() {
  auto self = shared_from_this();
  acceptor_.async_accept([self](const std::error_code& error, asio::ip::tcp::socket socket) {
    if (self->cancelled_) return;
    if (!error) {
      if (self->accept_) self->accept_(PairingConnection::accepted(self->queue_, std::move(socket)));
      self->acceptNext();
      return;
    }
    if (isTransientAcceptError(error)) {
      // Out of descriptors or memory: give the system a moment before trying again.
      self->retry_.expires_after(std::chrono::milliseconds(200));
      self->retry_.async_wait([self](const std::error_code& waited) {
        if (!waited && !self->cancelled_) self->acceptNext();
      });
      return;
    }
    if (self->state_) self->state_(ConnectionState::failed(NetworkError::fromErrorCode(error)));
  });
}

void PairingListener::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  state_ = nullptr;
  accept_ = nullptr;
  std::error_code ignored;
  retry_.cancel();
  acceptor_.close(ignored);
}

}  // namespace quandrel
