#include <gtest/gtest.h>

#include <cerrno>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_test_fixture.h"

namespace quandrel::testing {
namespace {

using Phase = ConnectionState::Phase;

bool contains(const std::vector<DiagnosticCode>& codes, DiagnosticCode code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(PeerTransportBackoff, DelaysDoubleToTenSecondsPlusAFixedPerPeerJitter) {
  const Uuid peer = Uuid::random();
  const double jitter = static_cast<double>(PeerTransport::reconnectJitterMilliseconds(peer)) / 1000.0;
  EXPECT_GE(jitter, 0.0);
  EXPECT_LE(jitter, 0.199);
  const std::vector<std::pair<std::int64_t, double>> table = {{0, 0.5}, {1, 1}, {2, 2}, {3, 4},
                                                              {4, 8},   {5, 10}, {9, 10}};
  for (const auto& [attempts, base] : table) {
    EXPECT_DOUBLE_EQ(PeerTransport::reconnectDelay(attempts, peer, false), base + jitter) << attempts;
  }
  EXPECT_DOUBLE_EQ(PeerTransport::reconnectDelay(7, peer, true), 0.05);
  // Stable per peer; spread across peers.
  EXPECT_EQ(PeerTransport::reconnectJitterMilliseconds(peer), PeerTransport::reconnectJitterMilliseconds(peer));
  std::set<std::int64_t> seen;
  for (int i = 0; i < 50; ++i) {
    auto value = PeerTransport::reconnectJitterMilliseconds(Uuid::random());
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 200);
    seen.insert(value);
  }
  EXPECT_GT(seen.size(), 10u);
}

class PeerTransportConnectionTest : public LaneTest {
protected:
  // Two devices (10.0.0.1 and 10.0.0.2), each with a started lane of
  // `options` that trusts the other; neither has dialled yet.
  struct StartedPair {
    Device& a;
    Device& b;
    std::shared_ptr<PeerTransport> laneA;
    std::shared_ptr<PeerTransport> laneB;
  };
  StartedPair startTrustingLanes(const PeerTransport::Options& options) {
    auto& a = addDevice(0, 1);
    auto& b = addDevice(1, 2);
    StartedPair pair{a, b, a.makeLane(options), b.makeLane(options)};
    pair.laneA->updateTrust({trusted(*b.identity)});
    pair.laneB->updateTrust({trusted(*a.identity)});
    pair.laneA->start();
    pair.laneB->start();
    return pair;
  }

  // Advances in 10 ms steps and notes the clock each time `network` opens a
  // new outgoing connection.
  std::vector<double> attemptTimes(Device& device, double seconds) {
    std::vector<double> times;
    std::size_t seen = device.network.outgoing().size();
    for (double done = 0; done < seconds; done += 0.01) {
      advance(0.01);
      auto count = device.network.outgoing().size();
      for (; seen < count; ++seen) times.push_back(clock_.now());
    }
    return times;
  }

