#include "engine/pairing/pairing_coordinator.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "engine/pairing/pairing_test_support.h"
#include "platform/fake/fake_platform.h"
#include "runtime/unicode.h"

namespace quandrel {
namespace {

using platform::BrowseState;
using platform::DiscoveredService;
using platform::FakePlatform;
using platform::FakeServiceDiscovery;
using platform::TxtRecord;
using testing::FakePeer;
using testing::FakeWorld;
using testing::Harness;
using testing::statusEvent;
using S = PairingStatus;
constexpr std::string_view kType = PairingCoordinator::kServiceType;
constexpr IPv4Address kAddress{{10, 0, 0, 2}};
using testing::kPeerAddress;

TxtRecord txt(std::string name, std::string pairing, std::string os = "14.5") {
  return {{"name", std::move(name)}, {"version", "1"}, {"pairing", std::move(pairing)}, {"os", std::move(os)}};
}

DiscoveredService result(const Uuid& id, std::optional<TxtRecord> record, std::string host = "192.168.1.7") {
  DiscoveredService s;
  s.instanceName = id.toString();
  s.serviceType = std::string(kType);
  s.domain = "local.";
  s.host = std::move(host);
  s.port = 42471;
  s.txt = std::move(record);
  return s;
}

// A coordinator advertising through a fake discovery, on the fake network
// and virtual time.
class PairingService : public ::testing::Test {
protected:
  std::optional<TxtRecord> advertised() const {
    auto list = discovery.publications();
    if (list.empty() || !list.back().active) return std::nullopt;
    return list.back().txt;
  }
  std::string pairingEntry() const {
    auto record = advertised();
    return record ? record->at("pairing") : "none";
  }

  FakeWorld world;
  FakePlatform platform;
  FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  Harness harness{world, kAddress, {.name = "Alpha", .discovery = platform::serviceDiscoveryFactory(platform)}};
  PairingCoordinator& coordinator() { return *harness.coordinator; }
};

TEST_F(PairingService, StartAdvertisesTheDeviceAndBrowses) {
  harness.start();
  auto publications = discovery.publications();
  ASSERT_EQ(publications.size(), 1u);
  EXPECT_EQ(publications[0].serviceType, "_quandrel-pair._tcp");
  EXPECT_EQ(publications[0].instanceName, harness.id().toString());
  EXPECT_EQ(publications[0].port, PairingCoordinator::kDefaultPort);
  EXPECT_EQ(publications[0].txt, txt("Alpha", "0", "6.1"));
  EXPECT_EQ(discovery.activeBrowseCount(kType), 1u);

  // A second start does nothing; stop then start makes a new listener and browse.
  coordinator().start();
  world.settle();
  EXPECT_EQ(discovery.browseCount(), 1u);
  coordinator().stop();
  world.settle();
  EXPECT_EQ(discovery.activeBrowseCount(), 0u);
  EXPECT_FALSE(discovery.publications().back().active);
  EXPECT_EQ(harness.events.back(), "access:none") << "the cancelled browse knows nothing about access";
  harness.start();
  EXPECT_EQ(discovery.browseCount(), 2u);
  EXPECT_EQ(discovery.publications().size(), 2u);
  EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "listening"), 2);
}

TEST_F(PairingService, ThePairingEntryFollowsTheWindow) {
  harness.start();
  EXPECT_EQ(pairingEntry(), "0");
  harness.beginWindow();
  EXPECT_EQ(pairingEntry(), "1");
  coordinator().end();
  world.settle();
  EXPECT_EQ(pairingEntry(), "0");
  EXPECT_EQ(harness.events.back(), "pin:none");

  // Expiry: busy off, no PIN, then the status, in this order.
  harness.beginWindow();
  EXPECT_EQ(pairingEntry(), "1");
  harness.events.clear();
  world.advance(PairingCoordinator::kWindowLifetime);
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:none", statusEvent(S::expired)}));
  EXPECT_EQ(pairingEntry(), "0");
}

TEST_F(PairingService, AReplacedWindowDoesNotExpireWithTheOldDeadline) {
  harness.start();
  const std::string first = harness.beginWindow();
  world.advance(200);
  const std::string second = harness.beginWindow();
  EXPECT_TRUE(PINKeyExchange::validPIN(first) && PINKeyExchange::validPIN(second));
  world.advance(150);
  world.settle();
  EXPECT_FALSE(harness.has(statusEvent(S::expired)));
  world.advance(150);
  world.settle();
  EXPECT_TRUE(harness.has(statusEvent(S::expired)));
}

