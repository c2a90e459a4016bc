#include "engine/transport/net/datagram_port.h"

#include <asio/error.hpp>

namespace quandrel::net {

namespace {

constexpr std::size_t kDatagramBytes = 64 * 1024;

}  // namespace

DatagramPort::DatagramPort(asio::io_context& io, bssl::UniquePtr<SSL_CTX> context, VerifyCallback verify,
                           Limits limits, DatagramConnection::Options options)
    : io_(io),
      context_(std::move(context)),
      verify_(std::move(verify)),
      limits_(limits),
      options_(options),
      socket_(io) {}

DatagramPort::~DatagramPort() {
  std::error_code ignored;
  socket_.close(ignored);
}

std::error_code DatagramPort::bind(const asio::ip::udp::endpoint& local) {
  // No SO_REUSEADDR: on UDP it would let a second socket share the port and
  // take some of its datagrams.
  std::error_code error;
  socket_.close(error);
  socket_.open(asio::ip::udp::v4(), error);
  if (!error) socket_.bind(local, error);
  if (!error) socket_.non_blocking(true, error);
  if (error) {
    std::error_code ignored;
    socket_.close(ignored);
  }
  return error;
}

void DatagramPort::accept(Acceptor acceptor) {
  acceptor_ = std::move(acceptor);
  if (!receiving_) {
    receiving_ = true;
    receive();
  }
}

void DatagramPort::receive() {
  auto buffer = std::make_shared<Bytes>(kDatagramBytes);
  auto from = std::make_shared<asio::ip::udp::endpoint>();
  socket_.async_receive_from(
      asio::buffer(*buffer), *from,
      [weak = weak_from_this(), buffer, from](const std::error_code& error, std::size_t count) {
        auto self = weak.lock();
        if (!self || error == asio::error::operation_aborted || error == asio::error::bad_descriptor) return;
        // Other errors belong to one earlier datagram (an ICMP answer); the
        // port keeps serving.
        if (!error) {
          buffer->resize(count);
          self->dispatch(*from, std::move(*buffer));
        }
        if (self->socket_.is_open()) self->receive();
      });
}

void DatagramPort::dispatch(const asio::ip::udp::endpoint& from, Bytes datagram) {
  if (auto found = associations_.find(from); found != associations_.end()) {
    if (auto association = found->second.lock()) {
      association->deliver(std::move(datagram));
      return;
    }
    associations_.erase(found);
  }
  if (!acceptor_ || !tls::looksLikeClientHello(datagram)) return;

  std::size_t pending = 0;
  std::size_t pendingFromSource = 0;
  for (auto it = associations_.begin(); it != associations_.end();) {
    auto association = it->second.lock();
    if (!association) {
      it = associations_.erase(it);
      continue;
    }
    if (association->isPendingHandshake()) {
      ++pending;
      if (it->first.address() == from.address()) ++pendingFromSource;
    }
    ++it;
  }
  if (pending >= limits_.pendingHandshakes || pendingFromSource >= limits_.pendingHandshakesPerSource) return;

  bssl::UniquePtr<SSL> ssl(SSL_new(context_.get()));
  if (!ssl) return;
  auto association =
      std::make_shared<DatagramConnection>(io_, shared_from_this(), from, std::move(ssl), verify_, options_);
  associations_[from] = association;
  association->deliver(std::move(datagram));
  const Acceptor acceptor = acceptor_;
  acceptor(std::move(association));
}

void DatagramPort::forget(const asio::ip::udp::endpoint& remote, const DatagramConnection* association) {
  auto found = associations_.find(remote);
  if (found == associations_.end()) return;
  auto current = found->second.lock();
  if (!current || current.get() == association) associations_.erase(found);
}

}  // namespace quandrel::net
