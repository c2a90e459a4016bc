#include "engine/transport/net/datagram_connection.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <asio/error.hpp>

#include "engine/transport/net/datagram_port.h"
#include "runtime/close_on_exec.h"
#include "runtime/io_section.h"

namespace quandrel::net {

namespace {

constexpr std::size_t kRecordBytes = 17 * 1024;
// Datagrams kept for an accepted association before it is started.
constexpr std::size_t kEarlyDatagrams = 8;

std::uint64_t lossSeed(const DatagramConnection::Options& options) {
  static std::atomic<std::uint64_t> made{0};
  if (!options.loss) return 0;
  return options.loss->seed.load() ^ (0x9E3779B97F4A7C15ULL * ++made);
}

}  // namespace

DatagramConnection::DatagramConnection(asio::io_context& io, Endpoint to, bssl::UniquePtr<SSL> ssl,
                                       std::optional<NetworkError> setupError, VerifyCallback verify, Options options)
    : ConnectionBase(io, Transport::datagram, to, std::move(ssl), std::move(setupError), std::move(verify)),
      options_(options),
      remoteAddress_(tls::toAsio(to.address), to.port),
      socket_(io),
      timer_(io),
      lossRandom_(lossSeed(options_)),
      nonce_(DatagramCookie::randomNonce()) {
  // The ClientHello and its resends carry the listener's cookie.
  bio_.output = [this](const std::uint8_t* data, std::size_t size) {
    const ByteSpan written(data, size);
    if (cookie_ && tls::looksLikeClientHello(written))
      out_.push_back({DatagramCookie::prove(*cookie_, written), {}});
    else
      out_.push_back({Bytes(data, data + size), {}});
  };
}

DatagramConnection::DatagramConnection(asio::io_context& io, std::shared_ptr<DatagramPort> port,
                                       asio::ip::udp::endpoint from, asio::ip::address_v4 local,
                                       bssl::UniquePtr<SSL> ssl, VerifyCallback verify, Options options)
    : ConnectionBase(io, Transport::datagram, tls::fromAsio(from), std::move(ssl), std::nullopt, std::move(verify)),
      options_(options),
      port_(std::move(port)),
      remoteAddress_(from),
      localAddress_(local),
      socket_(io),
      timer_(io),
      lossRandom_(lossSeed(options_)) {
  bio_.output = [this](const std::uint8_t* data, std::size_t size) { out_.push_back({Bytes(data, data + size), {}}); };
}

DatagramConnection::~DatagramConnection() {
  for (auto& datagram : out_) postSend(std::move(datagram.completion), NetworkError::posix(ECANCELED));
  out_.clear();
  if (port_) port_->forget(remoteAddress_, this);
}

void DatagramConnection::start() {
  if (!beginStart()) return;
  started_ = true;
  if (port_) {
    beginHandshake();
    while (!early_.empty() && !ended()) {
      Bytes datagram = std::move(early_.front());
      early_.pop_front();
      process(std::move(datagram));
    }
    // Inside the owner's call: what arrived early is posted to its receives.
    serveReceives();
    return;
  }
  openSocket();
}

void DatagramConnection::openSocket() {
  std::error_code error;
  socket_.close(error);
  openCloseOnExec(socket_, asio::ip::udp::v4(), error);
  if (!error) socket_.non_blocking(true, error);
  if (!error) socket_.connect(remoteAddress_, error);
  if (error) {
    std::error_code ignored;
    socket_.close(ignored);
    if (!waitForRoute(error, options_.retryInterval, weak(), &DatagramConnection::openSocket))
      fail(tls::posixError(error));
    return;
  }
  routeOpened();
  receiveSocket();
  knockInterval_ = DatagramCookie::kFirstKnockInterval;
  knock();
}

void DatagramConnection::knock() {
  if (ended() || cookie_) return;
  std::error_code ignored;
  socket_.send(asio::buffer(DatagramCookie::knock(nonce_)), 0, ignored);
  timer_.expires_after(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(knockInterval_)));
  knockInterval_ = std::min(knockInterval_ * 2, DatagramCookie::kLongestKnockInterval);
  timer_.async_wait(IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
    auto self = weak.lock();
    if (!self || error || self->ended()) return;
    self->knock();
  }));
}

void DatagramConnection::knocked(ByteSpan datagram) {
  // Anything else before the answer (a late datagram of an earlier
  // association, a forgery) is not for this handshake.
  auto cookie = DatagramCookie::cookieOf(datagram, nonce_);
  if (!cookie) return;
  cookie_ = *cookie;
  timer_.cancel();
  beginHandshake();
}