TEST_F(PairingService, AnExpiryCancelsTheAttemptInProgress) {
  harness.start();
  const std::string pin = harness.beginWindow();
  world.advance(PairingCoordinator::kWindowLifetime - 5);
  FakePeer peer(world, kPeerAddress);
  peer.connect(harness.endpoint());
  peer.send(peer.hello());
  ASSERT_TRUE(peer.read());
  peer.send(peer.exchangePacket(pin, harness.id()));
  ASSERT_TRUE(peer.read());
  harness.events.clear();
  world.advance(5);
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:none", statusEvent(S::expired)}));
  EXPECT_TRUE(peer.closedByPeer());
}

TEST_F(PairingService, TheAdvertisedNameIsCutToCharactersAndToTheTxtEntryLimit) {
  harness.start();
  // 200 ASCII characters: 128 are kept, which fit.
  coordinator().setName(std::string(200, 'a'));
  world.settle();
  EXPECT_EQ(advertised()->at("name"), std::string(128, 'a'));

  struct Case {
    const char* what;
    std::string cluster;
  };
  for (const Case& c : {Case{"4-byte emoji", "\xF0\x9F\x98\x80"},
                        Case{"family emoji of 25 bytes",
                             "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                             "\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6"},
                        Case{"e with a combining accent", "e\xCC\x81"}}) {
    SCOPED_TRACE(c.what);
    std::string name;
    for (int i = 0; i < 200; ++i) name += c.cluster;
    coordinator().setName(name);
    world.settle();
    const std::string value = advertised()->at("name");
    EXPECT_LE(std::string("name=").size() + value.size(), 255u);
    EXPECT_EQ(value.size() % c.cluster.size(), 0u) << "cut only between characters";
    EXPECT_EQ(graphemeCount(value), std::min<std::size_t>(128, 250 / c.cluster.size()));
  }
}

TEST_F(PairingService, ALongNameTravelsWholeInTheHello) {
  harness.start();
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xF0\x9F\x98\x80";
  coordinator().setName(name);
  harness.beginWindow();
  FakePeer peer(world, kPeerAddress);
  peer.connect(harness.endpoint());
  peer.send(peer.hello());
  auto hello = peer.read();
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello->name, graphemePrefix(name, 128));
  EXPECT_LT(advertised()->at("name").size(), hello->name->size());
}

TEST_F(PairingService, TheNearbyListIsBuiltFromEveryResultSet) {
  harness.start();
  const Uuid a = Uuid::random(), b = Uuid::random();
  discovery.deliver(kType, {result(a, txt("Beta", "1")), result(b, txt("Alpha", "0"))});
  world.settle();
  EXPECT_EQ(harness.eventsSince("access:true"), (std::vector<std::string>{"access:true", "nearby:2"}));
  ASSERT_EQ(harness.nearby.size(), 2u);
  EXPECT_EQ(harness.nearby[0], (PairingCoordinator::NearbyComputer{b,
                                                                   "Alpha",
                                                                   "14.5",
                                                                   {b.toString(), std::string(kType), "local."},
                                                                   *net::Endpoint::parse("192.168.1.7", 42471),
                                                                   false}));
  EXPECT_EQ(harness.nearby[1].id, a);
  EXPECT_TRUE(harness.nearby[1].pairingAvailable);

  // An empty set: an empty list and no access evidence.
  harness.events.clear();
  discovery.deliver(kType, {});
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"nearby:0"}));
}

