#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "engine/transport/peer_transport.h"
#include "engine/transport/peer_transport_test_fixture.h"

namespace quandrel::testing {
namespace {

using Phase = ConnectionState::Phase;

constexpr std::string_view kFileType = "_quandrel-file._tcp";

// A connection of the fake network that reports the interface names it was
// given (the fake itself reports none).
class TaggedConnection final : public net::Connection {
public:
  TaggedConnection(std::shared_ptr<net::Connection> inner, std::vector<std::string> names)
      : inner_(std::move(inner)), names_(std::move(names)) {}
  net::Transport transport() const override { return inner_->transport(); }
  net::Endpoint remoteEndpoint() const override { return inner_->remoteEndpoint(); }
  void setStateHandler(StateHandler handler) override { inner_->setStateHandler(std::move(handler)); }
  ConnectionState state() const override { return inner_->state(); }
  void start() override { inner_->start(); }
  void cancel() override { inner_->cancel(); }
  void send(Bytes data, SendCompletion completion) override { inner_->send(std::move(data), std::move(completion)); }
  void receive(std::size_t maximumLength, ReceiveCompletion completion) override {
    inner_->receive(maximumLength, std::move(completion));
  }
  std::optional<std::uint16_t> negotiatedProtocolVersion() const override {
    return inner_->negotiatedProtocolVersion();
  }
  std::optional<Bytes> peerCertificate() const override { return inner_->peerCertificate(); }
  std::vector<std::string> interfaceNames() const override { return names_; }

private:
  std::shared_ptr<net::Connection> inner_;
  std::vector<std::string> names_;
};

// Outgoing connections carry `interfaces` (as set when they are made).
class TaggedNetwork final : public net::Network {
public:
  explicit TaggedNetwork(net::Network& inner) : inner_(inner) {}
  std::shared_ptr<net::Connection> connect(const net::Endpoint& to, const net::SecurityParameters& parameters,
                                           SerialQueue& queue) override {
    return std::make_shared<TaggedConnection>(inner_.connect(to, parameters, queue), interfaces);
  }
  std::expected<std::shared_ptr<net::Listener>, NetworkError> listen(std::uint16_t port,
                                                                     const net::SecurityParameters& parameters,
                                                                     bool loopbackOnly, SerialQueue& queue) override {
    return inner_.listen(port, parameters, loopbackOnly, queue);
  }
  std::vector<std::string> interfaces;

private:
  net::Network& inner_;
};

platform::DiscoveredService service(std::string name, std::optional<std::string> host, std::uint16_t port = 42472) {
  platform::DiscoveredService result;
  result.instanceName = std::move(name);
  result.serviceType = std::string(kFileType);
  result.domain = "local.";
  result.host = std::move(host);
  result.port = port;
  return result;
}

class PeerTransportDiscoveryTest : public LaneTest {
protected:
  // Device A (10.0.0.1) browses; device B (10.0.0.2) listens on 42472 and
  // dials nobody by itself (it discovers nothing).
  void SetUp() override {
    a_ = &addDevice(0, 1);
    b_ = &addDevice(1, 2);
    tagged_ = std::make_unique<TaggedNetwork>(a_->network);
  }

  void startPair(bool taggedA = false) {
    if (taggedA) a_->networkOverride = tagged_.get();
    laneA_ = a_->makeLane(fileLane());
    laneB_ = b_->makeLane(fileLane());
    laneA_->updateTrust({trusted(*b_->identity, "Studio")});
    laneB_->updateTrust({trusted(*a_->identity)});
    laneA_->start();
    laneB_->start();
    pump();
  }

  // A sees B's service at `host`, then the immediate attempt runs.
  void discoverB(const std::string& host = "10.0.0.2") {
    a_->discovery.deliver(kFileType, {service(b_->identity->id().toString(), host)});
    advance(0.1);
  }

