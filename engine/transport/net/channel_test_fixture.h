#pragma once

// Test support for the secure channels over real sockets: one queue and
// identity per side, probes that record what handlers saw, a fixture that
// listens on the server side and connects from the client side, and a bare
// UDP socket.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/device_identity.h"
#include "engine/transport/net/datagram_cookie.h"
#include "engine/transport/net/tls_network.h"
#include "runtime/file_descriptor.h"
#include "runtime/serial_queue.h"

namespace quandrel::net::testing {

namespace fs = std::filesystem;
using Phase = ConnectionState::Phase;
using namespace std::chrono_literals;

// Everything the handlers of one connection saw, readable from the test
// thread while the connection's queue keeps running.
class Probe {
public:
  void state(const ConnectionState& state) {
    update([&] { states_.push_back(state); });
  }
  void received(const Bytes& content, bool isComplete, const std::optional<NetworkError>& error) {
    update([&] {
      bytes_.insert(bytes_.end(), content.begin(), content.end());
      if (!content.empty()) datagrams_.push_back(content);
      largestReceive_ = std::max(largestReceive_, content.size());
      if (isComplete) complete_ = true;
      if (error) receiveError_ = error;
    });
  }
  void sent(const std::optional<NetworkError>& error) {
    update([&] { (error ? sendFailures_ : sendSuccesses_) += 1; });
  }

  template <typename Predicate>
  bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return predicate(*this); });
  }
  bool waitForPhase(Phase phase, std::chrono::milliseconds timeout = 10s) {
    return waitFor([phase](const Probe& p) { return p.hasPhase(phase); }, timeout);
  }

  bool hasPhase(Phase phase) const {
    std::lock_guard lock(mutex_);
    for (const auto& state : states_)
      if (state.phase == phase) return true;
    return false;
  }
  std::vector<Phase> phases() const {
    std::lock_guard lock(mutex_);
    std::vector<Phase> result;
    for (const auto& state : states_) result.push_back(state.phase);
    return result;
  }
  std::optional<NetworkError> lastError() const {
    std::lock_guard lock(mutex_);
    for (auto it = states_.rbegin(); it != states_.rend(); ++it)
      if (it->error) return it->error;
    return std::nullopt;
  }
  Bytes bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::vector<Bytes> datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
  }
  std::size_t byteCount() const {
    std::lock_guard lock(mutex_);
    return bytes_.size();
  }
  std::size_t largestReceive() const {
    std::lock_guard lock(mutex_);
    return largestReceive_;
  }
  std::size_t datagramCount() const {
    std::lock_guard lock(mutex_);
    return datagrams_.size();
  }
  bool complete() const {
    std::lock_guard lock(mutex_);
    return complete_;
  }
  bool receiveFailed() const {
    std::lock_guard lock(mutex_);
    return receiveError_.has_value();
  }
  int sendSuccesses() const {
    std::lock_guard lock(mutex_);
    return sendSuccesses_;
  }
  int sendFailures() const {
    std::lock_guard lock(mutex_);
    return sendFailures_;
  }
  int sendsCompleted() const {
    std::lock_guard lock(mutex_);
    return sendSuccesses_ + sendFailures_;
  }

private:
  template <typename Fn>
  void update(Fn fn) {
    {
      std::lock_guard lock(mutex_);
      fn();
    }
    changed_.notify_all();
  }

  // Recursive: the accessors lock, also when a waitFor predicate calls them.
  mutable std::recursive_mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<ConnectionState> states_;
  Bytes bytes_;
  std::vector<Bytes> datagrams_;
  std::size_t largestReceive_ = 0;
  bool complete_ = false;
  std::optional<NetworkError> receiveError_;
  int sendSuccesses_ = 0;
  int sendFailures_ = 0;
};