TEST_F(PairingService, ANearbyDeviceWithoutAnAddressIsResolvedBeforePairing) {
  Harness responder{world, IPv4Address{{10, 0, 0, 9}}, {.name = "Bravo", .identity = 1}};
  responder.start();
  harness.start();
  const std::string pin = responder.beginWindow();
  const platform::ServiceInstance service{responder.id().toString(), std::string(kType), "local."};

  // A service that cannot be resolved to an IPv4 address is unreachable.
  struct Case {
    const char* name;
    std::expected<platform::ResolvedService, platform::PlatformError> outcome;
  };
  const std::vector<Case> failures = {
      {"resolution failed", std::unexpected(platform::PlatformError::failed("gone"))},
      {"host name", platform::ResolvedService{"bravo.local", responder.port, std::nullopt}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    harness.events.clear();
    coordinator().pair(service, responder.id(), pin);
    world.settle();
    ASSERT_EQ(discovery.pendingResolutions(), std::vector<platform::ServiceInstance>{service});
    discovery.completeResolution(service, failure.outcome);
    world.settle();
    EXPECT_EQ(harness.events, (std::vector<std::string>{statusEvent(PairingStatus::pairing), "busy:true", "busy:false",
                                                        statusEvent(PairingStatus::unreachable)}));
  }

  // Cancelling while the service resolves ends the attempt.
  coordinator().pair(service, responder.id(), pin);
  world.settle();
  coordinator().cancelRequest();
  world.settle();
  EXPECT_TRUE(discovery.pendingResolutions().empty());

  // Resolved to the responder's address: the pairing runs as with a typed one.
  coordinator().pair(service, responder.id(), pin);
  world.settle();
  discovery.completeResolution(service,
                               platform::ResolvedService{responder.endpoint().host(), responder.port, std::nullopt});
  world.settle();
  ASSERT_EQ(harness.cards.size(), 1u);
  EXPECT_EQ(harness.cards[0].id(), responder.id());
}

TEST(PairingNearbyList, ListsEachDeviceOnceByItsBestResultAndReadsTheTxtRecord) {
  const Uuid own = Uuid::random(), a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random(),
             e = Uuid::random();
  DiscoveredService notUUID = result(a, txt("X", "1"));
  notUUID.instanceName = "Living room";
  DiscoveredService unresolved = result(a, txt("X", "1"));
  unresolved.host.reset();
  DiscoveredService noPort = result(a, txt("X", "1"));
  noPort.port = 0;
  DiscoveredService hostName = result(a, txt("X", "1"), "desk.local");
  DiscoveredService lowerCase = result(c, txt("Lower", "1"));
  for (char& ch : lowerCase.instanceName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  const Uuid f = Uuid::random();
  DiscoveredService onlyUnresolved = result(f, txt("F", "1"));
  onlyUnresolved.host.reset();
  const auto list = PairingCoordinator::nearbyList(
      {notUUID, unresolved, noPort, hostName, result(own, txt("Me", "1")), result(a, txt("A", "1")),
       result(a, txt("A again", "1"), "10.0.0.7"), result(b, std::nullopt), lowerCase,
       result(d, TxtRecord{{"pairing", "1"}, {"os", "14.5"}}),
       result(e, txt(std::string(130, 'e'), "true", "10.15.7-build-12345")), onlyUnresolved},
      own);
  ASSERT_EQ(list.size(), 6u);
  auto find = [&](const Uuid& id) {
    return *std::find_if(list.begin(), list.end(), [&](auto& m) { return m.id == id; });
  };
  EXPECT_EQ(find(a).name, "A") << "the first result of a device with an address wins";
  ASSERT_TRUE(find(a).endpoint);
  EXPECT_EQ(find(a).endpoint->host(), "192.168.1.7");
  EXPECT_EQ(find(f).name, "F") << "a device seen only without an address is listed";
  EXPECT_FALSE(find(f).endpoint);
  EXPECT_EQ(find(f).service.name, f.toString());
  EXPECT_EQ(find(b).name, "Nearby computer");
  EXPECT_FALSE(find(b).pairingAvailable);
  EXPECT_TRUE(find(c).pairingAvailable);
  EXPECT_EQ(find(d).name, "Nearby computer") << "no name: defaults whatever the other entries say";
  EXPECT_FALSE(find(d).pairingAvailable);
  EXPECT_EQ(find(d).systemVersion, "");
  EXPECT_EQ(find(e).name, std::string(128, 'e'));
  EXPECT_EQ(find(e).systemVersion, "10.15.7-build-12");
  EXPECT_FALSE(find(e).pairingAvailable);

  for (const char* pairing : {"1", "11", "true", "", "01"}) {
    SCOPED_TRACE(pairing);
    auto one = PairingCoordinator::nearbyList({result(a, txt("A", pairing))}, own);
    EXPECT_EQ(one.at(0).pairingAvailable, std::string_view(pairing) == "1");
  }
}

TEST(PairingNearbyList, SortsByNameInStandardOrderAndKeepsEqualNamesInTheirOrder) {
  const Uuid own = Uuid::random(), first = Uuid::random(), second = Uuid::random();
  std::vector<DiscoveredService> results{result(Uuid::random(), txt("Lab 10", "0")),
                                         result(Uuid::random(), txt("lab 2", "0")),
                                         result(first, txt("Zed", "0")),
                                         result(Uuid::random(), txt("Lab 1", "0")),
                                         result(second, txt("Zed", "0")),
                                         result(Uuid::random(), txt("\xC3\x89mile", "0")),
                                         result(Uuid::random(), txt("Emma", "0"))};
  std::vector<std::string> names;
  std::vector<Uuid> zeds;
  for (const auto& computer : PairingCoordinator::nearbyList(results, own)) {
    names.push_back(computer.name);
    if (computer.name == "Zed") zeds.push_back(computer.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\xC3\x89mile", "Emma", "Lab 1", "lab 2", "Lab 10", "Zed", "Zed"}));
  EXPECT_EQ(zeds, (std::vector<Uuid>{first, second}));

  EXPECT_TRUE(PairingCoordinator::namesInOrder("lab", "Lab")) << "case only breaks ties";
  EXPECT_FALSE(PairingCoordinator::namesInOrder("Lab", "lab"));
  EXPECT_TRUE(PairingCoordinator::namesInOrder("Lab", "lac"));
  EXPECT_FALSE(PairingCoordinator::namesInOrder("Zed", "Zed"));
}

TEST_F(PairingService, BrowseStatesReportAccessEvidenceAndDiscoveryTrouble) {
  harness.start();
  struct Case {
    BrowseState state;
    bool denied;
    std::vector<std::string> events;
  };
  const std::string unavailable = statusEvent(S::discoveryUnavailable);
  // Discovery that stops says nothing about local network access: only a
  // refusal by the system does. Discovery coming back restores the status.
  for (const Case& c :
       {Case{BrowseState::ready, false, {}}, Case{BrowseState::ready, true, {}},
        Case{BrowseState::waiting, true, {"access:false", unavailable}},
        Case{BrowseState::waiting, false, {unavailable}},
        Case{BrowseState::failed, true, {"access:false", unavailable}}, Case{BrowseState::failed, false, {unavailable}},
        Case{BrowseState::cancelled, true, {}}, Case{BrowseState::ready, false, {statusEvent(S::openBoth)}},
        Case{BrowseState::ready, false, {}}}) {
    SCOPED_TRACE(static_cast<int>(c.state) * 2 + c.denied);
    harness.events.clear();
    discovery.deliverState(kType, c.state, c.denied);
    world.settle();
    EXPECT_EQ(harness.events, c.events);
  }
  EXPECT_EQ(discovery.activeBrowseCount(kType), 1u) << "the browse is neither restarted nor replaced";
}

TEST(PairingLoopback, ListensOnLoopbackOnlyAdvertisesNothingAndReportsAccess) {
  DrainableMainQueue main;
  FakePlatform platform;
  FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  Harness harness(main, {.loopback = true, .port = 0, .discovery = platform::serviceDiscoveryFactory(platform)});
  const std::uint16_t port = harness.start();
  ASSERT_NE(port, 0);
  ASSERT_FALSE(harness.beginWindow().empty());
  EXPECT_TRUE(discovery.publications().empty());
  EXPECT_EQ(discovery.browseCount(), 0u);
  EXPECT_EQ(harness.count("access:true"), 1);

  // Reachable on 127.0.0.1, and answering a hello with its own (that it is
  // not reachable on this machine's other addresses is an integration test,
  // which may read them).
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  asio::write(socket, asio::buffer(testing::ScriptedPeer().hello().frame()));
  std::array<std::uint8_t, 4> header{};
  asio::read(socket, asio::buffer(header));
  Bytes payload((std::size_t(header[2]) << 8) | header[3]);
  asio::read(socket, asio::buffer(payload));
  EXPECT_EQ(PairingPacket::decode(payload).id, harness.id());
}

TEST_F(PairingService, InvalidOutgoingAttemptsAreRefusedBeforeConnecting) {
  // While stopped.
  coordinator().pair(net::Endpoint::loopback(9), std::nullopt, "123456");
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{statusEvent(S::invalidPIN)}));

  harness.start();
  for (const char* pin : {"12345", "1234567", "12a456", "", " 12345", "12345\n",
                          "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96"}) {
    SCOPED_TRACE(pin);
    harness.events.clear();
    coordinator().pair(net::Endpoint::loopback(9), std::nullopt, pin);
    world.settle();
    EXPECT_EQ(harness.events, (std::vector<std::string>{statusEvent(S::invalidPIN)}));
  }
}

TEST_F(PairingService, CancelRequestWithNothingActiveStillReports) {
  coordinator().cancelRequest();
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", statusEvent(S::cancelled)}));
}

TEST_F(PairingService, BeginWhileStoppedOpensTheWindowWithoutAdvertising) {
  harness.beginWindow();
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:set", statusEvent(S::chooseComputer)}));
  EXPECT_TRUE(discovery.publications().empty());
  harness.start();
  EXPECT_EQ(pairingEntry(), "1") << "the open window is advertised once a listener exists";
}

TEST_F(PairingService, APortInUseIsReportedAndLeavesTheServiceRunningWithoutListener) {
  harness.start();
  Harness other(world, kAddress,
                {.name = "Other", .discovery = platform::serviceDiscoveryFactory(platform), .identity = 1});
  other.start();
  EXPECT_EQ(other.events, (std::vector<std::string>{statusEvent(S::portUnavailable)}));
  other.start();  // still running: does nothing
  EXPECT_EQ(other.events.size(), 1u);
  EXPECT_EQ(discovery.browseCount(), 1u) << "no browse for the service whose listener failed";
  EXPECT_EQ(discovery.publications().size(), 1u);
}

TEST_F(PairingService, AListenerThatFailsLaterIsReportedUnlessItHasBeenReplaced) {
  harness.start();
  auto first = harness.fake->listeners().back();
  harness.events.clear();
  first->injectState(ConnectionState::failed(NetworkError::posix(ENETDOWN)));
  world.settle();
  EXPECT_EQ(harness.events, (std::vector<std::string>{statusEvent(S::listenerUnavailable)}));
  EXPECT_EQ(discovery.activeBrowseCount(kType), 1u) << "nothing else changes";
  EXPECT_TRUE(discovery.publications().back().active);

  // Stopped and started: a report of the old listener is old news.
  coordinator().stop();
  harness.start();
  ASSERT_NE(harness.fake->listeners().back(), first);
  harness.events.clear();
  first->injectState(ConnectionState::failed(NetworkError::posix(ENETDOWN)));
  first->injectState({ConnectionState::Phase::ready, std::nullopt});
  world.settle();
  EXPECT_TRUE(harness.events.empty()) << ::testing::PrintToString(harness.events);
}

TEST(PairingSystemVersion, MajorAndMinorOfTheKernelRelease) {
  EXPECT_EQ(PairingCoordinator::majorMinor("6.1.0-18-amd64"), "6.1");
  EXPECT_EQ(PairingCoordinator::majorMinor("5.10.0"), "5.10");
  EXPECT_EQ(PairingCoordinator::majorMinor("6.12"), "6.12");
  EXPECT_EQ(PairingCoordinator::majorMinor("6"), "");
  EXPECT_EQ(PairingCoordinator::majorMinor("6."), "");
  EXPECT_EQ(PairingCoordinator::majorMinor("v6.1"), "");
  EXPECT_EQ(PairingCoordinator::majorMinor(""), "");
  platform::FakeHostInfo host("Desk", "5.10.0-28-amd64");
  EXPECT_EQ(PairingCoordinator::systemVersionText(host), "5.10");
}

TEST(PairingLifetime, ReleasingTheCoordinatorDeliversNothingMoreAndClosesItsConnections) {
  FakeWorld world;
  FakePlatform platform;
  FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  auto harness = std::make_unique<Harness>(world, kAddress,
                                           Harness::Options{.discovery = platform::serviceDiscoveryFactory(platform)});
  harness->start();
  harness->beginWindow();
  FakePeer peer(world, kPeerAddress);
  peer.connect(harness->endpoint());
  peer.send(peer.hello());
  world.queue.drain();
  harness->events.clear();
  harness->coordinator->begin(std::nullopt);
  world.queue.drain();
  harness->coordinator.reset();  // callbacks already posted are dropped
  world.advance(400);            // the expiry finds nothing
  EXPECT_TRUE(harness->events.empty());
  EXPECT_TRUE(peer.closedByPeer());
  // Its advertisement and browse went with it.
  ASSERT_EQ(discovery.publications().size(), 1u);
  EXPECT_FALSE(discovery.publications()[0].active);
  EXPECT_EQ(discovery.activeBrowseCount(), 0u);
}

}  // namespace
}  // namespace quandrel