  // Both lanes made afresh, only A's started (B's listens once started).
  void startAOnly() {
    a_->events = {};
    laneA_ = a_->makeLane(fileLane());
    laneB_ = b_->makeLane(fileLane());
    laneA_->updateTrust({trusted(*b_->identity, "Studio")});
    laneB_->updateTrust({trusted(*a_->identity)});
    laneA_->start();
    pump();
  }

  void stopPair() {
    laneA_->stop();
    laneB_->stop();
    pump();
    laneA_.reset();
    laneB_.reset();
  }

  std::string idOf(const Device& device) const { return device.identity->id().toString(); }

  Device* a_ = nullptr;
  Device* b_ = nullptr;
  std::unique_ptr<TaggedNetwork> tagged_;
  std::shared_ptr<PeerTransport> laneA_;
  std::shared_ptr<PeerTransport> laneB_;
};

// --- browser ---

TEST_F(PeerTransportDiscoveryTest, OnlyARunningDiscoveringLaneBrowsesAndOnlyOnce) {
  auto browsing = a_->makeLane(fileLane());
  auto loopback = a_->makeLane([] {
    auto options = fileLane(43000);
    options.loopbackOnly = true;
    return options;
  }());
  auto silent = a_->makeLane([] {
    auto options = fileLane(43001);
    options.discover = false;
    return options;
  }());
  for (auto* lane : {&browsing, &loopback, &silent}) {
    (*lane)->start();
    (*lane)->start();
  }
  pump();
  EXPECT_EQ(a_->discovery.browseCount(), 1u);
  EXPECT_EQ(a_->discovery.activeBrowseCount(kFileType), 1u);

  browsing->stop();
  pump();
  EXPECT_EQ(a_->discovery.activeBrowseCount(), 0u);
  browsing->start();
  pump();
  EXPECT_EQ(a_->discovery.browseCount(), 2u);
  EXPECT_EQ(a_->discovery.activeBrowseCount(kFileType), 1u);
}

TEST_F(PeerTransportDiscoveryTest, ResultsBecomeTheFullSortedNearbyListWithoutOwnOrOddServices) {
  startPair();
  const std::string low = "00000000-0000-4000-8000-000000000001";
  const std::string high = "FFFFFFFF-0000-4000-8000-000000000001";
  a_->discovery.deliver(kFileType, {
                                       service(high, "10.0.0.9"),
                                       service(idOf(*a_), "10.0.0.1"),      // this device
                                       service("Living Room", "10.0.0.7"),  // not a UUID
                                       service(low, std::nullopt),          // not resolved
                                       service(low, "studio.local"),        // not an address
                                       service(idOf(*b_), "10.0.0.2"),
                                   });
  pump();
  ASSERT_EQ(a_->events.nearby.size(), 1u);
  const auto& list = a_->events.nearby[0];
  ASSERT_EQ(list.size(), 3u);
  // Sorted by id; a trusted peer under its trusted name, a stranger under its
  // id; a service not resolved to an address is listed by its instance, once.
  auto endpoint = [](const std::string& name, std::optional<std::string> host) {
    return PeerTransport::ServiceEndpoint{{name, std::string(kFileType), "local."},
                                          host ? net::Endpoint::parse(*host, 42472) : std::nullopt};
  };
  std::vector<PeerTransport::NearbyPeer> expected = {
      {idOf(*b_), "Studio", endpoint(idOf(*b_), "10.0.0.2")},
      {high, high, endpoint(high, "10.0.0.9")},
      {low, low, endpoint(low, std::nullopt)},
  };
  std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
  EXPECT_EQ(list, expected);

  // Only the trusted peer is dialled, at its discovered endpoint.
  advance(0.1);
  ASSERT_EQ(a_->network.outgoing().size(), 1u);
  EXPECT_EQ(a_->network.outgoing()[0]->remoteEndpoint(), *net::Endpoint::parse("10.0.0.2", 42472));
  EXPECT_EQ(a_->events.ready.size(), 1u);
}

TEST_F(PeerTransportDiscoveryTest, AServiceWithoutAnAddressIsResolvedWhenTheLaneConnects) {
  startPair();
  const platform::ServiceInstance instanceOfB{idOf(*b_), std::string(kFileType), "local."};
  a_->discovery.deliver(kFileType, {service(idOf(*b_), std::nullopt)});
  advance(0.1);
  ASSERT_EQ(a_->discovery.pendingResolutions(), std::vector<platform::ServiceInstance>{instanceOfB});
  EXPECT_TRUE(a_->network.outgoing().empty());

  // A resolution that fails, or gives something other than an IPv4 address,
  // fails the attempt like a refused connection: reported, then retried.
  struct Case {
    const char* name;
    std::expected<platform::ResolvedService, platform::PlatformError> outcome;
  };
  const std::vector<Case> failures = {
      {"failed", std::unexpected(platform::PlatformError::failed("gone"))},
      {"host name", platform::ResolvedService{"studio.local", 42472, std::nullopt}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    const auto closed = a_->events.closed.size();
    EXPECT_EQ(a_->discovery.completeResolution(instanceOfB, failure.outcome), 1u);
    pump();
    EXPECT_EQ(a_->events.closed.size(), closed + 1);
    EXPECT_TRUE(a_->network.outgoing().empty());
    // The back-off, then the next attempt resolves again. Waited for step by
    // step: a fixed wait could end after that attempt timed out as well.
    for (double waited = 0; waited < 12 && a_->discovery.pendingResolutions().empty(); waited += 0.05) advance(0.05);
    ASSERT_EQ(a_->discovery.pendingResolutions().size(), 1u);
  }

  // Resolved to B's address: dialled there and ready.
  a_->discovery.completeResolution(instanceOfB, platform::ResolvedService{"10.0.0.2", 42472, std::nullopt});
  advance(0.1);
  ASSERT_EQ(a_->network.outgoing().size(), 1u);
  EXPECT_EQ(a_->network.outgoing()[0]->remoteEndpoint(), *net::Endpoint::parse("10.0.0.2", 42472));
  EXPECT_EQ(a_->events.ready.size(), 1u);
}

TEST_F(PeerTransportDiscoveryTest, AResolutionThatNeverAnswersTimesOutAndStoppingEndsIt) {
  startPair();
  a_->discovery.deliver(kFileType, {service(idOf(*b_), std::nullopt)});
  advance(0.1);
  ASSERT_EQ(a_->discovery.pendingResolutions().size(), 1u);
  advance(PeerTransport::kConnectTimeout);
  EXPECT_EQ(a_->events.closed.size(), 1u) << "the connect time-out covers resolving";
  laneA_->stop();
  pump();
  EXPECT_TRUE(a_->discovery.pendingResolutions().empty());
}

TEST_F(PeerTransportDiscoveryTest, AStrangerIsListedByIdUntilTrustedAndAVanishedComputerLosesItsEndpoint) {
  startPair();
  laneA_->updateTrust({});
  pump();
  a_->discovery.deliver(kFileType, {service(idOf(*b_), "10.0.0.2")});
  advance(1);
  ASSERT_EQ(a_->events.nearby.size(), 1u);
  EXPECT_EQ(a_->events.nearby[0][0].name, idOf(*b_));
  EXPECT_TRUE(a_->network.outgoing().empty());

  // Trusted now: the endpoint seen before is used at once; the next results
  // list the peer by its trusted name.
  laneA_->updateTrust({trusted(*b_->identity, "Studio")});
  advance(0.1);
  EXPECT_EQ(a_->events.ready.size(), 1u);
  a_->discovery.deliver(kFileType, {service(idOf(*b_), "10.0.0.2")});
  pump();
  EXPECT_EQ(a_->events.nearby.back()[0].name, "Studio");

  // B vanishes: the list empties and, with no endpoint left, a lost channel
  // is not redialled.
  a_->discovery.deliver(kFileType, {});
  pump();
  EXPECT_TRUE(a_->events.nearby.back().empty());
  const auto dialled = a_->network.outgoing().size();
  laneB_->stop();
  advance(30);
  EXPECT_EQ(a_->events.closed.size(), 1u);
  EXPECT_EQ(a_->network.outgoing().size(), dialled);
}

TEST_F(PeerTransportDiscoveryTest, OnlyARefusalOfLocalNetworkAccessIsReported) {
  startPair();
  using State = platform::BrowseState;
  const std::vector<std::tuple<State, bool, bool>> table = {
      {State::failed, true, true},    {State::waiting, true, true}, {State::failed, false, false},
      {State::waiting, false, false}, {State::ready, true, false},  {State::cancelled, true, false},
  };
  for (const auto& [state, denied, reported] : table) {
    a_->events.statuses.clear();
    a_->discovery.deliverState(kFileType, state, denied);
    pump();
    std::vector<LaneStatus> expected;
    if (reported) expected.emplace_back(LaneStatus::localNetworkBlocked);
    EXPECT_EQ(a_->events.statuses, expected) << static_cast<int>(state) << " denied " << denied;
  }
  // The browse is not restarted by any of it.
  EXPECT_EQ(a_->discovery.browseCount(), 1u);
}

TEST_F(PeerTransportDiscoveryTest, StopForgetsDiscoveredEndpointsAndReportsNoLaterResults) {
  startPair();
  discoverB();
  ASSERT_EQ(a_->events.ready.size(), 1u);
  laneA_->stop();
  pump();
  laneA_->start();
  advance(30);
  // Restarted without results: B's discovered endpoint is gone, so A does not
  // dial it (B never dials anyone).
  EXPECT_EQ(a_->events.ready.size(), 1u);
  EXPECT_EQ(a_->network.outgoing().size(), 1u);
}

// --- path monitoring ---

TEST_F(PeerTransportDiscoveryTest, OnlyAnAutomaticNonLoopbackLaneWatchesThePathAndStopEndsIt) {
  auto loopback = a_->makeLane([] {
    auto options = fileLane(43000);
    options.loopbackOnly = true;
    return options;
  }());
  auto manual = a_->makeLane([] {
    auto options = fileLane(43001);
    options.reconnectAutomatically = false;
    return options;
  }());
  loopback->start();
  manual->start();
  pump();
  EXPECT_EQ(a_->path.startCount(), 0);

  auto lane = a_->makeLane(fileLane());
  lane->start();
  pump();
  EXPECT_EQ(a_->path.startCount(), 1);
  EXPECT_EQ(a_->path.runningCount(), 1);
  lane->stop();
  pump();
  EXPECT_EQ(a_->path.runningCount(), 0);
  lane->start();
  pump();
  EXPECT_EQ(a_->path.startCount(), 2);
  EXPECT_EQ(a_->path.runningCount(), 1);
  // Releasing the lane without a stop also lets go of its subscription.
  lane.reset();
  pump();
  EXPECT_EQ(a_->path.runningCount(), 0);
}

TEST_F(PeerTransportDiscoveryTest, SnapshotsReportChangesButOnlyANewSatisfiedInterfaceSetRecovers) {
  tagged_->interfaces = {"eth0"};
  startPair(true);
  discoverB();
  ASSERT_EQ(a_->events.ready.size(), 1u);
  const auto dialled = a_->network.outgoing().size();

  struct Step {
    std::vector<std::string> available;
    std::set<std::string> used;
    bool satisfied;
    int changes;  // onNetworkChange calls expected so far
  };
  const std::vector<Step> steps = {
      {{"eth0", "wlan0"}, {"eth0"}, true, 0},            // first snapshot: recorded only
      {{"eth0", "wlan0"}, {"eth0", "wlan0"}, true, 1},   // used set changed
      {{"eth0", "wlan0"}, {"eth0", "wlan0"}, false, 2},  // satisfied flag changed
      {{"wlan0"}, {"wlan0"}, false, 3},                  // eth0 gone, but not satisfied
  };
  for (const auto& step : steps) {
    a_->pushPath(step.available, step.used, step.satisfied);
    advance(1);
    EXPECT_EQ(a_->events.networkChanges, step.changes);
  }
  // Nothing of that touched the channel or dialled anew.
  EXPECT_TRUE(a_->events.closed.empty());
  EXPECT_EQ(a_->network.outgoing().size(), dialled);
}

TEST_F(PeerTransportDiscoveryTest, AChannelWhoseInterfacesVanishIsClosedAndRedialledAfterFiftyMilliseconds) {
  tagged_->interfaces = {"eth0"};
  startPair(true);
  laneA_->setFallbackEndpoint(trusted(*b_->identity, "Studio"), "10.0.0.8", 42472);  // nothing there
  pump();
  a_->discovery.deliver(kFileType, {service(idOf(*b_), "10.0.0.2")});
  a_->pushPath({"eth0"}, {"eth0"});
  advance(10);
  ASSERT_EQ(a_->events.ready.size(), 1u);
  ASSERT_TRUE(a_->events.closed.size() <= 1u);  // the fallback may have failed once first
  const auto closedBefore = a_->events.closed.size();
  const auto dialled = a_->network.outgoing().size();
  a_->codes();

  a_->pushPath({"wlan0"}, {"wlan0"});
  pump();
  EXPECT_EQ(a_->events.networkChanges, 1);
  EXPECT_EQ(a_->events.closed.size(), closedBefore + 1);
  EXPECT_EQ(a_->codes(), std::vector<DiagnosticCode>{DiagnosticCode::transportClosed});
  advance(0.04);
  EXPECT_EQ(a_->network.outgoing().size(), dialled);
  advance(0.02);
  ASSERT_EQ(a_->network.outgoing().size(), dialled + 1);
  // An odd count: the discovered route is tried first.
  EXPECT_EQ(a_->network.outgoing().back()->remoteEndpoint(), *net::Endpoint::parse("10.0.0.2", 42472));
  advance(0.1);
  EXPECT_EQ(a_->events.ready.size(), 2u);
}

TEST_F(PeerTransportDiscoveryTest, AChannelKeepingAnInterfaceOrReportingNoneStaysUp) {
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"eth0", "wlan0"}, std::vector<std::string>{}}) {
    tagged_->interfaces = names;
    a_->events = {};
    startPair(true);
    discoverB();
    a_->pushPath({"eth0", "wlan0"}, {"eth0"});
    pump();
    a_->pushPath({"wlan0", "eth1"}, {"wlan0"});
    advance(1);
    EXPECT_EQ(a_->events.networkChanges, 1);
    EXPECT_TRUE(a_->events.closed.empty()) << names.size();
    EXPECT_EQ(a_->events.ready.size(), 1u);
    laneA_->stop();
    laneB_->stop();
    pump();
    laneA_.reset();
    laneB_.reset();
  }
}

