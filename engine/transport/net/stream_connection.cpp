#include "engine/transport/net/stream_connection.h"
#include "runtime/io_section.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

#include <asio/error.hpp>
#include <asio/post.hpp>

namespace quandrel::net {

StreamConnection::StreamConnection(asio::io_context& io, Endpoint to, bssl::UniquePtr<SSL> ssl,
                                   std::optional<NetworkError> setupError, VerifyCallback verify, Options options)
    : ConnectionBase(io, Transport::stream, to, std::move(ssl), std::move(setupError), std::move(verify)),
      options_(options),
      outgoing_(true),
      socket_(io) {
  setUpBuffers();
}

StreamConnection::StreamConnection(asio::io_context& io, asio::ip::tcp::socket socket, bssl::UniquePtr<SSL> ssl,
                                   std::optional<NetworkError> setupError, VerifyCallback verify, Options options)
    : ConnectionBase(
          io, Transport::stream,
          [&] {
            std::error_code ignored;
            return tls::fromAsio(socket.remote_endpoint(ignored));
          }(),
          std::move(ssl), std::move(setupError), std::move(verify)),
      options_(options),
      outgoing_(false),
      socket_(std::move(socket)) {
  setUpBuffers();
}

// The socket is read straight into the library's input; what the library
// writes is queued for the socket.
void StreamConnection::setUpBuffers() {
  bio_.inPlace = true;
  readAhead_ = options_.bufferLimit;
  bio_.output = [this](const std::uint8_t* data, std::size_t size) {
    out_.insert(out_.end(), data, data + size);
    totalQueued_ += size;
  };
}

StreamConnection::~StreamConnection() {
  // Short sends never sealed complete as abandoned, with the others.
  for (auto& completion : waitingCompletions_)
    sendMarks_.emplace_back(std::numeric_limits<std::uint64_t>::max(), std::move(completion));
  waitingCompletions_.clear();
  if (decryptor_) decryptor_->stop();
  if (writer_) writer_->stop();
  std::error_code ignored;
  socket_.close(ignored);
}

void StreamConnection::cancel() {
  // What was sent before goes before close_notify.
  if (!ended() && established()) sealWaiting();
  // The library is this queue's alone again before it writes close_notify,
  // which goes after what it wrote while the decrypting thread read.
  if (decryptor_) {
    decryptor_->stop();
    takeDivertedOutput();
  }
  ConnectionBase::cancel();
}

bool StreamConnection::handshakeProgressed() const {
  std::lock_guard lock(sslMutex_);
  return ConnectionBase::handshakeProgressed();
}

void StreamConnection::start() {
  if (!beginStart()) return;
  if (outgoing_)
    connectSocket();
  else
    beginHandshake();
}

void StreamConnection::connectSocket() {
  if (auto error = tls::reopenForConnect(socket_)) {
    fail(tls::posixError(error));
    return;
  }
  const asio::ip::tcp::endpoint target(tls::toAsio(remoteEndpoint().address), remoteEndpoint().port);
  socket_.async_connect(target, IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
                          if (auto self = weak.lock()) self->connected(error);
                        }));
}

void StreamConnection::connected(const std::error_code& error) {
  if (ended() || error == asio::error::operation_aborted) return;
  if (error) {
    if (!waitForRoute(error, options_.retryInterval, weak(), &StreamConnection::connectSocket))
      fail(tls::posixError(error));
    return;
  }
  routeOpened();
  beginHandshake();
}

void StreamConnection::beginHandshake() {
  std::error_code error;
  socket_.non_blocking(true, error);
  if (!error) socket_.set_option(asio::ip::tcp::no_delay(true), error);
  if (error) {
    fail(tls::posixError(error));
    return;
  }
  if (outgoing_)
    SSL_set_connect_state(ssl_.get());
  else
    SSL_set_accept_state(ssl_.get());
  handshaking_ = true;
  driveHandshake();
  readSocket();
}

void StreamConnection::driveHandshake() {
  if (ended()) return;
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_.get());
  const int sslError = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
  if (result == 1) {
    flushOutput();
    if (ended()) return;
    handshaking_ = false;
    markEstablished();
    auto waiting = std::move(waitingSends_);
    waitingSends_.clear();
    for (auto& send : waiting) writeRecord(std::move(send.data), std::move(send.completion));
    return;
  }
  if (sslError == SSL_ERROR_WANT_READ) {
    flushOutput();
    return;
  }
  // The alert the library wrote for the other side goes out with the failure.
  fail(tls::secureChannelError(sslError));
}

void StreamConnection::closeTransport() {
  retryTimer_.cancel();
  // Short sends never sealed fail with the connection.
  for (auto& completion : waitingCompletions_)
    sendMarks_.emplace_back(std::numeric_limits<std::uint64_t>::max(), std::move(completion));
  waitingCompletions_.clear();
  waitingPlain_.clear();
  // From here on the library and the output are this queue's alone.
  if (decryptor_) {
    decryptor_->stop();
    takeDivertedOutput();
    decryptor_.reset();
  }
  if (writer_) {
    // What the writer still holds goes before what is left here. Sends it
    // wrote in full succeeded, also when its report had not come yet.
    Bytes rest = writer_->stop();
    totalWritten_ = totalQueued_ - rest.size() - (out_.size() - outOffset_);
    completeWrittenSends();
    rest.insert(rest.end(), out_.begin() + static_cast<std::ptrdiff_t>(outOffset_), out_.end());
    out_ = std::move(rest);
    outOffset_ = 0;
    writeWaiting_ = false;
    writer_.reset();
  }
  // One last non-blocking attempt to get an alert or close_notify out; if the
  // kernel buffer is full the other side learns from the closed socket.
  if (socket_.is_open() && !writeWaiting_ && outOffset_ < out_.size()) {
    std::error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(out_.data() + outOffset_, out_.size() - outOffset_),
                                                   error);
    if (!error) {
      outOffset_ += written;
      totalWritten_ += written;
    }
  }
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

std::vector<std::string> StreamConnection::interfaceNames() const {
  std::error_code error;
  const auto local = socket_.local_endpoint(error);
  if (error) return {};
  return tls::interfacesWithAddress(local.address());
}

}  // namespace quandrel::net