// One receive at a time, into the connection's own buffer: only what arrived
// is copied out of it.
void DatagramConnection::receiveSocket() {
  if (socketBuffer_.size() != kDatagramBytes) socketBuffer_.resize(kDatagramBytes);
  socket_.async_receive(
      asio::buffer(socketBuffer_),
      IoSection::exclusive(section_, [weak = weak()](const std::error_code& error, std::size_t count) {
        auto self = weak.lock();
        if (!self || self->ended() || error == asio::error::operation_aborted) return;
        if (error) {
          // On a connected socket this is mostly the other side's port being
          // closed (an ICMP answer to an earlier datagram).
          self->fail(tls::posixError(error));
          return;
        }
        const auto arrived = self->socketBuffer_.begin();
        const ByteSpan datagram(self->socketBuffer_.data(), count);
        if (!self->cookie_)
          self->knocked(datagram);
        else if (!DatagramCookie::cookieOf(datagram, self->nonce_))  // a resent knock's late answer
          self->process(Bytes(arrived, arrived + static_cast<std::ptrdiff_t>(count)));
        self->completeReceives();
        if (!self->ended()) self->receiveSocket();
      }));
}

void DatagramConnection::beginHandshake() {
  SSL_set_mtu(ssl_.get(), tls::kDatagramMtu);
  if (port_)
    SSL_set_accept_state(ssl_.get());
  else
    SSL_set_connect_state(ssl_.get());
  handshaking_ = true;
  driveHandshake();
  pumpOutput();
  armTimer();
}

void DatagramConnection::deliver(Bytes datagram) {
  if (ended()) return;
  if (!started_) {
    if (early_.size() < kEarlyDatagrams) early_.push_back(std::move(datagram));
    return;
  }
  process(std::move(datagram));
  completeReceives();
}

void DatagramConnection::process(Bytes datagram) {
  if (ended()) return;
  bio_.input = std::move(datagram);
  bio_.inputOffset = 0;
  if (handshaking_) driveHandshake();
  if (!handshaking_ && !ended()) readRecords();
  bio_.input.clear();
  bio_.inputOffset = 0;
  if (ended()) return;
  pumpOutput();
  armTimer();
}

void DatagramConnection::driveHandshake() {
  if (ended()) return;
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_.get());
  if (result == 1) {
    handshaking_ = false;
    markEstablished();
    auto waiting = std::move(waitingSends_);
    waitingSends_.clear();
    for (auto& send : waiting) writeRecord(std::move(send.data), std::move(send.completion));
    return;
  }
  const int sslError = SSL_get_error(ssl_.get(), result);
  if (sslError == SSL_ERROR_WANT_READ) return;
  fail(tls::secureChannelError(sslError));
}

void DatagramConnection::displace() {
  if (!ended() && handshaking_) {
    // Written into out_, which ending the association still sends.
    ERR_clear_error();
    SSL_send_fatal_alert(ssl_.get(), SSL_AD_HANDSHAKE_FAILURE);
    ERR_clear_error();
  }
  cancel();
}

void DatagramConnection::readRecords() {
  if (record_.size() != kRecordBytes) record_.resize(kRecordBytes);
  while (!ended()) {
    ERR_clear_error();
    const int result = SSL_read(ssl_.get(), record_.data(), static_cast<int>(record_.size()));
    if (result > 0) {
      if (datagrams_.size() < options_.bufferedDatagrams)
        datagrams_.emplace_back(record_.begin(), record_.begin() + result);
      continue;
    }
    const int sslError = SSL_get_error(ssl_.get(), result);
    if (sslError == SSL_ERROR_WANT_READ) return;
    if (sslError == SSL_ERROR_ZERO_RETURN) {
      fail(NetworkError::posix(ECONNRESET, "the other side ended the association"));
      return;
    }
    fail(tls::secureChannelError(sslError));
    return;
  }
}

// Runs in the socket's own handler (or the port's), where no call of the
// owner is under way: the record reaches a waiting receive at once instead of
// after another turn of the queue. The caller holds this connection, which
// a completion may cancel or let go of; a receive asked for inside a
// completion is served by serveReceives, in order.
void DatagramConnection::completeReceives() {
  while (!ended() && !receives_.empty() && !datagrams_.empty()) {
    ReceiveCompletion completion = std::move(receives_.front().completion);
    Bytes datagram = std::move(datagrams_.front());
    receives_.pop_front();
    datagrams_.pop_front();
    completion(std::move(datagram), false, std::nullopt);
  }
}

void DatagramConnection::serveReceives() {
  while (!receives_.empty() && !datagrams_.empty()) {
    postReceive(std::move(receives_.front().completion), std::move(datagrams_.front()), false, std::nullopt);
    receives_.pop_front();
    datagrams_.pop_front();
  }
}