TEST_F(PeerTransportDiscoveryTest, APathChangeCancelsAttemptsQuietlyAndRedialsAtOnceOverTheDiscoveredRoute) {
  startPair();
  // The fallback route swallows packets: A's attempt there hangs.
  fabric_->setRoute(*net::Endpoint::parse("10.0.0.8", 42472), net::FakeFabric::Route::silent);
  laneA_->setFallbackEndpoint(trusted(*b_->identity, "Studio"), "10.0.0.8", 42472);
  advance(0.1);
  ASSERT_EQ(a_->network.outgoing().size(), 1u);
  auto hanging = a_->network.outgoing()[0];
  EXPECT_EQ(hanging->state().phase, Phase::preparing);
  a_->pushPath({"eth0"}, {"eth0"});
  // B shows up while the attempt hangs; the attempt blocks a new one.
  a_->discovery.deliver(kFileType, {service(idOf(*b_), "10.0.0.2")});
  advance(1);
  ASSERT_EQ(a_->network.outgoing().size(), 1u);
  a_->codes();

  a_->pushPath({"wlan0"}, {"wlan0"});
  pump();
  EXPECT_EQ(hanging->state().phase, Phase::cancelled);
  // Cancelled by the lane itself: nothing reported.
  EXPECT_TRUE(a_->events.closed.empty());
  EXPECT_TRUE(a_->events.issues.empty());
  EXPECT_TRUE(a_->codes().empty());
  advance(0.06);
  ASSERT_EQ(a_->network.outgoing().size(), 2u);
  EXPECT_EQ(a_->network.outgoing()[1]->remoteEndpoint(), *net::Endpoint::parse("10.0.0.2", 42472));
  advance(0.1);
  EXPECT_EQ(a_->events.ready.size(), 1u);
}