  // A bare listener on `device` that starts every connection it gets.
  std::shared_ptr<net::Listener> rawListener(Device& device, std::uint16_t port,
                                             std::vector<std::shared_ptr<net::Connection>>& accepted) {
    net::SecurityParameters parameters;
    parameters.identity = &device.identity->identity();
    parameters.verify = [](const net::PresentedCertificates&) { return true; };
    auto listener = *device.network.listen(port, parameters, false, idle_);
    listener->setNewConnectionHandler([&accepted](std::shared_ptr<net::Connection> connection) {
      connection->start();
      accepted.push_back(connection);
    });
    listener->start();
    pump();
    return listener;
  }
};

TEST_F(PeerTransportConnectionTest, FailedAutomaticAttemptsBackOffAndReportEachFailure) {
  auto& a = addDevice(0, 1);
  auto& peer = addDevice(1, 2);  // nothing listens there: every attempt is refused
  auto lane = a.makeLane(fileLane());
  const TrustedPeer p = trusted(*peer.identity);
  lane->updateTrust({p});
  lane->start();
  lane->setFallbackEndpoint(p, "10.0.0.2", 42472);
  const double start = clock_.now();
  auto times = attemptTimes(a, 8.5);
  const double jitter = static_cast<double>(PeerTransport::reconnectJitterMilliseconds(p.id())) / 1000.0;
  ASSERT_EQ(times.size(), 4u);
  EXPECT_NEAR(times[0] - start, 0.05, 0.011);          // no count yet: immediate
  EXPECT_NEAR(times[1] - times[0], 1 + jitter, 0.011);  // count 1
  EXPECT_NEAR(times[2] - times[1], 2 + jitter, 0.011);  // count 2
  EXPECT_NEAR(times[3] - times[2], 4 + jitter, 0.011);  // count 3
  EXPECT_EQ(a.events.closed.size(), 4u);
  ASSERT_EQ(a.events.issues.size(), 4u);
  EXPECT_EQ(a.events.issues[0], p.id());
  auto entries = a.recorder.drain();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].event.code, DiagnosticCode::connectFailed);
  EXPECT_EQ(entries[0].event.value, ECONNREFUSED);
  EXPECT_EQ(entries[0].event.lane, 42472);
}

TEST_F(PeerTransportConnectionTest, AnAttemptNotReadyWithinEightSecondsTimesOut) {
  auto& a = addDevice(0, 1);
  auto& peer = addDevice(1, 2);
  fabric_->setRoute(net::Endpoint{address(2), 42472}, net::FakeFabric::Route::silent);
  auto lane = a.makeLane(fileLane());
  const TrustedPeer p = trusted(*peer.identity);
  lane->updateTrust({p});
  lane->start();
  lane->setFallbackEndpoint(p, "10.0.0.2", 42472);
  advance(0.06);
  ASSERT_EQ(a.network.outgoing().size(), 1u);
  auto attempt = a.network.outgoing()[0];
  advance(7.9);
  EXPECT_EQ(attempt->state().phase, Phase::preparing);
  EXPECT_TRUE(a.events.closed.empty());
  advance(0.1);
  EXPECT_EQ(attempt->state().phase, Phase::cancelled);
  EXPECT_EQ(a.codes(), std::vector<DiagnosticCode>{DiagnosticCode::connectTimedOut});
  EXPECT_EQ(a.events.closed.size(), 1u);
  EXPECT_EQ(a.events.issues.size(), 1u);
}

TEST_F(PeerTransportConnectionTest, LocalNetworkDenialWhileWaitingIsReported) {
  auto& a = addDevice(0, 1);
  auto& peer = addDevice(1, 2);
  fabric_->setRoute(net::Endpoint{address(2), 42472}, net::FakeFabric::Route::waiting,
                    NetworkError::posix(kPosixOperationNotPermitted));
  auto lane = a.makeLane(fileLane());
  const TrustedPeer p = trusted(*peer.identity);
  lane->updateTrust({p});
  lane->start();
  lane->setFallbackEndpoint(p, "10.0.0.2", 42472);
  advance(0.1);
  EXPECT_EQ(a.codes(), std::vector<DiagnosticCode>{DiagnosticCode::connectionWaiting});
  EXPECT_EQ(a.events.statuses.back(), LaneStatus::localNetworkBlocked);
  EXPECT_TRUE(a.events.closed.empty());
}

