#include "engine/transport/net/fake_network.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/transport/peer_transport_test_fixture.h"

namespace quandrel::net {
namespace {

using Phase = ConnectionState::Phase;

class FakeNetworkTest : public ::testing::Test {
protected:
  SecurityParameters parameters(int identity, bool accept = true) {
    SecurityParameters result;
    result.identity = &quandrel::testing::testIdentity(identity)->identity();
    result.verify = [this, accept](const PresentedCertificates& presented) {
      seen_.push_back(presented.leaf);
      return accept;
    };
    return result;
  }

  void drain() {
    while (queue_.drain() > 0) {
    }
  }

  std::shared_ptr<Listener> listenOn(FakeNetwork& network, std::uint16_t port, bool accept = true) {
    auto listener = *network.listen(port, parameters(1, accept), false, idle_);
    listener->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
      connection->setStateHandler([this](const ConnectionState& state) { serverStates_.push_back(state.phase); });
      connection->start();
      accepted_.push_back(connection);
    });
    listener->start();
    drain();
    return listener;
  }

  DrainableMainQueue queue_;
  SerialQueue idle_{"fake-net-idle"};
  std::shared_ptr<FakeFabric> fabric_ = std::make_shared<FakeFabric>();
  FakeNetwork client_{fabric_, IPv4Address{{10, 0, 0, 1}}, queue_};
  FakeNetwork server_{fabric_, IPv4Address{{10, 0, 0, 2}}, queue_};
  std::vector<Bytes> seen_;
  std::vector<Phase> serverStates_;
  std::vector<std::shared_ptr<Connection>> accepted_;
};

TEST_F(FakeNetworkTest, HandshakeShowsEachSideTheOthersCertificateAndCarriesBytes) {
  auto listener = listenOn(server_, 42470);
  EXPECT_EQ(listener->port(), 42470);
  auto connection = client_.connect(Endpoint{IPv4Address{{10, 0, 0, 2}}, 42470}, parameters(0), idle_);
  std::vector<Phase> states;
  connection->setStateHandler([&](const ConnectionState& state) { states.push_back(state.phase); });
  connection->start();
  drain();
  EXPECT_EQ(states, (std::vector<Phase>{Phase::preparing, Phase::ready}));
  EXPECT_EQ(serverStates_, (std::vector<Phase>{Phase::preparing, Phase::ready}));
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0], quandrel::testing::testIdentity(1)->certificate());  // the client saw the server's
  EXPECT_EQ(seen_[1], quandrel::testing::testIdentity(0)->certificate());
  EXPECT_EQ(connection->peerCertificate(), quandrel::testing::testIdentity(1)->certificate());
  EXPECT_EQ(connection->negotiatedProtocolVersion(), kTls13Version);

  // Stream receives take at most the asked length; a cancel ends the other side's stream.
  connection->send(Bytes{1, 2, 3, 4, 5}, [](std::optional<NetworkError> error) { EXPECT_FALSE(error); });
  std::vector<Bytes> pieces;
  bool ended = false;
  accepted_[0]->receive(3, [&](Bytes content, bool, std::optional<NetworkError>) { pieces.push_back(content); });
  accepted_[0]->receive(3, [&](Bytes content, bool, std::optional<NetworkError>) { pieces.push_back(content); });
  accepted_[0]->receive(3, [&](Bytes, bool complete, std::optional<NetworkError>) { ended = complete; });
  drain();
  EXPECT_EQ(pieces, (std::vector<Bytes>{{1, 2, 3}, {4, 5}}));
  connection->cancel();
  drain();
  EXPECT_TRUE(ended);
  EXPECT_EQ(states.back(), Phase::cancelled);
}

TEST_F(FakeNetworkTest, APlainStreamNeedsNoIdentityAndShowsNone) {
  const SecurityParameters plain{.transport = Transport::plainStream};
  auto listener = *server_.listen(42471, plain, false, idle_);
  listener->setNewConnectionHandler([this](std::shared_ptr<Connection> connection) {
    connection->start();
    accepted_.push_back(connection);
  });
  listener->start();
  auto connection = client_.connect(Endpoint{IPv4Address{{10, 0, 0, 2}}, 42471}, plain, idle_);
  std::vector<Phase> states;
  connection->setStateHandler([&](const ConnectionState& state) { states.push_back(state.phase); });
  connection->start();
  connection->send(Bytes{9}, [](std::optional<NetworkError> error) { EXPECT_FALSE(error); });
  drain();
  EXPECT_EQ(states, (std::vector<Phase>{Phase::preparing, Phase::ready}));
  EXPECT_EQ(connection->peerCertificate(), std::nullopt);
  EXPECT_EQ(connection->negotiatedProtocolVersion(), std::nullopt);
  ASSERT_EQ(accepted_.size(), 1u);
  EXPECT_EQ(accepted_[0]->remoteEndpoint().address, (IPv4Address{{10, 0, 0, 1}}));
  Bytes received;
  accepted_[0]->receive(10, [&](Bytes content, bool, std::optional<NetworkError>) { received = content; });
  drain();
  EXPECT_EQ(received, Bytes{9});
}

TEST_F(FakeNetworkTest, AConnectionTheListenersReceiverRefusesFailsOnTheConnectingSide) {
  auto listener = *server_.listen(42472, parameters(1), false, idle_);
  listener->setNewConnectionHandler([](std::shared_ptr<Connection> connection) { connection->cancel(); });
  listener->start();
  auto connection = client_.connect(Endpoint{IPv4Address{{10, 0, 0, 2}}, 42472}, parameters(0), idle_);
  std::vector<ConnectionState> states;
  connection->setStateHandler([&](const ConnectionState& state) { states.push_back(state); });
  connection->start();
  bool receiveFailed = false;
  connection->receive(10, [&](Bytes, bool, std::optional<NetworkError> error) { receiveFailed = error.has_value(); });
  drain();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states.back().phase, Phase::failed);
  EXPECT_EQ(states.back().error->code, ECONNRESET);
  EXPECT_TRUE(receiveFailed);
}

TEST_F(FakeNetworkTest, RefusalsAndRoutes) {
  struct Case {
    const char* name;
    bool listen;
    bool serverAccepts;
    FakeFabric::Route route;
    std::vector<Phase> expected;
    std::optional<int> code;
  };
  const std::vector<Case> cases = {
      {"no listener", false, true, FakeFabric::Route::normal, {Phase::preparing, Phase::failed}, ECONNREFUSED},
      {"server refuses certificate", true, false, FakeFabric::Route::normal, {Phase::preparing, Phase::failed}, {}},
      {"silent route", true, true, FakeFabric::Route::silent, {Phase::preparing}, {}},
      {"waiting route", true, true, FakeFabric::Route::waiting, {Phase::preparing, Phase::waiting}, ENETUNREACH},
  };
  std::uint16_t port = 43000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++port;
    std::shared_ptr<Listener> listener;
    if (c.listen) listener = listenOn(server_, port, c.serverAccepts);
    Endpoint to{IPv4Address{{10, 0, 0, 2}}, port};
    fabric_->setRoute(to, c.route);
    auto connection = client_.connect(to, parameters(0), idle_);
    std::vector<ConnectionState> states;
    connection->setStateHandler([&](const ConnectionState& state) { states.push_back(state); });
    connection->start();
    drain();
    std::vector<Phase> phases;
    for (const auto& state : states) phases.push_back(state.phase);
    EXPECT_EQ(phases, c.expected);
    if (c.code) {
      EXPECT_EQ(states.back().error->code, *c.code);
    }
    connection->cancel();
    drain();
  }
}

}  // namespace
}  // namespace quandrel::net