TEST_F(PeerTransportDiscoveryTest, SnapshotsAfterAStopAreIgnoredAndTheFirstAfterARestartOnlyRecords) {
  startPair();
  a_->pushPath({"eth0"}, {"eth0"});
  pump();
  laneA_->stop();
  pump();
  a_->pushPath({"wlan0"}, {"wlan0"});  // the stopped monitor ignores it
  pump();
  laneA_->start();
  pump();
  a_->pushPath({"eth1"}, {"eth1"});
  pump();
  EXPECT_EQ(a_->events.networkChanges, 0);
  a_->pushPath({"eth2"}, {"eth2"});
  pump();
  EXPECT_EQ(a_->events.networkChanges, 1);
}

// --- dialling what discovery shows ---

// A's first attempt is refused (B's lane is not listening yet), so the next
// one, after the back-off, tries the discovered route first. A service the
// browse has not resolved is resolved only while no address is known at
// all: resolving waits on the discovery service in the lane's queue.
TEST_F(PeerTransportDiscoveryTest, AServiceNotResolvedYetGivesWayToAKnownAddress) {
  struct Case {
    const char* name;
    std::optional<std::string> discovered;  // the browse's address of B
    std::optional<std::string> stored;      // A's fallback address of B
    std::optional<std::string> second;      // where the second attempt goes; none: it resolves
  };
  const std::vector<Case> cases = {
      {"not resolved beside a stored address: the stored address again", std::nullopt, "10.0.0.2", "10.0.0.2"},
      {"resolved beside a stored address: the discovered address", "10.0.0.2", "10.0.0.9", "10.0.0.2"},
      {"not resolved and nothing stored: resolved", std::nullopt, std::nullopt, std::nullopt},
  };
  const platform::ServiceInstance instanceOfB{idOf(*b_), std::string(kFileType), "local."};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAOnly();
    a_->discovery.deliver(kFileType, {service(idOf(*b_), c.discovered)});
    if (c.stored) laneA_->setFallbackEndpoint(trusted(*b_->identity, "Studio"), *c.stored, 42472);
    advance(0.1);
    // Nothing listens at B yet: the first attempt is refused, wherever it went.
    a_->discovery.completeResolution(instanceOfB, platform::ResolvedService{"10.0.0.2", 42472, std::nullopt});
    pump();
    ASSERT_EQ(a_->events.closed.size(), 1u);
    const auto dialled = a_->network.outgoing().size();
    laneB_->start();
    for (double waited = 0;
         waited < 2 && a_->network.outgoing().size() == dialled && a_->discovery.pendingResolutions().empty();
         waited += 0.05) {
      advance(0.05);
    }
    if (c.second) {
      EXPECT_TRUE(a_->discovery.pendingResolutions().empty());
      ASSERT_EQ(a_->network.outgoing().size(), dialled + 1);
      EXPECT_EQ(a_->network.outgoing().back()->remoteEndpoint(), *net::Endpoint::parse(*c.second, 42472));
      advance(0.1);
      EXPECT_EQ(a_->events.ready.size(), 1u);
    } else {
      EXPECT_EQ(a_->discovery.pendingResolutions(), std::vector<platform::ServiceInstance>{instanceOfB});
      EXPECT_EQ(a_->network.outgoing().size(), dialled);
    }
    stopPair();
  }
}