TEST_F(PeerTransportConnectionTest, FallbackEndpointsAndManualConnectsNeedExactTrustAndPrivateAddresses) {
  auto& a = addDevice(0, 1);
  auto& peer = addDevice(1, 2);
  auto lane = a.makeLane(fileLane());
  TrustedPeer p = trusted(*peer.identity);
  lane->updateTrust({p});
  // Not running: a lane that is not loopback-only ignores connect.
  lane->connect(p, net::Endpoint{address(2), 42472});
  advance(0.1);
  EXPECT_TRUE(a.network.outgoing().empty());
  lane->start();
  TrustedPeer renamed = p;
  renamed.setName("other name");
  lane->connect(renamed, net::Endpoint{address(2), 42472});
  lane->setFallbackEndpoint(renamed, "10.0.0.2", 42472);
  lane->setFallbackEndpoint(p, "8.8.8.8", 42472);
  lane->setFallbackEndpoint(p, "peer.local", 42472);
  advance(1);
  EXPECT_TRUE(a.network.outgoing().empty());
  EXPECT_NE(std::find(a.events.statuses.begin(), a.events.statuses.end(), LaneStatus::pairFirst),
            a.events.statuses.end());
  lane->setFallbackEndpoint(p, "192.168.1.20", 42472);
  advance(0.06);
  ASSERT_EQ(a.network.outgoing().size(), 1u);
  EXPECT_EQ(a.network.outgoing()[0]->remoteEndpoint(), (net::Endpoint{IPv4Address{{192, 168, 1, 20}}, 42472}));
}

TEST_F(PeerTransportConnectionTest, CertificatesAreCheckedAgainstThePinnedPeer) {
  auto& a = addDevice(0, 1);
  auto& b = addDevice(1, 2);
  auto& c = addDevice(2, 3);
  auto laneA = a.makeLane(fileLane());
  auto laneB = b.makeLane(fileLane());
  auto laneC = c.makeLane(fileLane());
  laneA->updateTrust({trusted(*b.identity), trusted(*c.identity)});
  laneB->updateTrust({trusted(*a.identity)});
  laneC->updateTrust({trusted(*a.identity)});
  for (auto* lane : {&laneA, &laneB, &laneC}) (*lane)->start();
  pump();

  // A dials B's pinned certificate, but C answers there.
  laneA->connect(trusted(*b.identity), net::Endpoint{address(3), 42472});
  pump();
  auto codes = a.codes();
  EXPECT_TRUE(contains(codes, DiagnosticCode::certificateRejected));
  EXPECT_TRUE(contains(codes, DiagnosticCode::connectFailed));
  EXPECT_TRUE(a.events.ready.empty());

  // B's certificate matches but does not evaluate as a valid anchor.
  a.anchorsValid = false;
  laneA->connect(trusted(*b.identity), net::Endpoint{address(2), 42472});
  pump();
  EXPECT_TRUE(contains(a.codes(), DiagnosticCode::certificateInvalid));
  EXPECT_TRUE(a.events.ready.empty());
  a.anchorsValid = true;

  // A device trusted by nobody never becomes a channel.
  auto& stranger = addDevice(2, 4);
  stranger.network.presentCertificate(Bytes{0x30, 0x03, 0x01, 0x01, 0x00});
  auto raw = dialRaw(stranger, net::Endpoint{address(1), 42472});
  EXPECT_NE(raw->state().phase, Phase::ready);
  EXPECT_TRUE(a.events.ready.empty());
}

TEST_F(PeerTransportConnectionTest, APinnedCertificateOutsideItsValidityPeriodIsInvalid) {
  auto& a = addDevice(0, 1);
  auto& b = addDevice(1, 2);
  a.realAnchors = true;
  auto laneB = b.makeLane(fileLane());
  laneB->updateTrust({trusted(*a.identity)});
  laneB->start();
  for (double offset : {0.0, 6.0 * 365 * 24 * 3600}) {
    SCOPED_TRACE(offset);
    a.wallClockOffset = offset;
    auto laneA = a.makeLane(fileLane(0));
    laneA->updateTrust({trusted(*b.identity)});
    laneA->start();
    pump();
    laneA->connect(trusted(*b.identity), net::Endpoint{address(2), 42472});
    pump();
    auto codes = a.codes();
    if (offset == 0) {
      EXPECT_FALSE(contains(codes, DiagnosticCode::certificateInvalid));
      EXPECT_EQ(a.events.ready.size(), 1u);
    } else {
      EXPECT_TRUE(contains(codes, DiagnosticCode::certificateInvalid));
      EXPECT_TRUE(contains(codes, DiagnosticCode::connectFailed));
      EXPECT_EQ(a.events.ready.size(), 1u);
    }
    laneA->stop();
    pump();
  }
}

