#include "engine/transport/net/stream_connection.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <asio/error.hpp>

namespace quandrel::net {

namespace {

constexpr std::size_t kSocketReadBytes = 64 * 1024;
constexpr std::size_t kRecordReadBytes = 16 * 1024;

}  // namespace

StreamConnection::StreamConnection(asio::io_context& io, Endpoint to, bssl::UniquePtr<SSL> ssl,
                                   std::optional<NetworkError> setupError, VerifyCallback verify, Options options)
    : ConnectionBase(io, Transport::stream, to, std::move(ssl), std::move(setupError), std::move(verify)),
      options_(options),
      outgoing_(true),
      socket_(io) {
  bio_.output = [this](const std::uint8_t* data, std::size_t size) {
    out_.insert(out_.end(), data, data + size);
    totalQueued_ += size;
  };
}

StreamConnection::StreamConnection(asio::io_context& io, asio::ip::tcp::socket socket, bssl::UniquePtr<SSL> ssl,
                                   std::optional<NetworkError> setupError, VerifyCallback verify, Options options)
    : ConnectionBase(io, Transport::stream, [&] {
        std::error_code ignored;
        return tls::fromAsio(socket.remote_endpoint(ignored));
      }(), std::move(ssl), std::move(setupError), std::move(verify)),
      options_(options),
      outgoing_(false),
      socket_(std::move(socket)) {
  bio_.output = [this](const std::uint8_t* data, std::size_t size) {
    out_.insert(out_.end(), data, data + size);
    totalQueued_ += size;
  };
}

StreamConnection::~StreamConnection() {
  std::error_code ignored;
  socket_.close(ignored);
}

void StreamConnection::start() {
  if (!beginStart()) return;
  if (outgoing_)
    connectSocket();
  else
    beginHandshake();
}

void StreamConnection::connectSocket() {
  std::error_code error;
  socket_.close(error);
  socket_.open(asio::ip::tcp::v4(), error);
  if (!error) socket_.set_option(asio::ip::tcp::no_delay(true), error);
  if (error) {
    fail(tls::posixError(error));
    return;
  }
  const asio::ip::tcp::endpoint target(tls::toAsio(remoteEndpoint().address), remoteEndpoint().port);
  socket_.async_connect(target, [weak = weak()](const std::error_code& error) {
    if (auto self = weak.lock()) self->connected(error);
  });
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

void StreamConnection::readSocket() {
  if (reading_ || ended() || peerClosed_ || plaintextFull()) return;
  reading_ = true;
  // One read at a time, so one buffer serves them all; the handler shares it
  // so that it outlives this object while a read is in flight.
  if (!readBuffer_) readBuffer_ = std::make_shared<Bytes>(kSocketReadBytes);
  auto buffer = readBuffer_;
  socket_.async_read_some(asio::buffer(*buffer),
                          [weak = weak(), buffer](const std::error_code& error, std::size_t count) {
                            auto self = weak.lock();
                            if (!self) return;
                            self->reading_ = false;
                            if (self->ended()) return;
                            if (error == asio::error::eof) {
                              if (self->handshaking_) {
                                self->fail(NetworkError::posix(ECONNRESET));
                                return;
                              }
                              // The other side closed without close_notify: its
                              // stream is over all the same.
                              self->peerClosed_ = true;
                              self->serveReceives();
                              return;
                            }
                            if (error) {
                              self->fail(tls::posixError(error));
                              return;
                            }
                            self->bio_.input.insert(self->bio_.input.end(), buffer->begin(), buffer->begin() + count);
                            self->process();
                            self->readSocket();
                          });
}

void StreamConnection::process() {
  if (handshaking_) driveHandshake();
  if (!handshaking_ && !ended()) readPlaintext();
  if (!ended()) serveReceives();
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

void StreamConnection::readPlaintext() {
  while (!ended() && !peerClosed_ && !plaintextFull()) {
    const std::size_t before = plain_.size();
    plain_.resize(before + kRecordReadBytes);
    ERR_clear_error();
    const int result = SSL_read(ssl_.get(), plain_.data() + before, static_cast<int>(kRecordReadBytes));
    if (result > 0) {
      plain_.resize(before + static_cast<std::size_t>(result));
      continue;
    }
    plain_.resize(before);
    const int sslError = SSL_get_error(ssl_.get(), result);
    if (sslError == SSL_ERROR_WANT_READ) break;
    if (sslError == SSL_ERROR_ZERO_RETURN) {
      peerClosed_ = true;
      break;
    }
    fail(tls::secureChannelError(sslError));
    return;
  }
  // Reading may answer the other side (a key update).
  flushOutput();
}

void StreamConnection::serveReceives() {
  while (!receives_.empty()) {
    const std::size_t available = plain_.size() - plainOffset_;
    PendingReceive& next = receives_.front();
    if (available > 0) {
      const std::size_t count = std::min(available, std::max<std::size_t>(next.maximumLength, 1));
      Bytes content(plain_.begin() + plainOffset_, plain_.begin() + plainOffset_ + count);
      plainOffset_ += count;
      postReceive(std::move(next.completion), std::move(content), false, std::nullopt);
    } else if (peerClosed_) {
      postReceive(std::move(next.completion), {}, true, std::nullopt);
    } else {
      break;
    }
    receives_.pop_front();
  }
  if (plainOffset_ == plain_.size()) {
    plain_.clear();
    plainOffset_ = 0;
  } else if (plainOffset_ > options_.bufferLimit) {
    plain_.erase(plain_.begin(), plain_.begin() + plainOffset_);
    plainOffset_ = 0;
  }
  // Room again: take what the library and the socket still hold.
  if (!ended() && !handshaking_ && !plaintextFull()) {
    if (!peerClosed_ && bio_.available() > 0) {
      readPlaintext();
      if (!receives_.empty() && plain_.size() > plainOffset_) {
        serveReceives();
        return;
      }
    }
    readSocket();
  }
}

void StreamConnection::send(Bytes data, SendCompletion completion) {
  if (ended()) {
    postSend(std::move(completion), endError_.value_or(NetworkError::posix(ECANCELED)));
    return;
  }
  if (!established()) {
    waitingSends_.push_back({std::move(data), std::move(completion)});
    return;
  }
  writeRecord(std::move(data), std::move(completion));
}

void StreamConnection::writeRecord(Bytes data, SendCompletion completion) {
  if (ended()) {
    postSend(std::move(completion), endError_.value_or(NetworkError::posix(ECANCELED)));
    return;
  }
  std::size_t offset = 0;
  while (offset < data.size()) {
    const std::size_t chunk = std::min<std::size_t>(data.size() - offset, 1 << 30);
    ERR_clear_error();
    const int result = SSL_write(ssl_.get(), data.data() + offset, static_cast<int>(chunk));
    if (result <= 0) {
      const NetworkError error = tls::secureChannelError(SSL_get_error(ssl_.get(), result));
      postSend(std::move(completion), error);
      fail(error);
      return;
    }
    offset += static_cast<std::size_t>(result);
  }
  sendMarks_.emplace_back(totalQueued_, std::move(completion));
  flushOutput();
}

void StreamConnection::flushOutput() {
  if (writeWaiting_ || !socket_.is_open()) return;
  while (outOffset_ < out_.size()) {
    std::error_code error;
    const std::size_t written =
        socket_.write_some(asio::buffer(out_.data() + outOffset_, out_.size() - outOffset_), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      writeWaiting_ = true;
      socket_.async_wait(asio::ip::tcp::socket::wait_write, [weak = weak()](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) return;
        self->writeWaiting_ = false;
        if (error || self->ended()) return;
        self->flushOutput();
      });
      break;
    }
    if (error) {
      fail(tls::posixError(error));
      return;
    }
    outOffset_ += written;
    totalWritten_ += written;
  }
  while (!sendMarks_.empty() && sendMarks_.front().first <= totalWritten_) {
    postSend(std::move(sendMarks_.front().second), std::nullopt);
    sendMarks_.pop_front();
  }
  if (outOffset_ == out_.size()) {
    out_.clear();
    outOffset_ = 0;
  } else if (outOffset_ > (1u << 20) && outOffset_ * 2 > out_.size()) {
    out_.erase(out_.begin(), out_.begin() + outOffset_);
    outOffset_ = 0;
  }
}

void StreamConnection::receive(std::size_t maximumLength, ReceiveCompletion completion) {
  if (ended()) {
    postReceive(std::move(completion), {}, false, endError_.value_or(NetworkError::posix(ECANCELED)));
    return;
  }
  receives_.push_back({maximumLength, std::move(completion)});
  if (!handshaking_ && established()) serveReceives();
}

void StreamConnection::cancel() {
  if (ended()) {
    reportCancelledAfterEnd();
    return;
  }
  if (established() && !peerClosed_) {
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }
  end({ConnectionState::Phase::cancelled, std::nullopt}, NetworkError::posix(ECANCELED));
}

void StreamConnection::fail(NetworkError error) { end(ConnectionState::failed(error), error); }

void StreamConnection::closeTransport() {
  retryTimer_.cancel();
  // One last non-blocking attempt to get an alert or close_notify out; if the
  // kernel buffer is full the other side learns from the closed socket.
  if (socket_.is_open() && !writeWaiting_ && outOffset_ < out_.size()) {
    std::error_code error;
    const std::size_t written = socket_.write_some(asio::buffer(out_.data() + outOffset_, out_.size() - outOffset_), error);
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