// A dialled B while B's lane was not listening and waits out the back-off
// (about 1 s). B showing up in the browse, or at a new address, is dialled
// at once; a result that shows nothing new leaves the back-off as it was.
TEST_F(PeerTransportDiscoveryTest, APeerShowingUpWhileItsDialsBackOffIsDialledAtOnce) {
  struct Case {
    const char* name;
    std::vector<platform::DiscoveredService> before;  // seen while B was not listening
    std::vector<platform::DiscoveredService> after;   // seen once it listens
    bool atOnce;
  };
  const std::string b = idOf(*b_);
  const std::string stranger = "FFFFFFFF-0000-4000-8000-000000000001";
  const std::vector<Case> cases = {
      {"B shows up", {}, {service(b, "10.0.0.2")}, true},
      {"B shows up, its address not resolved yet", {}, {service(b, std::nullopt)}, true},
      {"B's address resolved", {service(b, std::nullopt)}, {service(b, "10.0.0.2")}, true},
      {"B as before, beside a stranger",
       {service(b, "10.0.0.2")},
       {service(b, "10.0.0.2"), service(stranger, "10.0.0.7")},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startAOnly();
    laneA_->setFallbackEndpoint(trusted(*b_->identity, "Studio"), "10.0.0.2", 42472);
    if (!c.before.empty()) a_->discovery.deliver(kFileType, c.before);
    advance(0.3);
    ASSERT_EQ(a_->events.closed.size(), 1u) << "refused: B does not listen yet";
    const auto dialled = a_->network.outgoing().size();
    laneB_->start();
    pump();
    a_->discovery.deliver(kFileType, c.after);
    advance(0.1);
    EXPECT_EQ(a_->network.outgoing().size(), dialled + (c.atOnce ? 1 : 0));
    EXPECT_EQ(a_->events.ready.size(), c.atOnce ? 1u : 0u);
    // Otherwise the back-off ends all the same.
    advance(1.0);
    EXPECT_EQ(a_->events.ready.size(), 1u);
    EXPECT_EQ(a_->events.closed.size(), 1u);
    stopPair();
  }
}

// --- recovery on a waiting channel ---

TEST_F(PeerTransportDiscoveryTest, AWaitingChannelIsClosedAndRedialledAtOnceOnlyOnAnAutomaticLane) {
  for (bool automatic : {true, false}) {
    a_->events = {};
    auto options = fileLane();
    options.reconnectAutomatically = automatic;
    laneA_ = a_->makeLane(options);
    laneB_ = b_->makeLane(fileLane());
    laneA_->updateTrust({trusted(*b_->identity, "Studio")});
    laneB_->updateTrust({trusted(*a_->identity)});
    laneA_->start();
    laneB_->start();
    pump();
    a_->discovery.deliver(kFileType, {service(idOf(*b_), "10.0.0.2")});
    pump();
    if (!automatic) laneA_->connect(trusted(*b_->identity, "Studio"), *net::Endpoint::parse("10.0.0.2", 42472));
    advance(0.1);
    ASSERT_EQ(a_->events.ready.size(), 1u) << automatic;
    const auto dialled = a_->network.outgoing().size();

    a_->network.outgoing().back()->injectState(ConnectionState::waiting(NetworkError::posix(ENETUNREACH)));
    advance(0.06);
    if (automatic) {
      EXPECT_EQ(a_->events.closed.size(), 1u);
      EXPECT_EQ(a_->network.outgoing().size(), dialled + 1);
      advance(0.1);
      EXPECT_EQ(a_->events.ready.size(), 2u);
    } else {
      EXPECT_TRUE(a_->events.closed.empty());
      EXPECT_EQ(a_->network.outgoing().size(), dialled);
    }
    laneA_->stop();
    laneB_->stop();
    pump();
    laneA_.reset();
    laneB_.reset();
  }
}

}  // namespace
}  // namespace quandrel::testing