// A replaced channel the peer had said hello on is closed as any other, and
// its owner hears of it; one it had not said hello on was never announced,
// so it goes without a word.
TEST_F(PeerTransportConnectionTest, DuplicateConnectionTieBreak) {
  struct Case {
    const char* name;
    int laneIdentity;
    int rawIdentity;
    bool existingOutgoing;  // the lane dialled first; otherwise the peer did
    bool announced;         // the peer said hello on the first connection
    double silence;         // seconds without data before the second connection
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"incoming meets incoming", 0, 1, false, true, 0, true},
      {"incoming meets incoming without its hello", 0, 1, false, false, 0, true},
      {"incoming meets fresh own, lane lower", 0, 1, true, true, 0, false},
      {"incoming meets fresh own, lane higher", 1, 0, true, true, 0, true},
      {"incoming meets fresh own without its hello, lane higher", 1, 0, true, false, 0, true},
      {"incoming meets silent own, lane lower", 0, 1, true, true, 3.0, true},
      {"incoming meets own just under 3 s", 0, 1, true, true, 2.9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    auto& device = addDevice(c.laneIdentity, 1);
    auto& raw = addDevice(c.rawIdentity, 2);
    auto lane = device.makeLane(fileLane());
    lane->updateTrust({trusted(*raw.identity)});
    lane->start();
    std::vector<std::shared_ptr<net::Connection>> accepted;
    auto listener = rawListener(raw, 42472, accepted);
    std::shared_ptr<net::FakeConnection> first;
    std::shared_ptr<net::Connection> rawEnd;
    if (c.existingOutgoing) {
      lane->connect(trusted(*raw.identity), net::Endpoint{address(2), 42472});
      pump();
      first = device.network.outgoing().at(0);
      ASSERT_EQ(accepted.size(), 1u);
      rawEnd = accepted[0];
    } else {
      auto dialled = dialRaw(raw, net::Endpoint{address(1), 42472});
      first = dialled->peer();
      rawEnd = dialled;
    }
    ASSERT_EQ(first->state().phase, Phase::ready);
    if (c.announced) {
      rawEnd->send(frame(WireMessage("hello", Uuid::random())), [](std::optional<NetworkError>) {});
      pump();
      ASSERT_EQ(device.events.ready.size(), 1u);
    }
    device.codes();
    advance(c.silence);
    auto second = dialRaw(raw, net::Endpoint{address(1), 42472});
    ASSERT_TRUE(second->peer());
    auto codes = device.codes();
    if (c.replaced) {
      EXPECT_EQ(first->state().phase, Phase::cancelled);
      EXPECT_EQ(second->peer()->state().phase, Phase::ready);
      EXPECT_EQ(contains(codes, DiagnosticCode::transportClosed), c.announced);
      EXPECT_EQ(device.events.closed.size(), c.announced ? 1u : 0u);
    } else {
      EXPECT_EQ(first->state().phase, Phase::ready);
      EXPECT_EQ(second->peer()->state().phase, Phase::cancelled);
      EXPECT_TRUE(contains(codes, DiagnosticCode::duplicateConnection));
      EXPECT_TRUE(device.events.closed.empty());
    }
    lane->stop();
    pump();
    listener->cancel();
  }
}