// Polls `condition` until it holds; false when `deadline` passes first.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Checks `condition` again and again for `period`: false as soon as it fails.
// For what must not happen, once what should happen has been waited for.
inline bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds period) {
  const auto until = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < until) {
    if (!condition()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

inline Bytes text(std::string_view value) { return Bytes(value.begin(), value.end()); }

inline Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
  return data;
}

// Keeps a connection receiving until it ends, feeding `probe`; runs on the
// connection's queue.
inline void receiveLoop(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Probe>& probe,
                 std::size_t maximum = 16384) {
  connection->receive(maximum, [weak = std::weak_ptr<Connection>(connection), probe, maximum](
                                   Bytes content, bool isComplete, std::optional<NetworkError> error) {
    probe->received(content, isComplete, error);
    if (isComplete || error) return;
    if (auto connection = weak.lock()) receiveLoop(connection, probe, maximum);
  });
}

// Accepts exactly the certificates in `accepted`.
inline VerifyCallback acceptOnly(std::vector<Bytes> accepted, std::shared_ptr<std::vector<Bytes>> seen = nullptr) {
  return [accepted = std::move(accepted), seen](const PresentedCertificates& presented) {
    if (seen) seen->push_back(presented.leaf);
    for (const Bytes& certificate : accepted)
      if (certificate == presented.leaf) return true;
    return false;
  };
}

// One side of a test: its own queue, identity, and the objects it made.
struct Side {
  Side(const fs::path& root, std::string name) : queue("test." + name), identity(root / name) {}

  SecurityParameters parameters(Transport transport, VerifyCallback verify) const {
    return SecurityParameters{&identity.identity(), transport, std::move(verify), {}};
  }
  void sync(const std::function<void()>& fn) { queue.sync(fn); }
  // Lets everything already posted to the queue run.
  void settle() {
    queue.sync([] {});
    queue.sync([] {});
  }

  SerialQueue queue;
  DeviceIdentity identity;
};

class ChannelFixture : public ::testing::Test {
protected:
  virtual Transport transport() const = 0;

  void SetUp() override {
    char folder[] = "/tmp/quandrel-net-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    root_ = folder;
    server_.emplace(root_, "server");
    client_.emplace(root_, "client");
  }
  void TearDown() override {
    // Objects die on their own queues, before the queues do.
    if (server_) server_->sync([&] {
      listener_.reset();
      accepted_.clear();
    });
    if (client_) client_->sync([&] { connections_.clear(); });
    client_.reset();
    server_.reset();
    fs::remove_all(root_);
  }

  // Starts a loopback listener on the server side that accepts `accepted`
  // certificates; every connection it hands out is started with a probe.
  // A datagram listener answers only sources `admit` admits (all without).
  std::uint16_t listen(std::vector<Bytes> accepted, TlsNetwork::Limits limits = {}, bool loopbackOnly = true,
                       AdmissionCheck admit = {}) {
    serverNetwork_ = std::make_unique<TlsNetwork>(limits);
    listenerProbe_ = std::make_shared<Probe>();
    server_->sync([&] {
      SecurityParameters parameters = server_->parameters(transport(), acceptOnly(std::move(accepted)));
      parameters.admit = std::move(admit);
      auto made = serverNetwork_->listen(0, parameters, loopbackOnly, server_->queue);
      ASSERT_TRUE(made.has_value());
      listener_ = *made;
      listener_->setStateHandler([probe = listenerProbe_](const ConnectionState& state) { probe->state(state); });
      listener_->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
        auto probe = std::make_shared<Probe>();
        {
          std::lock_guard lock(acceptedMutex_);
          accepted_.push_back(connection);
          acceptedProbes_.push_back(probe);
        }
        connection->setStateHandler([probe](const ConnectionState& state) { probe->state(state); });
        connection->start();
        if (autoReceive_) receiveLoop(connection, probe);
        acceptedChanged_.notify_all();
      });
      listener_->start();
    });
    EXPECT_TRUE(listenerProbe_->waitForPhase(Phase::ready));
    std::optional<std::uint16_t> port;
    server_->sync([&] { port = listener_->port(); });
    EXPECT_TRUE(port.has_value());
    return port.value_or(0);
  }

  std::shared_ptr<Probe> waitForAccepted(std::size_t index) {
    std::unique_lock lock(acceptedMutex_);
    if (!acceptedChanged_.wait_for(lock, 10s, [&] { return acceptedProbes_.size() > index; })) return nullptr;
    return acceptedProbes_[index];
  }
  std::shared_ptr<Connection> acceptedConnection(std::size_t index) {
    std::lock_guard lock(acceptedMutex_);
    return index < accepted_.size() ? accepted_[index] : nullptr;
  }
  std::size_t acceptedCount() {
    std::lock_guard lock(acceptedMutex_);
    return accepted_.size();
  }

  // Connects the client side to `port` presenting `side`'s identity (the
  // client by default) and accepting `accepted`.
  std::pair<std::shared_ptr<Connection>, std::shared_ptr<Probe>> connect(std::uint16_t port, std::vector<Bytes> accepted,
                                                                        Side* side = nullptr, bool receive = true) {
    return connectTo(Endpoint::loopback(port), std::move(accepted), side, receive);
  }
  std::pair<std::shared_ptr<Connection>, std::shared_ptr<Probe>> connectTo(Endpoint to, std::vector<Bytes> accepted,
                                                                          Side* side = nullptr, bool receive = true) {
    Side& from = side != nullptr ? *side : *client_;
    auto probe = std::make_shared<Probe>();
    std::shared_ptr<Connection> connection;
    from.sync([&] {
      connection = clientNetwork_.connect(to,
                                          from.parameters(transport(), acceptOnly(std::move(accepted))), from.queue);
      connection->setStateHandler([probe](const ConnectionState& state) { probe->state(state); });
      connection->start();
      if (receive) receiveLoop(connection, probe);
    });
    connections_.push_back(connection);
    return {connection, probe};
  }

  void send(Side& side, const std::shared_ptr<Connection>& connection, Bytes data, const std::shared_ptr<Probe>& probe) {
    side.sync([&] { connection->send(std::move(data), [probe](std::optional<NetworkError> error) { probe->sent(error); }); });
  }

  fs::path root_;
  std::optional<Side> server_;
  std::optional<Side> client_;
  std::unique_ptr<TlsNetwork> serverNetwork_;
  TlsNetwork clientNetwork_;
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<Probe> listenerProbe_;
  bool autoReceive_ = true;
  std::mutex acceptedMutex_;
  std::condition_variable acceptedChanged_;
  std::vector<std::shared_ptr<Connection>> accepted_;
  std::vector<std::shared_ptr<Probe>> acceptedProbes_;
  std::vector<std::shared_ptr<Connection>> connections_;
};