void DatagramConnection::send(Bytes data, SendCompletion completion) {
  if (heldOrRefused(data, completion)) return;
  writeRecord(std::move(data), std::move(completion));
  pumpOutput();
}

void DatagramConnection::writeRecord(Bytes data, SendCompletion completion) {
  if (ended()) {
    postSend(std::move(completion), endedError());
    return;
  }
  // One record per datagram: nothing the library would have to split.
  if (data.empty() || data.size() > SSL3_RT_MAX_PLAIN_LENGTH) {
    postSend(std::move(completion), NetworkError::posix(EMSGSIZE));
    return;
  }
  const std::size_t before = out_.size();
  ERR_clear_error();
  const int result = SSL_write(ssl_.get(), data.data(), static_cast<int>(data.size()));
  if (result <= 0) {
    // Too large for the link is the sender's problem, not the association's.
    postSend(std::move(completion), tls::secureChannelError(SSL_get_error(ssl_.get(), result)));
    return;
  }
  if (out_.size() > before && dropForTesting()) {
    out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(before), out_.end());
    postSend(std::move(completion), std::nullopt);
    return;
  }
  if (out_.size() > before)
    out_.back().completion = std::move(completion);
  else
    postSend(std::move(completion), std::nullopt);
}

bool DatagramConnection::dropForTesting() {
  if (!options_.loss) return false;
  const double fraction = options_.loss->fraction.load(std::memory_order_relaxed);
  if (fraction <= 0) return false;
  if (std::uniform_real_distribution<double>(0.0, 1.0)(lossRandom_) >= fraction) return false;
  options_.loss->dropped.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void DatagramConnection::pumpOutput() {
  while (!out_.empty() && !writeWaiting_) {
    const bool open = port_ ? port_->socket().is_open() : socket_.is_open();
    if (!open) return;
    OutgoingDatagram& next = out_.front();
    std::error_code error;
    if (port_)
      error = port_->sendTo(remoteAddress_, localAddress_, next.data);
    else
      socket_.send(asio::buffer(next.data), 0, error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      writeWaiting_ = true;
      auto onWritable = IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
        auto self = weak.lock();
        if (!self) return;
        self->writeWaiting_ = false;
        if (error || self->ended()) return;
        self->pumpOutput();
      });
      if (port_)
        port_->socket().async_wait(asio::ip::udp::socket::wait_write, std::move(onWritable));
      else
        socket_.async_wait(asio::ip::udp::socket::wait_write, std::move(onWritable));
      return;
    }
    SendCompletion completion = std::move(next.completion);
    out_.pop_front();
    if (error) {
      const NetworkError reason = tls::posixError(error);
      postSend(std::move(completion), reason);
      if (error == asio::error::connection_refused) fail(reason);
      continue;
    }
    postSend(std::move(completion), std::nullopt);
  }
}

void DatagramConnection::armTimer() {
  if (ended()) return;
  timeval timeout{};
  if (DTLSv1_get_timeout(ssl_.get(), &timeout) != 1) {
    timer_.cancel();
    return;
  }
  timer_.expires_after(std::chrono::seconds(timeout.tv_sec) + std::chrono::microseconds(timeout.tv_usec));
  timer_.async_wait(IoSection::exclusive(section_, [weak = weak()](const std::error_code& error) {
    auto self = weak.lock();
    if (!self || error || self->ended()) return;
    ERR_clear_error();
    if (DTLSv1_handle_timeout(self->ssl_.get()) < 0) {
      self->fail(tls::secureChannelError(SSL_ERROR_SSL));
      return;
    }
    self->pumpOutput();
    self->armTimer();
  }));
}

void DatagramConnection::receive(std::size_t, ReceiveCompletion completion) {
  if (ended()) {
    postReceive(std::move(completion), {}, false, endedError());
    return;
  }
  receives_.push_back({0, std::move(completion)});
  serveReceives();
}

void DatagramConnection::closeTransport() {
  timer_.cancel();
  retryTimer_.cancel();
  // The alert or close_notify the library just wrote goes out if it can.
  writeWaiting_ = false;
  pumpOutput();
  for (auto& datagram : out_) postSend(std::move(datagram.completion), endedError());
  out_.clear();
  datagrams_.clear();
  early_.clear();
  std::error_code ignored;
  socket_.close(ignored);
  if (port_) port_->forget(remoteAddress_, this);
}

std::vector<std::string> DatagramConnection::interfaceNames() const {
  if (port_) return tls::interfacesWithAddress(localAddress_);
  std::error_code error;
  const auto local = socket_.local_endpoint(error);
  if (error) return {};
  return tls::interfacesWithAddress(local.address());
}

}  // namespace quandrel::net