// Both devices dial each other at the same moment and both handshakes
// succeed, on either lane kind, in any order: one handshake wholly before
// the other, or each dialling end ready before either accepting end (as
// TLS 1.3 has it), so that each side has its own channel up when the
// other's connection arrives. Each side ends with the one connection the
// lower identity (A) opened, reports it ready once and never reports a
// close, and nothing changes afterwards.
TEST_F(PeerTransportConnectionTest, CrossedDialsEndInOneChannelAtTheFirstTry) {
  enum class Order { aFirst, bFirst, dialersFirst };
  struct Case {
    const char* name;
    LaneKind kind;
    Order order;
  };
  const std::vector<Case> cases = {
      {"stream lane, A's handshake first", LaneKind::messages, Order::aFirst},
      {"stream lane, B's handshake first", LaneKind::messages, Order::bFirst},
      {"stream lane, dialling ends first", LaneKind::messages, Order::dialersFirst},
      {"datagram lane, A's handshake first", LaneKind::video, Order::aFirst},
      {"datagram lane, B's handshake first", LaneKind::video, Order::bFirst},
      {"datagram lane, dialling ends first", LaneKind::video, Order::dialersFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    PeerTransport::Options options = fileLane(42475);
    options.kind = c.kind;
    auto [a, b, laneA, laneB] = startTrustingLanes(options);
    pump();
    a.network.holdHandshakes(true);
    b.network.holdHandshakes(true);
    if (c.order == Order::dialersFirst) {
      a.network.acceptAfter(0.005);
      b.network.acceptAfter(0.005);
    }
    laneA->connect(trusted(*b.identity), net::Endpoint{address(2), 42475});
    laneB->connect(trusted(*a.identity), net::Endpoint{address(1), 42475});
    pump();
    (c.order == Order::bFirst ? b : a).network.releaseHandshakes();
    pump();
    (c.order == Order::bFirst ? a : b).network.releaseHandshakes();
    advance(10);

    for (auto* device : {&a, &b}) {
      EXPECT_EQ(device->events.ready.size(), 1u);
      EXPECT_TRUE(device->events.closed.empty());
      EXPECT_FALSE(contains(device->codes(), DiagnosticCode::transportClosed));
    }
    auto kept = a.network.outgoing().at(0);
    EXPECT_EQ(kept->state().phase, Phase::ready);
    ASSERT_TRUE(kept->peer());
    EXPECT_EQ(kept->peer()->state().phase, Phase::ready);
    EXPECT_EQ(b.network.outgoing().at(0)->state().phase, Phase::cancelled) << "B's connection gave way";
    laneA->stop();
    laneB->stop();
    pump();
  }
}

// A, which dials first, keeps B's ready connection aside while its own
// attempt is under way; an attempt of its own that hangs (its route answers
// nothing) gives way after kParkedGrace, so the two connect anyway, and
// neither hears of a close.
TEST_F(PeerTransportConnectionTest, AHangingOwnAttemptGivesWayToThePeersConnection) {
  auto [a, b, laneA, laneB] = startTrustingLanes(fileLane());
  pump();
  fabric_->setRoute(net::Endpoint{address(2), 42472}, net::FakeFabric::Route::silent);
  laneA->connect(trusted(*b.identity), net::Endpoint{address(2), 42472});
  pump();
  laneB->connect(trusted(*a.identity), net::Endpoint{address(1), 42472});
  advance(0.5);
  EXPECT_TRUE(a.events.ready.empty()) << "kept aside while A's own attempt may still succeed";
  advance(PeerTransport::kParkedGrace);
  EXPECT_EQ(a.events.ready.size(), 1u);
  EXPECT_EQ(b.events.ready.size(), 1u);
  advance(10);
  EXPECT_TRUE(a.events.closed.empty());
  EXPECT_TRUE(b.events.closed.empty());
  EXPECT_EQ(b.network.outgoing().at(0)->state().phase, Phase::ready);
}

// Four devices that know each other's addresses start at once, their
// handshakes done first at the dialling end: every pair is connected within
// 1.5 s, by one connection each, and no channel or attempt is reported
// closed.
TEST_F(PeerTransportConnectionTest, DevicesStartingTogetherConnectEveryPairOnce) {
  constexpr int kDevices = 4;
  std::vector<Device*> devices;
  std::vector<std::shared_ptr<PeerTransport>> lanes;
  for (int i = 0; i < kDevices; ++i) {
    devices.push_back(&addDevice(i, static_cast<std::uint8_t>(i + 1)));
    devices.back()->network.acceptAfter(0.005);
  }
  for (int i = 0; i < kDevices; ++i) {
    std::vector<TrustedPeer> peers;
    for (int j = 0; j < kDevices; ++j) {
      if (j != i) peers.push_back(trusted(*devices[j]->identity));
    }
    lanes.push_back(devices[i]->makeLane(controlLane()));
    lanes.back()->updateTrust(peers);
    lanes.back()->start();
  }
  for (int i = 0; i < kDevices; ++i) {
    for (int j = 0; j < kDevices; ++j) {
      if (j != i) lanes[i]->setFallbackEndpoint(trusted(*devices[j]->identity), address(j + 1).toString(), 42470);
    }
  }
  advance(1.5);
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(devices[i]->events.ready.size(), static_cast<std::size_t>(kDevices - 1));
    EXPECT_TRUE(devices[i]->events.closed.empty());
  }
  advance(10);
  for (const auto* device : devices) EXPECT_TRUE(device->events.closed.empty());
}

