#include "engine/transport/net/stream_listener.h"

#include <cerrno>
#include <chrono>

#include <asio/error.hpp>

#include "engine/transport/net/tls_support.h"
#include "runtime/close_on_exec.h"
#include "runtime/io_section.h"

namespace quandrel::net {

StreamListener::StreamListener(asio::io_context& io, asio::ip::address_v4 address, std::uint16_t port,
                               AcceptedSocket accept, double retryInterval)
    : ListenerBase(io),
      local_(address, port),
      accepted_(std::move(accept)),
      retryInterval_(retryInterval),
      acceptor_(io),
      retryTimer_(io) {}

StreamListener::~StreamListener() {
  std::error_code ignored;
  acceptor_.close(ignored);
}

void StreamListener::start() {
  if (started_ || isFinal()) return;
  started_ = true;
  bind();
}

void StreamListener::bind() {
  std::error_code error;
  acceptor_.close(error);
  openCloseOnExec(acceptor_, asio::ip::tcp::v4(), error);
  if (!error) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(local_, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::error_code ignored;
    acceptor_.close(ignored);
    if (error.value() == EACCES || error.value() == EPERM) {
      if (state().phase != ConnectionState::Phase::waiting) report(ConnectionState::waiting(tls::posixError(error)));
      retryLater([this] { bind(); });
    } else {
      report(ConnectionState::failed(tls::posixError(error)));
    }
    return;
  }
  boundPort_ = acceptor_.local_endpoint(error).port();
  report({ConnectionState::Phase::ready, std::nullopt});
  accept();
}

void StreamListener::retryLater(std::function<void()> action) {
  retryTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(retryInterval_)));
  retryTimer_.async_wait(
      IoSection::exclusive(section_, [weak = weak(), action = std::move(action)](const std::error_code& error) {
        auto self = weak.lock();
        if (!self || error || self->isFinal()) return;
        action();
      }));
}

void StreamListener::accept() {
  acceptor_.async_accept(
      IoSection::exclusive(section_, [weak = weak()](const std::error_code& error, asio::ip::tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->isFinal() || error == asio::error::operation_aborted) return;
        if (error) {
          // Out of descriptors or an aborted handshake of the kernel's: keep
          // serving, a little later when the system is short of resources.
          if (error == asio::error::connection_aborted)
            self->accept();
          else
            self->retryLater([raw = self.get()] { raw->accept(); });
          return;
        }
        // asio accepts without close-on-exec.
        markCloseOnExec(socket.native_handle());
        self->handOut(self->accepted_(std::move(socket)));
        self->accept();
      }));
}

void StreamListener::cancel() {
  if (state().phase == ConnectionState::Phase::cancelled) return;
  retryTimer_.cancel();
  std::error_code ignored;
  acceptor_.close(ignored);
  report({ConnectionState::Phase::cancelled, std::nullopt});
}

}  // namespace quandrel::net
