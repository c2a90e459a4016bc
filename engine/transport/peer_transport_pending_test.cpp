// Incoming connections before their handshake's end: the bounds, which
// arrival gets a place, the back-off of stream lanes from addresses that keep
// leaving handshakes unfinished, and the admission check of datagram lanes.

#include <gtest/gtest.h>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_test_fixture.h"

namespace quandrel::testing {
namespace {

using Phase = ConnectionState::Phase;

class PeerTransportPendingTest : public LaneTest {
protected:
  // Device A (10.0.0.1) runs `options` trusting B (10.0.0.2).
  void openLane(PeerTransport::Options options = fileLane()) {
    a_ = &addDevice(0, 1);
    b_ = &addDevice(1, 2);
    target_ = net::Endpoint{address(1), options.listenPort};
    transport_ = carriesDatagrams(options.kind) ? net::Transport::datagram : net::Transport::stream;
    lane_ = a_->makeLane(options);
    lane_->updateTrust({trusted(*b_->identity)});
    lane_->start();
    pump();
  }

  // Another machine whose handshakes never finish.
  Device& flooder(std::uint8_t lastOctet) {
    Device& device = addDevice(2, lastOctet);
    device.network.holdHandshakes(true);
    return device;
  }

  // A bare connection from `from` to the lane; the lane's end of it.
  std::shared_ptr<net::FakeConnection> dial(Device& from) {
    auto client = dialRaw(from, target_, transport_);
    return client->peer();
  }
  static bool refused(const std::shared_ptr<net::FakeConnection>& server) {
    return server == nullptr || server->state().phase == Phase::cancelled;
  }
  static bool waiting(const std::shared_ptr<net::FakeConnection>& server) {
    return server != nullptr && server->state().phase == Phase::preparing;
  }

  static PeerTransport::Options videoLane() {
    PeerTransport::Options video;
    video.kind = LaneKind::video;
    video.listenPort = 42475;
    return video;
  }

  // B's own lane, dialling A.
  std::shared_ptr<PeerTransport> trustedLane() {
    auto lane = b_->makeLane(fileLane(target_.port));
    lane->updateTrust({trusted(*a_->identity)});
    lane->start();
    return lane;
  }