// One device starts a while before the other: its dials are refused and it
// waits out their back-off (about 1 s), so the pair's connection rests on
// the later one's dial, whichever of the two it is. It comes within 0.3 s
// of that start (on eight computers started together, with 1.5 s to every
// pair connected, little more is left after the last one's start), as one
// channel on each side, neither hearing of a close once ready.
TEST_F(PeerTransportConnectionTest, APairConnectsSoonAfterTheLaterOneStarts) {
  struct Case {
    const char* name;
    bool firstDiallerLater;  // the device whose identity sorts lower (A) starts later
  };
  const std::vector<Case> cases = {
      {"the one that dials first starts later", true},
      {"the one that dials second starts later", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    auto& a = addDevice(0, 1);
    auto& b = addDevice(1, 2);
    auto laneA = a.makeLane(controlLane());
    auto laneB = b.makeLane(controlLane());
    laneA->updateTrust({trusted(*b.identity)});
    laneB->updateTrust({trusted(*a.identity)});
    // Starts `lane` of `device`, which knows the other device's address.
    auto startLane = [&](PeerTransport& lane, Device& device) {
      const bool isA = &device == &a;
      lane.start();
      lane.setFallbackEndpoint(trusted(*(isA ? b : a).identity), address(isA ? 2 : 1).toString(), 42470);
    };
    Device& earlier = c.firstDiallerLater ? b : a;
    Device& later = c.firstDiallerLater ? a : b;
    startLane(c.firstDiallerLater ? *laneB : *laneA, earlier);
    advance(PeerTransport::kDialYield + 0.3);
    ASSERT_EQ(earlier.events.closed.size(), 1u) << "its first dial was refused";
    startLane(c.firstDiallerLater ? *laneA : *laneB, later);
    advance(0.3);
    EXPECT_EQ(a.events.ready.size(), 1u);
    EXPECT_EQ(b.events.ready.size(), 1u);
    advance(10);
    EXPECT_EQ(a.events.ready.size(), 1u);
    EXPECT_EQ(b.events.ready.size(), 1u);
    EXPECT_EQ(a.events.closed.size() + b.events.closed.size(), 1u) << "only the refused dial";
    laneA->stop();
    laneB->stop();
    pump();
  }
}

TEST_F(PeerTransportConnectionTest, BothDiallingAtOnceEndWithOneSharedConnection) {
  auto [a, b, laneA, laneB] = startTrustingLanes(fileLane());
  laneA->setFallbackEndpoint(trusted(*b.identity), "10.0.0.2", 42472);
  laneB->setFallbackEndpoint(trusted(*a.identity), "10.0.0.1", 42472);
  advance(12);
  auto live = [](Device& device) {
    std::vector<std::shared_ptr<net::FakeConnection>> result;
    for (const auto& connection : device.network.connections()) {
      if (connection->state().phase == Phase::ready) result.push_back(connection);
    }
    return result;
  };
  auto liveA = live(a);
  auto liveB = live(b);
  ASSERT_EQ(liveA.size(), 1u);
  ASSERT_EQ(liveB.size(), 1u);
  EXPECT_EQ(liveA[0]->peer(), liveB[0]);
  // The connection kept is the one the lower identity (A) opened.
  EXPECT_TRUE(liveA[0]->isOutgoing());
  ASSERT_FALSE(a.events.ready.empty());
  ASSERT_FALSE(b.events.ready.empty());
  // Messages flow over it.
  laneB->send(WireMessage("ping"), a.identity->id());
  pump();
  ASSERT_EQ(a.events.messages.size(), 1u);
}

// --- lifecycle ---

class PeerTransportLifecycleTest : public PeerTransportConnectionTest {
protected:
  void SetUp() override {
    a_ = &addDevice(0, 1);
    b_ = &addDevice(1, 2);
    c_ = &addDevice(2, 3);
    lane_ = a_->makeLane(fileLane());
    lane_->updateTrust({trusted(*b_->identity), trusted(*c_->identity)});
    lane_->start();
    for (auto* peer : {b_, c_}) {
      auto lane = peer->makeLane(fileLane());
      lane->updateTrust({trusted(*a_->identity)});
      lane->start();
      peerLanes_.push_back(lane);
    }
    pump();
    lane_->setFallbackEndpoint(trusted(*b_->identity), "10.0.0.2", 42472);
    lane_->setFallbackEndpoint(trusted(*c_->identity), "10.0.0.3", 42472);
    advance(0.1);
    ASSERT_EQ(a_->events.ready.size(), 2u);
  }

  Device* a_ = nullptr;
  Device* b_ = nullptr;
  Device* c_ = nullptr;
  std::shared_ptr<PeerTransport> lane_;
  std::vector<std::shared_ptr<PeerTransport>> peerLanes_;
};

TEST_F(PeerTransportLifecycleTest, StopClosesEveryChannelThenCompletesAndReconnectsNothing) {
  lane_->stop([this] { a_->events.order.push_back("stopped"); });
  pump();
  std::vector<std::string> tail(a_->events.order.end() - 3, a_->events.order.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"closed", "closed", "stopped"}));
  EXPECT_EQ(a_->network.listeners().back()->state().phase, Phase::cancelled);
  const auto made = a_->network.outgoing().size();
  advance(30, 0.5);
  EXPECT_EQ(a_->network.outgoing().size(), made);

  // A new start listens again and reconnects through the fallback endpoints kept.
  lane_->start();
  advance(0.1);
  EXPECT_EQ(a_->network.listeners().size(), 2u);
  EXPECT_EQ(a_->events.ready.size(), 4u);
}

