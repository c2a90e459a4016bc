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
#include "engine/transport/net/channel_test_fixture.h"
#include "runtime/serial_queue.h"

namespace quandrel::net {
namespace {

using namespace testing;

// The behaviour every kind of channel shares.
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

INSTANTIATE_TEST_SUITE_P(Every, TlsNetworkTest,
                         ::testing::Values(Transport::stream, Transport::datagram, Transport::plainStream),
                         [](const auto& info) {
                           switch (info.param) {
                             case Transport::stream: return "Tls";
                             case Transport::datagram: return "Dtls";
                             case Transport::plainStream: return "Plain";
                           }
                           return "";
                         });

// The kinds that check identities.
bool secure(Transport transport) { return transport != Transport::plainStream; }

TEST_P(TlsNetworkTest, HandshakeShowsEachSideTheOthersCertificateAndCarriesBytesBothWays) {
  const std::uint16_t port = listen({client_->identity.certificate()});
  auto [connection, probe] = connect(port, {server_->identity.certificate()});
  ASSERT_TRUE(probe->waitForPhase(Phase::ready));
  auto serverProbe = waitForAccepted(0);
  ASSERT_TRUE(serverProbe);
  ASSERT_TRUE(serverProbe->waitForPhase(Phase::ready));
  auto accepted = acceptedConnection(0);

  // A plain stream has neither a protocol version nor a certificate to show.
  std::optional<std::uint16_t> version;
  if (secure(transport())) version = transport() == Transport::stream ? kTls13Version : kDtls12Version;
  auto shown = [&](const Side& side) {
    return secure(transport()) ? std::optional(side.identity.certificate()) : std::nullopt;
  };
  client_->sync([&] {
    EXPECT_EQ(connection->negotiatedProtocolVersion(), version);
    EXPECT_EQ(connection->peerCertificate(), shown(*server_));
    EXPECT_EQ(connection->remoteEndpoint(), Endpoint::loopback(port));
    EXPECT_EQ(connection->transport(), transport());
  });
  server_->sync([&] {
    EXPECT_EQ(accepted->negotiatedProtocolVersion(), version);
    EXPECT_EQ(accepted->peerCertificate(), shown(*client_));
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
  if (!secure(transport())) GTEST_SKIP() << "a plain stream checks no certificate";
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
  if (!secure(transport())) GTEST_SKIP() << "a plain stream checks no certificate";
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
        Bytes data = transport() != Transport::datagram && i == sends - 1 ? Bytes(24 << 20, 0x5a) : pattern(512, 1);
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
    if (transport() != Transport::datagram) {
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
    // A plain stream is ready before the listener has handed it out.
    ASSERT_TRUE(waitForAccepted(index));
    if (loopbackOnly) {
      if (transport() != Transport::datagram) {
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
  if (!secure(transport())) GTEST_SKIP() << "a plain stream uses no identity";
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

// A record reaches a waiting receive straight from the socket's handler:
// a completion that ends its association there, and asks for one more
// receive, must see no datagram after the cancel and that receive complete
// once with an error. Both ends: the accepted association (fed by the
// listener's port) and the outgoing connection (its own socket).
TEST_F(DtlsTest, AReceiveCompletionThatCancelsItsAssociationGetsNothingMore) {
  struct Ending {
    std::mutex mutex;
    std::vector<Bytes> datagrams;
    int errors = 0;
    int completions = 0;
  };
  // Receives on `connection`, cancelling it from inside the completion of the
  // third datagram and asking for one more receive after that.
  std::function<void(const std::shared_ptr<Connection>&, const std::shared_ptr<Ending>&)> receiveUntilThird;
  receiveUntilThird = [&receiveUntilThird](const std::shared_ptr<Connection>& connection,
                                           const std::shared_ptr<Ending>& ending) {
    connection->receive(16384, [&receiveUntilThird, weak = std::weak_ptr<Connection>(connection), ending](
                                   Bytes content, bool, std::optional<NetworkError> error) {
      std::size_t count = 0;
      {
        std::lock_guard lock(ending->mutex);
        ++ending->completions;
        if (error) {
          ++ending->errors;
          return;
        }
        ending->datagrams.push_back(std::move(content));
        count = ending->datagrams.size();
      }
      auto connection = weak.lock();
      if (!connection) return;
      if (count == 3) connection->cancel();
      receiveUntilThird(connection, ending);
    });
  };
  autoReceive_ = false;
  const std::uint16_t port = listen({client_->identity.certificate()});
  std::vector<Bytes> sent;
  for (int i = 0; i < 6; ++i) sent.push_back(pattern(64, static_cast<std::uint8_t>(i)));
  const std::vector<Bytes> kept(sent.begin(), sent.begin() + 3);
  const auto ended = [](const std::shared_ptr<Ending>& ending) {
    return eventually([&] {
      std::lock_guard lock(ending->mutex);
      return ending->errors == 1;
    });
  };
  // The accepted association ends: the client sends.
  auto [upward, upProbe] = connect(port, {server_->identity.certificate()}, nullptr, false);
  ASSERT_TRUE(waitForAccepted(0));
  auto atServer = std::make_shared<Ending>();
  server_->sync([&] { receiveUntilThird(acceptedConnection(0), atServer); });
  ASSERT_TRUE(upProbe->waitForPhase(Phase::ready));
  for (const Bytes& datagram : sent) send(*client_, upward, datagram, upProbe);
  ASSERT_TRUE(ended(atServer));
  // The outgoing connection ends: the server sends.
  auto [downward, downProbe] = connect(port, {server_->identity.certificate()}, nullptr, false);
  ASSERT_TRUE(waitForAccepted(1));
  auto atClient = std::make_shared<Ending>();
  client_->sync([&] { receiveUntilThird(downward, atClient); });
  ASSERT_TRUE(downProbe->waitForPhase(Phase::ready));
  auto accepted = acceptedConnection(1);
  auto sendProbe = std::make_shared<Probe>();
  for (const Bytes& datagram : sent) send(*server_, accepted, datagram, sendProbe);
  ASSERT_TRUE(ended(atClient));
  client_->settle();
  server_->settle();
  for (const auto& ending : {atServer, atClient}) {
    std::lock_guard lock(ending->mutex);
    EXPECT_EQ(ending->datagrams, kept);
    EXPECT_EQ(ending->completions, 4);
    EXPECT_EQ(ending->errors, 1);
  }
}

}  // namespace
}  // namespace quandrel::net
