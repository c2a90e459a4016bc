#include "engine/transport/net/datagram_listener.h"
#include "runtime/io_section.h"

#include <cerrno>
#include <chrono>

namespace quandrel::net {

DatagramListener::DatagramListener(asio::io_context& io, asio::ip::address_v4 address, std::uint16_t port,
                                   std::shared_ptr<DatagramPort> datagramPort, double retryInterval)
    : ListenerBase(io), local_(address, port), port_(std::move(datagramPort)), retryInterval_(retryInterval),
      retryTimer_(io) {}

DatagramListener::~DatagramListener() {
  if (port_) port_->stopAccepting();
}

void DatagramListener::start() {
  if (started_ || isFinal()) return;
  started_ = true;
  bind();
}

void DatagramListener::bind() {
  if (!port_) return;
  const std::error_code error = port_->bind(local_);
  if (error) {
    if (error.value() == EACCES || error.value() == EPERM) {
      if (state().phase != ConnectionState::Phase::waiting) report(ConnectionState::waiting(tls::posixError(error)));
      retryTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(retryInterval_)));
      retryTimer_.async_wait(IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
        auto self = weak.lock();
        if (!self || error || self->isFinal()) return;
        self->bind();
      }));
    } else {
      report(ConnectionState::failed(tls::posixError(error)));
    }
    return;
  }
  std::error_code ignored;
  boundPort_ = port_->socket().local_endpoint(ignored).port();
  report({ConnectionState::Phase::ready, std::nullopt});
  port_->accept([weak = weak()](std::shared_ptr<DatagramConnection> association) {
    if (auto self = weak.lock())
      self->handOut(std::move(association));
    else
      association->cancel();
  });
}

void DatagramListener::cancel() {
  if (state().phase == ConnectionState::Phase::cancelled) return;
  retryTimer_.cancel();
  if (port_) {
    port_->stopAccepting();
    port_.reset();
  }
  report({ConnectionState::Phase::cancelled, std::nullopt});
}

}  // namespace quandrel::net
