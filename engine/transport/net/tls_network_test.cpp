#include "engine/transport/net/tls_network.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/transport/device_identity.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {
namespace {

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
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Checks `condition` again and again for `period`: false as soon as it fails.
// For what must not happen, once what should happen has been waited for.
bool holdsFor(const std::function<bool()>& condition, std::chrono::milliseconds period) {
  const auto until = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < until) {
    if (!condition()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

Bytes text(std::string_view value) { return Bytes(value.begin(), value.end()); }

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>((i * 131 + seed) ^ (i >> 9));
  return data;
}

// Keeps a connection receiving until it ends, feeding `probe`; runs on the
// connection's queue.
void receiveLoop(const std::shared_ptr<Connection>& connection, const std::shared_ptr<Probe>& probe,
                 std::size_t maximum = 16384) {
  connection->receive(maximum, [weak = std::weak_ptr<Connection>(connection), probe, maximum](
                                   Bytes content, bool isComplete, std::optional<NetworkError> error) {
    probe->received(content, isComplete, error);
    if (isComplete || error) return;
    if (auto connection = weak.lock()) receiveLoop(connection, probe, maximum);
  });
}

// Accepts exactly the certificates in `accepted`.
VerifyCallback acceptOnly(std::vector<Bytes> accepted, std::shared_ptr<std::vector<Bytes>> seen = nullptr) {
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
    return SecurityParameters{&identity.identity(), transport, std::move(verify)};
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
  std::uint16_t listen(std::vector<Bytes> accepted, TlsNetwork::Limits limits = {}, bool loopbackOnly = true) {
    serverNetwork_ = std::make_unique<TlsNetwork>(limits);
    listenerProbe_ = std::make_shared<Probe>();
    server_->sync([&] {
      auto made = serverNetwork_->listen(0, server_->parameters(transport(), acceptOnly(std::move(accepted))),
                                         loopbackOnly, server_->queue);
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

// The behaviour both kinds of channel share.
class TlsNetworkTest : public ChannelFixture, public ::testing::WithParamInterface<Transport> {
protected:
  Transport transport() const override { return GetParam(); }
};

class TlsStreamTest : public ChannelFixture {
protected:
  Transport transport() const override { return Transport::stream; }
};

class DtlsTest : public ChannelFixture {
protected:
  Transport transport() const override { return Transport::datagram; }
};

INSTANTIATE_TEST_SUITE_P(Both, TlsNetworkTest, ::testing::Values(Transport::stream, Transport::datagram),
                         [](const auto& info) { return info.param == Transport::stream ? "Tls" : "Dtls"; });

TEST_P(TlsNetworkTest, HandshakeShowsEachSideTheOthersCertificateAndCarriesBytesBothWays) {
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto [connection, probe] = connect(port, {server_->identity.certificate()});
  ASSERT_TRUE(probe->waitForPhase(Phase::ready));
  auto serverProbe = waitForAccepted(0);
  ASSERT_TRUE(serverProbe);
  ASSERT_TRUE(serverProbe->waitForPhase(Phase::ready));
  auto accepted = acceptedConnection(0);

  const std::uint16_t version = transport() == Transport::stream ? kTls13Version : kDtls12Version;
  client_->sync([&] {
    EXPECT_EQ(connection->negotiatedProtocolVersion(), version);
    EXPECT_EQ(connection->peerCertificate(), server_->identity.certificate());
    EXPECT_EQ(connection->remoteEndpoint(), Endpoint::loopback(port));
    EXPECT_EQ(connection->transport(), transport());
  });
  server_->sync([&] {
    EXPECT_EQ(accepted->negotiatedProtocolVersion(), version);
    EXPECT_EQ(accepted->peerCertificate(), client_->identity.certificate());
    EXPECT_EQ(accepted->remoteEndpoint().host(), "127.0.0.1");
  });
  EXPECT_EQ(probe->phases(), (std::vector<Phase>{Phase::preparing, Phase::ready}));
  EXPECT_EQ(serverProbe->phases(), (std::vector<Phase>{Phase::preparing, Phase::ready}));

  // Several messages each way; a datagram lane keeps their boundaries.
  const std::vector<Bytes> toServer = {text("hello"), pattern(1000, 1), text("third")};
  const std::vector<Bytes> toClient = {text("hi back"), pattern(700, 2)};
  for (const Bytes& message : toServer) send(*client_, connection, message, probe);
  for (const Bytes& message : toClient) send(*server_, accepted, message, serverProbe);

  Bytes joinedToServer;
  for (const Bytes& message : toServer) joinedToServer.insert(joinedToServer.end(), message.begin(), message.end());
  Bytes joinedToClient;
  for (const Bytes& message : toClient) joinedToClient.insert(joinedToClient.end(), message.begin(), message.end());
  ASSERT_TRUE(serverProbe->waitFor([&](const Probe& p) { return p.byteCount() >= joinedToServer.size(); }));
  ASSERT_TRUE(probe->waitFor([&](const Probe& p) { return p.byteCount() >= joinedToClient.size(); }));
  EXPECT_EQ(serverProbe->bytes(), joinedToServer);
  EXPECT_EQ(probe->bytes(), joinedToClient);
  if (transport() == Transport::datagram) {
    EXPECT_EQ(serverProbe->datagrams(), toServer);
    EXPECT_EQ(probe->datagrams(), toClient);
  }
  EXPECT_TRUE(probe->waitFor([&](const Probe& p) { return p.sendSuccesses() == int(toServer.size()); }));
  EXPECT_TRUE(serverProbe->waitFor([&](const Probe& p) { return p.sendSuccesses() == int(toClient.size()); }));
  client_->settle();
  server_->settle();
  EXPECT_EQ(probe->sendsCompleted(), int(toServer.size()));
  EXPECT_EQ(serverProbe->sendsCompleted(), int(toClient.size()));
}

// Each side verifies: a refusal on either side fails the connection on both,
// and neither side reports a certificate it refused as its peer.
TEST_P(TlsNetworkTest, ARefusedCertificateFailsBothSides) {
  struct Case {
    const char* name;
    bool serverAcceptsClient;
    bool clientAcceptsServer;
  };
  for (const Case& item : {Case{"server refuses", false, true}, Case{"client refuses", true, false}}) {
    SCOPED_TRACE(item.name);
    std::vector<Bytes> serverAccepts;
    if (item.serverAcceptsClient) serverAccepts.push_back(client_->identity.certificate());
    std::vector<Bytes> clientAccepts;
    if (item.clientAcceptsServer) clientAccepts.push_back(server_->identity.certificate());
    const std::size_t index = acceptedCount();
    const std::uint16_t port = listen(serverAccepts);
    auto [connection, probe] = connect(port, clientAccepts);
    send(*client_, connection, text("never delivered"), probe);
    auto serverProbe = waitForAccepted(index);
    ASSERT_TRUE(serverProbe);
    EXPECT_TRUE(serverProbe->waitForPhase(Phase::failed));
    EXPECT_TRUE(probe->waitForPhase(Phase::failed));
    EXPECT_FALSE(serverProbe->hasPhase(Phase::ready));
    // TLS 1.3 ends the client's handshake before the server has judged the
    // client's certificate; its failure then follows the server's alert.
    if (item.clientAcceptsServer == false || transport() == Transport::datagram) {
      EXPECT_FALSE(probe->hasPhase(Phase::ready));
    }
    const auto error = probe->lastError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(serverProbe->bytes(), Bytes{});
    EXPECT_TRUE(probe->waitFor([](const Probe& p) { return p.sendsCompleted() == 1; }));
    client_->settle();
    EXPECT_EQ(probe->sendsCompleted(), 1);
    server_->sync([&] { listener_->cancel(); });
  }
}

TEST_P(TlsNetworkTest, AThirdIdentityIsRefused) {
  Side stranger(root_, "stranger");
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto [connection, probe] = connect(port, {server_->identity.certificate()}, &stranger);
  auto serverProbe = waitForAccepted(0);
  ASSERT_TRUE(serverProbe);
  EXPECT_TRUE(serverProbe->waitForPhase(Phase::failed));
  EXPECT_TRUE(probe->waitForPhase(Phase::failed));
  EXPECT_FALSE(serverProbe->hasPhase(Phase::ready));
  stranger.sync([&] { connections_.clear(); });
}

// Cancelling reports cancelled locally, completes what was pending with an
// error exactly once, and ends the other side's channel.
TEST_P(TlsNetworkTest, CancelFromEitherSideEndsBothWithEveryCompletionOnce) {
  for (const bool clientCancels : {true, false}) {
    SCOPED_TRACE(clientCancels ? "client cancels" : "server cancels");
    const std::size_t index = acceptedCount();
    // The accepted side does not read, so a large stream send stays pending.
    autoReceive_ = false;
    const std::uint16_t port = listen({client_->identity.certificate()});
    auto [connection, probe] = connect(port, {server_->identity.certificate()}, nullptr, /*receive=*/false);
    auto serverProbe = waitForAccepted(index);
    ASSERT_TRUE(serverProbe);
    ASSERT_TRUE(probe->waitForPhase(Phase::ready));
    ASSERT_TRUE(serverProbe->waitForPhase(Phase::ready));
    auto accepted = acceptedConnection(index);

    Side& canceller = clientCancels ? *client_ : *server_;
    Side& other = clientCancels ? *server_ : *client_;
    auto cancelling = clientCancels ? connection : accepted;
    auto remaining = clientCancels ? accepted : connection;
    auto cancellingProbe = clientCancels ? probe : serverProbe;
    auto remainingProbe = clientCancels ? serverProbe : probe;

    // Sends queued on the cancelling side, the last large enough to be
    // still pending on a stream; and receives waiting on it.
    const int sends = 4;
    canceller.sync([&] {
      for (int i = 0; i < sends; ++i) {
        Bytes data = transport() == Transport::stream && i == sends - 1 ? Bytes(24 << 20, 0x5a) : pattern(512, 1);
        cancelling->send(std::move(data), [p = cancellingProbe](auto error) { p->sent(error); });
      }
      receiveLoop(cancelling, cancellingProbe);
      cancelling->cancel();
      cancelling->cancel();
      cancelling->send(text("after"), [p = cancellingProbe](auto error) { p->sent(error); });
    });
    other.sync([&] { receiveLoop(remaining, remainingProbe); });

    ASSERT_TRUE(cancellingProbe->waitForPhase(Phase::cancelled));
    EXPECT_TRUE(cancellingProbe->waitFor([&](const Probe& p) { return p.sendsCompleted() == sends + 1; }));
    EXPECT_TRUE(cancellingProbe->waitFor([](const Probe& p) { return p.receiveFailed(); }));
    if (transport() == Transport::stream) {
      EXPECT_GE(cancellingProbe->sendFailures(), 2);  // the large one and the one after
      // The other side's stream ends.
      EXPECT_TRUE(remainingProbe->waitFor([](const Probe& p) { return p.complete() || p.receiveFailed(); }));
    } else {
      // close_notify ends the association on the other side.
      EXPECT_TRUE(remainingProbe->waitForPhase(Phase::failed));
      EXPECT_TRUE(remainingProbe->waitFor([](const Probe& p) { return p.receiveFailed(); }));
    }
    canceller.settle();
    EXPECT_EQ(cancellingProbe->sendsCompleted(), sends + 1);
    EXPECT_EQ(cancellingProbe->phases(), (std::vector<Phase>{Phase::preparing, Phase::ready, Phase::cancelled}));

    // The remaining side is then cancelled by its owner: cancelled once more.
    other.sync([&] {
      remaining->cancel();
      remaining->send(text("late"), [p = remainingProbe](auto error) { p->sent(error); });
    });
    EXPECT_TRUE(remainingProbe->waitForPhase(Phase::cancelled));
    EXPECT_TRUE(remainingProbe->waitFor([](const Probe& p) { return p.sendFailures() == 1; }));
    server_->sync([&] { listener_->cancel(); });
  }
}

TEST_P(TlsNetworkTest, DroppingAConnectionStillCompletesItsPendingOperations) {
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto probe = std::make_shared<Probe>();
  client_->sync([&] {
    auto connection = clientNetwork_.connect(Endpoint::loopback(port),
                                             client_->parameters(transport(), acceptOnly({server_->identity.certificate()})),
                                             client_->queue);
    connection->setStateHandler([probe](const ConnectionState& state) { probe->state(state); });
    connection->start();
    connection->send(text("early"), [probe](auto error) { probe->sent(error); });
    receiveLoop(connection, probe);
  });
  // Dropped while the handshake runs: no state reaches the handler, but both
  // the send and the receive complete with an error.
  client_->sync([&] {});
  EXPECT_TRUE(probe->waitFor([](const Probe& p) { return p.sendFailures() == 1 && p.receiveFailed(); }));
  client_->settle();
  EXPECT_EQ(probe->sendsCompleted(), 1);
}

TEST_P(TlsNetworkTest, ConnectingToAClosedPortFails) {
  // A port that was just bound and released, so nothing listens there.
  std::uint16_t port = 0;
  {
    asio::io_context io;
    asio::ip::udp::socket probeSocket(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    port = probeSocket.local_endpoint().port();
  }
  auto [connection, probe] = connect(port, {server_->identity.certificate()});
  send(*client_, connection, text("x"), probe);
  ASSERT_TRUE(probe->waitForPhase(Phase::failed));
  const auto error = probe->lastError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, NetworkError::Kind::posix);
  EXPECT_EQ(error->code, ECONNREFUSED);
  EXPECT_TRUE(probe->waitFor([](const Probe& p) { return p.sendFailures() == 1; }));
}

// 127.0.0.2 reaches a listener bound to every address but not one bound to
// 127.0.0.1 alone.
TEST_P(TlsNetworkTest, ALoopbackOnlyListenerAcceptsOnlyOn127001) {
  for (const bool loopbackOnly : {true, false}) {
    SCOPED_TRACE(loopbackOnly ? "loopback only" : "every address");
    const std::size_t index = acceptedCount();
    const std::uint16_t port = listen({client_->identity.certificate()}, {}, loopbackOnly);
    auto [viaOther, otherProbe] = connectTo(*Endpoint::parse("127.0.0.2", port), {server_->identity.certificate()});
    auto [viaLoopback, loopbackProbe] = connect(port, {server_->identity.certificate()});
    EXPECT_TRUE(loopbackProbe->waitForPhase(Phase::ready));
    if (loopbackOnly) {
      ASSERT_TRUE(eventually([&] { return acceptedCount() >= index + 1; }));
      if (transport() == Transport::stream) {
        EXPECT_TRUE(otherProbe->waitForPhase(Phase::failed));
        EXPECT_EQ(acceptedCount(), index + 1);
      } else {
        // Nothing answers a datagram sent to an address nobody bound, while
        // the client sends its hello again and again.
        EXPECT_TRUE(holdsFor([&] { return !otherProbe->hasPhase(Phase::ready) && acceptedCount() == index + 1; },
                             300ms));
      }
    } else {
      EXPECT_TRUE(otherProbe->waitForPhase(Phase::ready));
      EXPECT_TRUE(waitForAccepted(index + 1));
    }
    client_->sync([&] { connections_.clear(); });
    server_->sync([&] { listener_->cancel(); });
  }
}

// The system refuses the route (TCP: network unreachable; UDP: broadcast not
// permitted): the attempt waits and retries instead of failing, reports
// waiting once, and ends only when cancelled.
TEST_P(TlsNetworkTest, ARefusedRouteWaitsAndRetriesUntilCancelled) {
  TlsNetwork network(TlsNetwork::Limits{.retryInterval = 0.02});
  auto probe = std::make_shared<Probe>();
  std::shared_ptr<Connection> connection;
  client_->sync([&] {
    connection = network.connect(*Endpoint::parse("255.255.255.255", 9),
                                 client_->parameters(transport(), acceptOnly({})), client_->queue);
    connection->setStateHandler([probe](const ConnectionState& state) { probe->state(state); });
    connection->start();
    connection->send(text("queued"), [probe](auto error) { probe->sent(error); });
  });
  ASSERT_TRUE(probe->waitForPhase(Phase::waiting));
  const auto error = probe->lastError();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, NetworkError::Kind::posix);
  EXPECT_TRUE(error->code == ENETUNREACH || error->code == EACCES) << error->code;
  // Several retries report nothing more.
  EXPECT_TRUE(holdsFor([&] { return probe->phases() == std::vector<Phase>{Phase::preparing, Phase::waiting}; }, 200ms));
  client_->sync([&] { connection->cancel(); });
  EXPECT_TRUE(probe->waitForPhase(Phase::cancelled));
  EXPECT_TRUE(probe->waitFor([](const Probe& p) { return p.sendFailures() == 1; }));
  EXPECT_EQ(probe->phases(), (std::vector<Phase>{Phase::preparing, Phase::waiting, Phase::cancelled}));
  client_->sync([&] { connection.reset(); });
}

TEST_P(TlsNetworkTest, ListenerReportsAPortInUse) {
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto second = std::make_shared<Probe>();
  std::shared_ptr<Listener> other;
  server_->sync([&] {
    auto made = serverNetwork_->listen(port, server_->parameters(transport(), acceptOnly({})), true, server_->queue);
    ASSERT_TRUE(made.has_value());
    other = *made;
    other->setStateHandler([second](const ConnectionState& state) { second->state(state); });
    other->start();
  });
  ASSERT_TRUE(second->waitForPhase(Phase::failed));
  EXPECT_EQ(second->lastError()->code, EADDRINUSE);
  server_->sync([&] {
    EXPECT_FALSE(other->port().has_value());
    other->cancel();
    listener_->cancel();
  });
  EXPECT_TRUE(listenerProbe_->waitForPhase(Phase::cancelled));
  EXPECT_TRUE(second->waitForPhase(Phase::cancelled));
  server_->sync([&] { other.reset(); });
}

TEST_P(TlsNetworkTest, ParametersWithoutAnIdentityAreRefused) {
  TlsNetwork network;
  server_->sync([&] {
    auto made = network.listen(0, SecurityParameters{nullptr, transport(), acceptOnly({})}, true, server_->queue);
    EXPECT_FALSE(made.has_value());
  });
  auto probe = std::make_shared<Probe>();
  std::shared_ptr<Connection> connection;
  client_->sync([&] {
    connection = network.connect(Endpoint::loopback(9), SecurityParameters{nullptr, transport(), acceptOnly({})},
                                 client_->queue);
    connection->setStateHandler([probe](const ConnectionState& state) { probe->state(state); });
    connection->start();
  });
  EXPECT_TRUE(probe->waitForPhase(Phase::failed));
  client_->sync([&] { connection.reset(); });
}

TEST_F(TlsStreamTest, LargePayloadsCrossBothWaysAtOnceInBoundedReceives) {
  autoReceive_ = false;
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto [connection, probe] = connect(port, {server_->identity.certificate()}, nullptr, /*receive=*/false);
  auto serverProbe = waitForAccepted(0);
  ASSERT_TRUE(serverProbe);
  auto accepted = acceptedConnection(0);
  constexpr std::size_t kMaximum = 1000;
  const Bytes up = pattern(5 << 20, 7);
  const Bytes down = pattern(3 << 20, 9);
  // Sent before the handshake finishes: they wait for it.
  send(*client_, connection, Bytes(up.begin(), up.begin() + 1234), probe);
  send(*client_, connection, Bytes(up.begin() + 1234, up.end()), probe);
  server_->sync([&] { receiveLoop(accepted, serverProbe, kMaximum); });
  client_->sync([&] { receiveLoop(connection, probe, kMaximum); });
  send(*server_, accepted, down, serverProbe);

  ASSERT_TRUE(serverProbe->waitFor([&](const Probe& p) { return p.byteCount() >= up.size(); }, 60s));
  ASSERT_TRUE(probe->waitFor([&](const Probe& p) { return p.byteCount() >= down.size(); }, 60s));
  EXPECT_EQ(serverProbe->bytes(), up);
  EXPECT_EQ(probe->bytes(), down);
  EXPECT_LE(serverProbe->largestReceive(), kMaximum);
  EXPECT_LE(probe->largestReceive(), kMaximum);
  EXPECT_TRUE(probe->waitFor([](const Probe& p) { return p.sendSuccesses() == 2; }));
  EXPECT_TRUE(serverProbe->waitFor([](const Probe& p) { return p.sendSuccesses() == 1; }));
  client_->settle();
  server_->settle();
  EXPECT_EQ(probe->sendsCompleted(), 2);
  EXPECT_EQ(serverProbe->sendsCompleted(), 1);
}

TEST_F(DtlsTest, ADatagramTooLargeForOneRecordIsRefusedAndTheAssociationStays) {
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto [connection, probe] = connect(port, {server_->identity.certificate()});
  auto serverProbe = waitForAccepted(0);
  ASSERT_TRUE(serverProbe);
  ASSERT_TRUE(probe->waitForPhase(Phase::ready));
  for (const std::size_t size : {std::size_t{16385}, std::size_t{0}}) {
    auto refused = std::make_shared<Probe>();
    send(*client_, connection, pattern(size, 3), refused);
    ASSERT_TRUE(refused->waitFor([](const Probe& p) { return p.sendsCompleted() == 1; }));
    EXPECT_EQ(refused->sendFailures(), 1) << size;
  }
  const std::vector<Bytes> sent = {pattern(16384, 4), pattern(1, 5)};
  for (const Bytes& datagram : sent) send(*client_, connection, datagram, probe);
  ASSERT_TRUE(serverProbe->waitFor([](const Probe& p) { return p.datagramCount() == 2; }));
  EXPECT_EQ(serverProbe->datagrams(), sent);
  EXPECT_EQ(probe->phases(), (std::vector<Phase>{Phase::preparing, Phase::ready}));
}

// A raw UDP socket on the test thread, bound to `address`.
class RawSocket {
public:
  explicit RawSocket(const char* address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    timeval timeout{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  std::uint16_t port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
  }
  Bytes receive() {
    Bytes buffer(65536);
    const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
    buffer.resize(count > 0 ? std::size_t(count) : 0);
    return buffer;
  }
  void sendTo(std::uint16_t port, ByteSpan data) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
  }

private:
  int fd_;
  bool bound_ = false;
};

// Without a cookie exchange every ClientHello costs the listener a DTLS
// state; half-open handshakes are bounded per source address and per
// listener, and a freed slot lets a waiting client in on its retransmission.
TEST_F(DtlsTest, HalfOpenHandshakesAreBoundedPerSourceAndPerListener) {
  // A real ClientHello, caught by a socket that never answers.
  Bytes clientHello;
  {
    RawSocket sink("127.0.0.1");
    ASSERT_TRUE(sink.bound());
    auto [catcher, catcherProbe] = connect(sink.port(), {server_->identity.certificate()});
    clientHello = sink.receive();
    client_->sync([&] { catcher->cancel(); });
  }
  ASSERT_FALSE(clientHello.empty());

  const std::uint16_t port = listen({client_->identity.certificate()},
                                    TlsNetwork::Limits{.pendingHandshakes = 8, .pendingHandshakesPerSource = 2});

  // Twenty half-open handshakes from one source address get two slots.
  std::vector<std::unique_ptr<RawSocket>> flood;
  for (int i = 0; i < 20; ++i) {
    flood.push_back(std::make_unique<RawSocket>("127.0.0.2"));
    if (!flood.back()->bound()) GTEST_SKIP() << "127.0.0.2 is not usable here";
    flood.back()->sendTo(port, clientHello);
  }
  ASSERT_TRUE(eventually([&] { return acceptedCount() >= 2; }));
  EXPECT_TRUE(holdsFor([&] { return acceptedCount() == 2; }, 200ms));

  // Another client still gets through.
  auto [first, firstProbe] = connect(port, {server_->identity.certificate()});
  EXPECT_TRUE(firstProbe->waitForPhase(Phase::ready));
  ASSERT_TRUE(waitForAccepted(2));
  EXPECT_TRUE(waitForAccepted(2)->waitForPhase(Phase::ready));

  // Half-open handshakes from many addresses fill the listener's eight slots.
  std::vector<std::unique_ptr<RawSocket>> spread;
  for (int i = 0; i < 10; ++i) {
    const std::string address = "127.0.0." + std::to_string(10 + i);
    spread.push_back(std::make_unique<RawSocket>(address.c_str()));
    ASSERT_TRUE(spread.back()->bound());
    spread.back()->sendTo(port, clientHello);
  }
  ASSERT_TRUE(eventually([&] { return acceptedCount() >= 3u + 6u; }));
  EXPECT_TRUE(holdsFor([&] { return acceptedCount() == 3u + 6u; }, 200ms));

  // Now a new client waits, until its owner cancels one of the half-open ones.
  auto [second, secondProbe] = connect(port, {server_->identity.certificate()});
  EXPECT_TRUE(holdsFor([&] { return !secondProbe->hasPhase(Phase::ready) && acceptedCount() == 9u; }, 300ms));
  server_->sync([&] { acceptedConnection(0)->cancel(); });
  EXPECT_TRUE(secondProbe->waitForPhase(Phase::ready));
  EXPECT_EQ(acceptedCount(), 10u);
}

}  // namespace
}  // namespace quandrel::net