TEST_F(PeerTransportLifecycleTest, StartTwiceMakesOneListenerAndOneAdvertisement) {
  lane_->start();
  pump();
  EXPECT_EQ(a_->network.listeners().size(), 1u);
  auto publications = a_->discovery.publications();
  ASSERT_EQ(publications.size(), 1u);
  EXPECT_EQ(publications[0].instanceName, a_->identity->id().toString());
  EXPECT_EQ(publications[0].serviceType, "_quandrel-file._tcp");
  EXPECT_EQ(publications[0].port, 42472);
  lane_->stop();
  pump();
  EXPECT_FALSE(a_->discovery.publications()[0].active);
}

TEST_F(PeerTransportLifecycleTest, TrustUpdateDropsAndRebuildsEveryChannel) {
  lane_->updateTrust({trusted(*b_->identity), trusted(*c_->identity)});
  pump();
  EXPECT_EQ(a_->events.closed.size(), 2u);
  // Counts were raised to 1: back after 1 s plus jitter.
  advance(0.9);
  EXPECT_EQ(a_->events.ready.size(), 2u);
  advance(0.4);
  EXPECT_EQ(a_->events.ready.size(), 4u);

  // A peer that leaves the list loses its channel and is never dialled again.
  lane_->updateTrust({trusted(*b_->identity)});
  advance(5, 0.1);
  EXPECT_EQ(a_->events.ready.size(), 5u);
  EXPECT_EQ(a_->events.ready.back().first, b_->identity->id());
  // Its incoming connection is refused too.
  auto raw = dialRaw(*c_, net::Endpoint{address(1), 42472});
  EXPECT_NE(raw->state().phase, Phase::ready);
}

