#include "engine/transport/net/plain_stream_connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "engine/transport/net/tls_support.h"
#include "runtime/io_section.h"

namespace quandrel::net {

namespace {

// The most one receive reads from the socket, whatever it asks for.
constexpr std::size_t kMaximumRead = 256 * 1024;

Endpoint remoteOf(const asio::ip::tcp::socket& socket) {
  std::error_code ignored;
  return tls::fromAsio(socket.remote_endpoint(ignored));
}

}  // namespace

PlainStreamConnection::PlainStreamConnection(asio::io_context& io, Endpoint to, double retryInterval)
    : io_(io),
      section_(IoSection::of(io)),
      retryInterval_(retryInterval),
      outgoing_(true),
      remote_(to),
      socket_(io),
      retryTimer_(io) {}

PlainStreamConnection::PlainStreamConnection(asio::io_context& io, asio::ip::tcp::socket socket)
    : io_(io),
      section_(IoSection::of(io)),
      outgoing_(false),
      remote_(remoteOf(socket)),
      socket_(std::move(socket)),
      retryTimer_(io) {}

PlainStreamConnection::~PlainStreamConnection() {
  // Quietly: no state is reported, but every completion still fires once.
  abandonAll(NetworkError::posix(ECANCELED));
  std::error_code ignored;
  socket_.close(ignored);
}

void PlainStreamConnection::report(ConnectionState state) {
  state_ = state;
  asio::post(io_, IoSection::exclusive(section_, [weak = weak(), state = std::move(state)] {
               auto self = weak.lock();
               if (!self || !self->stateHandler_) return;
               // A copy: the handler may replace or clear itself.
               const StateHandler handler = self->stateHandler_;
               handler(state);
             }));
}

void PlainStreamConnection::postSend(SendCompletion completion, std::optional<NetworkError> error) {
  if (!completion) return;
  asio::post(io_, IoSection::exclusive(
                      section_, [completion = std::move(completion), error = std::move(error)] { completion(error); }));
}

void PlainStreamConnection::postReceive(ReceiveCompletion completion, Bytes content, bool isComplete,
                                        std::optional<NetworkError> error) {
  if (!completion) return;
  asio::post(io_, IoSection::exclusive(section_, [completion = std::move(completion), content = std::move(content),
                                                  isComplete, error = std::move(error)]() mutable {
               completion(std::move(content), isComplete, std::move(error));
             }));
}

void PlainStreamConnection::start() {
  if (started_ || ended_) return;
  started_ = true;
  report({ConnectionState::Phase::preparing, std::nullopt});
  if (outgoing_) {
    connectSocket();
    return;
  }
  std::error_code error;
  socket_.set_option(asio::ip::tcp::no_delay(true), error);
  if (error) {
    fail(tls::posixError(error));
    return;
  }
  becomeReady();
}

void PlainStreamConnection::connectSocket() {
  if (auto error = tls::reopenForConnect(socket_)) {
    fail(tls::posixError(error));
    return;
  }
  const asio::ip::tcp::endpoint target(tls::toAsio(remote_.address), remote_.port);
  socket_.async_connect(target, IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
                          if (auto self = weak.lock()) self->connected(error);
                        }));
}

void PlainStreamConnection::connected(const std::error_code& error) {
  if (ended_ || error == asio::error::operation_aborted) return;
  if (!error) {
    if (waitingError_) {
      waitingError_.reset();
      report({ConnectionState::Phase::preparing, std::nullopt});
    }
    becomeReady();
    return;
  }
  if (!tls::isTransientRouteError(error)) {
    fail(tls::posixError(error));
    return;
  }
  // A refused route is a passing state: report it once per reason and try again.
  const NetworkError reason = tls::posixError(error);
  if (waitingError_ != reason) {
    waitingError_ = reason;
    report(ConnectionState::waiting(reason));
  }
  retryTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(retryInterval_)));
  retryTimer_.async_wait(IoSection::exclusive(section_, [weak = weak()](const std::error_code& timerError) {
    auto self = weak.lock();
    if (self && !timerError && !self->ended_) self->connectSocket();
  }));
}