// A raw UDP socket on the test thread, bound to `address`.
class RawSocket {
public:
  explicit RawSocket(const char* address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    bound_ = fd_ && ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    timeval timeout{2, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  bool bound() const { return bound_; }
  std::uint16_t port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
  }
  // The next datagram, waiting up to 2 s; empty when none came.
  Bytes receive() { return receive(0); }
  // The datagrams already here, without waiting.
  std::vector<Bytes> drain() {
    std::vector<Bytes> datagrams;
    for (Bytes next = receive(MSG_DONTWAIT); !next.empty(); next = receive(MSG_DONTWAIT))
      datagrams.push_back(std::move(next));
    return datagrams;
  }
  // The cookie a DTLS listener on `port` answers this socket's knock with
  // (DatagramCookie); nothing when no answer came within 2 s.
  std::optional<DatagramCookie::Cookie> knock(std::uint16_t port) {
    const DatagramCookie::Nonce nonce = DatagramCookie::randomNonce();
    sendTo(port, DatagramCookie::knock(nonce));
    for (Bytes answer = receive(); !answer.empty(); answer = receive())
      if (auto cookie = DatagramCookie::cookieOf(answer, nonce)) return cookie;
    return std::nullopt;
  }
  void sendTo(std::uint16_t port, ByteSpan data) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_.get(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
  }

private:
  Bytes receive(int flags) {
    Bytes buffer(65536);
    const ssize_t count = ::recv(fd_.get(), buffer.data(), buffer.size(), flags);
    buffer.resize(count > 0 ? std::size_t(count) : 0);
    return buffer;
  }

  FileDescriptor fd_;
  bool bound_ = false;
};

}  // namespace quandrel::net::testing