TEST_F(PeerTransportLifecycleTest, ALostChannelReconnectsAfterTheBackOff) {
  auto channelConnection = a_->network.outgoing()[0];
  channelConnection->peer()->cancel();  // the peer drops it
  pump();
  EXPECT_EQ(a_->events.closed.size(), 1u);
  const auto jitter =
      static_cast<double>(PeerTransport::reconnectJitterMilliseconds(b_->identity->id())) / 1000.0;
  advance(0.95 + jitter);
  EXPECT_EQ(a_->events.ready.size(), 2u);
  advance(0.1);
  EXPECT_EQ(a_->events.ready.size(), 3u);
}

TEST_F(PeerTransportConnectionTest, ListenerReports) {
  auto& a = addDevice(0, 1);
  // A loopback-only lane binds to 127.0.0.1 and never advertises.
  PeerTransport::Options loopback = fileLane(0);
  loopback.loopbackOnly = true;
  auto lane = a.makeLane(loopback);
  lane->start();
  pump();
  ASSERT_EQ(a.network.listeners().size(), 1u);
  EXPECT_TRUE(a.network.listeners()[0]->isLoopbackOnly());
  EXPECT_TRUE(a.discovery.publications().empty());
  ASSERT_EQ(a.events.listening.size(), 1u);
  EXPECT_NE(a.events.listening[0], 0);

  // Failure and local-network denial; a report from a replaced listener is ignored.
  a.network.listeners()[0]->injectState(ConnectionState::waiting(NetworkError::dns(kDnsPolicyDenied, "denied")));
  pump();
  EXPECT_EQ(a.events.statuses.back(), LaneStatus::localNetworkBlocked);
  auto old = a.network.listeners()[0];
  lane->stop();
  lane->start();
  pump();
  const auto statuses = a.events.statuses.size();
  old->injectState(ConnectionState::failed(NetworkError::posix(EADDRINUSE)));
  pump();
  EXPECT_EQ(a.events.statuses.size(), statuses);
  a.network.listeners().back()->injectState(ConnectionState::failed(NetworkError::posix(EADDRINUSE)));
  pump();
  EXPECT_EQ(a.events.statuses.back(), LaneStatus::cannotListen);

  // A listener that cannot be made.
  lane->stop();
  a.network.refuseListen(NetworkError::tls(-1, "refused"));
  lane->start();
  pump();
  EXPECT_EQ(a.events.statuses.back(), LaneStatus::cannotStart);
}

TEST_F(PeerTransportConnectionTest, LoopbackOnlyLaneConnectsBeforeStartButNeverAutomatically) {
  auto& a = addDevice(0, 1);
  auto& b = addDevice(1, 2);
  PeerTransport::Options loopback = fileLane(42480);
  loopback.loopbackOnly = true;
  auto laneB = b.makeLane(fileLane(42481));
  laneB->updateTrust({trusted(*a.identity)});
  laneB->start();
  auto laneA = a.makeLane(loopback);
  laneA->updateTrust({trusted(*b.identity)});
  laneA->setFallbackEndpoint(trusted(*b.identity), "10.0.0.2", 42481);
  advance(2);
  EXPECT_TRUE(a.network.outgoing().empty());
  laneA->connect(trusted(*b.identity), net::Endpoint{address(2), 42481});
  pump();
  EXPECT_EQ(a.events.ready.size(), 1u);
}

}  // namespace
}  // namespace quandrel::testing