void PlainStreamConnection::becomeReady() {
  ready_ = true;
  report({ConnectionState::Phase::ready, std::nullopt});
  writeNext();
  readNext();
}

void PlainStreamConnection::send(Bytes data, SendCompletion completion) {
  if (ended_) {
    postSend(std::move(completion), endError_.value_or(NetworkError::posix(ECANCELED)));
    return;
  }
  sends_.push_back({std::move(data), std::move(completion)});
  writeNext();
}

void PlainStreamConnection::writeNext() {
  if (!ready_ || ended_ || writing_ || sends_.empty()) return;
  writing_ = true;
  // The bytes travel with the write, which may outlive this object's queue entry.
  auto data = std::make_shared<Bytes>(std::move(sends_.front().data));
  asio::async_write(socket_, asio::buffer(*data),
                    IoSection::exclusive(section_, [weak = weak(), data](const std::error_code& error, std::size_t) {
                      auto self = weak.lock();
                      if (!self) return;
                      self->writing_ = false;
                      if (self->ended_) return;
                      if (error) {
                        // The send being written gets this error with every other one.
                        self->fail(tls::posixError(error));
                        return;
                      }
                      SendCompletion done = std::move(self->sends_.front().completion);
                      self->sends_.pop_front();
                      self->postSend(std::move(done), std::nullopt);
                      self->writeNext();
                    }));
}

void PlainStreamConnection::receive(std::size_t maximumLength, ReceiveCompletion completion) {
  if (ended_) {
    postReceive(std::move(completion), {}, false, endError_.value_or(NetworkError::posix(ECANCELED)));
    return;
  }
  receives_.push_back({maximumLength, std::move(completion)});
  readNext();
}

void PlainStreamConnection::readNext() {
  if (!ready_ || ended_ || reading_ || receives_.empty()) return;
  if (peerClosed_) {
    for (auto& pending : receives_) postReceive(std::move(pending.completion), {}, true, std::nullopt);
    receives_.clear();
    return;
  }
  reading_ = true;
  auto buffer = std::make_shared<Bytes>(std::clamp<std::size_t>(receives_.front().maximumLength, 1, kMaximumRead));
  socket_.async_read_some(
      asio::buffer(*buffer),
      IoSection::exclusive(section_, [weak = weak(), buffer](const std::error_code& error, std::size_t count) {
        auto self = weak.lock();
        if (!self) return;
        self->reading_ = false;
        if (self->ended_) return;
        if (error == asio::error::eof) {
          self->peerClosed_ = true;
        } else if (error) {
          self->fail(tls::posixError(error));
          return;
        } else {
          buffer->resize(count);
          ReceiveCompletion done = std::move(self->receives_.front().completion);
          self->receives_.pop_front();
          self->postReceive(std::move(done), std::move(*buffer), false, std::nullopt);
        }
        self->readNext();
      }));
}

void PlainStreamConnection::end(ConnectionState state, NetworkError error) {
  if (ended_) return;
  ended_ = true;
  if (state.phase == ConnectionState::Phase::cancelled) cancelReported_ = true;
  endError_ = error;
  retryTimer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  report(std::move(state));
  abandonAll(error);
}

void PlainStreamConnection::cancel() {
  if (ended_) {
    if (cancelReported_) return;
    cancelReported_ = true;
    report({ConnectionState::Phase::cancelled, std::nullopt});
    return;
  }
  end({ConnectionState::Phase::cancelled, std::nullopt}, NetworkError::posix(ECANCELED));
}

void PlainStreamConnection::abandonAll(const NetworkError& error) {
  for (auto& pending : sends_) postSend(std::move(pending.completion), error);
  sends_.clear();
  for (auto& pending : receives_) postReceive(std::move(pending.completion), {}, false, error);
  receives_.clear();
}

std::vector<std::string> PlainStreamConnection::interfaceNames() const {
  std::error_code error;
  const auto local = socket_.local_endpoint(error);
  if (error) return {};
  return tls::interfacesWithAddress(local.address());
}

}  // namespace quandrel::net