  Device* a_ = nullptr;
  Device* b_ = nullptr;
  net::Endpoint target_;
  net::Transport transport_ = net::Transport::stream;
  std::shared_ptr<PeerTransport> lane_;
};

TEST_F(PeerTransportPendingTest, AtMostEightPendingTwoPerAddressEachForEightSeconds) {
  openLane();
  std::vector<Device*> flooders;
  std::vector<std::shared_ptr<net::FakeConnection>> held;
  for (std::uint8_t octet = 11; octet <= 14; ++octet) {
    flooders.push_back(&flooder(octet));
    held.push_back(dial(*flooders.back()));
    held.push_back(dial(*flooders.back()));
  }
  for (const auto& server : held) EXPECT_TRUE(waiting(server));
  // A third from one address is cancelled at once.
  EXPECT_TRUE(refused(dial(*flooders[0])));
  advance(7.8, 0.1);
  EXPECT_TRUE(waiting(held[0]));
  advance(0.3);
  for (const auto& server : held) EXPECT_TRUE(refused(server));
}

TEST_F(PeerTransportPendingTest, ANewcomerTakesTheOldestPlaceWhenEveryPlaceIsTaken) {
  openLane();
  // Three addresses with two handshakes each, two with one each.
  std::vector<Device*> flooders;
  std::vector<std::shared_ptr<net::FakeConnection>> held;
  for (std::uint8_t octet = 11; octet <= 15; ++octet) {
    flooders.push_back(&flooder(octet));
    held.push_back(dial(*flooders.back()));
    if (octet <= 13) held.push_back(dial(*flooders.back()));
    advance(0.1);
  }
  ASSERT_EQ(held.size(), 8u);
  // An address with nothing pending replaces the oldest handshake.
  auto newcomer = dial(flooder(16));
  EXPECT_TRUE(waiting(newcomer));
  EXPECT_TRUE(refused(held[0]));
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_TRUE(waiting(held[i])) << i;
  // An address that still holds a place waits its turn.
  EXPECT_TRUE(refused(dial(*flooders[3])));
  EXPECT_TRUE(waiting(held[1]));

  // So a trusted peer gets in at once, and the place it takes is the oldest.
  auto laneB = trustedLane();
  laneB->connect(trusted(*a_->identity), target_);
  pump();
  EXPECT_EQ(a_->events.ready.size(), 1u);
  EXPECT_TRUE(refused(held[1]));
  EXPECT_TRUE(waiting(held[2]));
}

TEST_F(PeerTransportPendingTest, StreamLaneRefusesAnAddressLeavingHandshakesUnfinishedForLongerEachTime) {
  openLane();
  Device& f = flooder(11);
  const double start = clock_.now();
  // Timers land on the 0.1 s steps of the clock: checks keep 0.2 s away from
  // each boundary.
  auto at = [&](double seconds) { advance(start + seconds - clock_.now(), 0.1); };
  ASSERT_TRUE(waiting(dial(f)));
  ASSERT_TRUE(waiting(dial(f)));
  EXPECT_TRUE(refused(dial(f)));  // over its limit: a strike, refused for 1 s
  // Both time out at 8 s: two more strikes, refused until 8 + 4 s. A refusal
  // is no strike, so asking meanwhile does not push the end further.
  at(8.1);
  EXPECT_TRUE(refused(dial(f)));
  at(11.8);
  EXPECT_TRUE(refused(dial(f)));
  at(12.3);
  EXPECT_TRUE(waiting(dial(f)));
  // That one times out at 20.3: the fourth strike refuses for 8 s.
  at(28.1);
  EXPECT_TRUE(refused(dial(f)));
  at(28.6);
  ASSERT_TRUE(waiting(dial(f)));  // times out at 36.6, the fifth strike: 16 s

  // Another address is not affected.
  EXPECT_TRUE(waiting(dial(flooder(12))));

  // Sixty quiet seconds after its last strike the address starts afresh: a
  // timeout then refuses it for one second only.
  at(97.0);
  ASSERT_TRUE(waiting(dial(f)));
  at(105.3);
  EXPECT_TRUE(refused(dial(f)));
  at(106.3);
  EXPECT_TRUE(waiting(dial(f)));

  // A trust update forgets every address.
  at(114.6);
  EXPECT_TRUE(refused(dial(f)));
  lane_->updateTrust({trusted(*b_->identity)});
  pump();
  EXPECT_TRUE(waiting(dial(f)));
}

TEST_F(PeerTransportPendingTest, ATrustedPeerGetsThroughASustainedFloodAtOnce) {
  // Idle connections opened five times a second from one, four or eight
  // addresses, for thirty seconds; B dials after ten.
  for (int hosts : {1, 4, 8}) {
    SCOPED_TRACE(hosts);
    devices_.clear();
    openLane();
    std::vector<Device*> flooders;
    for (int i = 0; i < hosts; ++i) flooders.push_back(&flooder(static_cast<std::uint8_t>(20 + i)));
    auto laneB = trustedLane();
    std::size_t dialled = 0;
    std::size_t admitted = 0;
    std::optional<double> dialledAt;
    std::optional<double> readyAt;
    for (int tick = 0; tick < 150; ++tick) {
      for (Device* device : flooders) {
        ++dialled;
        if (waiting(dial(*device))) ++admitted;
      }
      if (tick == 50) {
        dialledAt = clock_.now();
        laneB->connect(trusted(*a_->identity), target_);
      }
      advance(0.2, 0.1);
      if (!readyAt && !a_->events.ready.empty()) readyAt = clock_.now();
    }
    ASSERT_TRUE(readyAt);
    EXPECT_LE(*readyAt - *dialledAt, 0.2);
    // The back-off lets few of the flood's connections in at all.
    EXPECT_LT(admitted * 10, dialled) << admitted << " of " << dialled;
    laneB.reset();
    lane_.reset();
    pump();
  }
}

// A datagram's source can be forged, so an address at its limit is never
// refused: its newest handshake takes the place of its oldest one.
TEST_F(PeerTransportPendingTest, ADatagramLaneKeepsTwoPerAddressByDisplacementAndNeverBacksOff) {
  openLane(videoLane());
  Device& f = flooder(11);
  const auto first = dial(f);
  const auto second = dial(f);
  ASSERT_TRUE(waiting(first));
  ASSERT_TRUE(waiting(second));
  const auto third = dial(f);
  EXPECT_TRUE(waiting(third));
  EXPECT_TRUE(refused(first));
  EXPECT_TRUE(waiting(second));
  advance(8.1, 0.1);
  EXPECT_TRUE(refused(second));
  EXPECT_TRUE(refused(third));
  EXPECT_TRUE(waiting(dial(f)));
}

// Copies of B's hello sent with B's address (anyone can send them without
// seeing the answers) hold both of that address's places: B's own handshake
// still gets in at once.
TEST_F(PeerTransportPendingTest, ForgedHellosWithAPeersAddressDoNotKeepThePeerOut) {
  openLane(videoLane());
  b_->network.holdHandshakes(true);
  const std::vector<std::shared_ptr<net::FakeConnection>> forged{dial(*b_), dial(*b_)};
  b_->network.holdHandshakes(false);
  for (const auto& server : forged) ASSERT_TRUE(waiting(server));

  auto laneB = b_->makeLane(videoLane());
  laneB->updateTrust({trusted(*a_->identity)});
  laneB->start();
  laneB->connect(trusted(*a_->identity), target_);
  advance(0.1);
  EXPECT_EQ(a_->events.ready.size(), 1u);
  EXPECT_EQ(b_->events.ready.size(), 1u);
  laneB.reset();
  pump();
}

class PeerTransportInputAdmissionTest : public LaneTest {
protected:
  // Datagram channels A's input lane accepted from `from`, by state.
  static std::size_t acceptedInput(Device& at, Device& from, Phase phase) {
    std::size_t count = 0;
    for (const auto& connection : at.network.connections()) {
      if (!connection->isOutgoing() && connection->transport() == net::Transport::datagram &&
          connection->remoteEndpoint().address == from.network.localAddress() && connection->state().phase == phase)
        ++count;
    }
    return count;
  }
};

TEST_F(PeerTransportInputAdmissionTest, InputLaneAnswersOnlyAddressesWithAControlChannel) {
  auto& a = addDevice(0, 1);
  auto& b = addDevice(1, 2);
  auto& c = addDevice(2, 3);
  auto laneA = a.makeLane(controlLane());
  auto laneB = b.makeLane(controlLane());
  laneA->updateTrust({trusted(*b.identity), trusted(*c.identity)});
  laneB->updateTrust({trusted(*a.identity)});
  laneA->start();
  laneB->start();
  pump();
  const net::Endpoint control{address(1), 42470};
  const net::Endpoint input{address(1), PeerTransport::kInputLanePort};

  // C is trusted but holds no control channel: its datagrams get no answer.
  auto fromC = dialRaw(c, input, net::Transport::datagram);
  advance(10, 0.1);
  EXPECT_EQ(fromC->state().phase, Phase::preparing);
  EXPECT_EQ(acceptedInput(a, c, Phase::preparing) + acceptedInput(a, c, Phase::ready), 0u);

  // B's input lane dials together with its control lane; its first datagram
  // arrives before the control channel, is held unanswered, and let in when
  // it is asked about again.
  laneB->connect(trusted(*a.identity), control);
  pump();
  EXPECT_EQ(a.events.ready.size(), 1u);
  EXPECT_EQ(acceptedInput(a, b, Phase::ready), 0u);
  advance(0.15);
  EXPECT_EQ(acceptedInput(a, b, Phase::ready), 1u);

  // Once B's control channel is gone, a new datagram handshake from B is not
  // answered either.
  laneB->stop();
  pump();
  ASSERT_EQ(a.events.closed.size(), 1u);
  auto late = dialRaw(b, input, net::Transport::datagram);
  advance(4, 0.1);
  EXPECT_EQ(late->state().phase, Phase::preparing);
  EXPECT_EQ(acceptedInput(a, b, Phase::preparing), 0u);
}

}  // namespace
}  // namespace quandrel::testing
