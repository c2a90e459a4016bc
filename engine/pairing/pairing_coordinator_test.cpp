#include "engine/pairing/pairing_coordinator.h"

#include <gtest/gtest.h>

#include "engine/pairing/local_network_address.h"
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
using testing::Harness;
using testing::ScriptedPeer;
using testing::statusEvent;
using testing::waitFor;
using S = PairingStatus;
constexpr std::string_view kType = PairingCoordinator::kServiceType;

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

// A coordinator advertising through a fake discovery, on virtual time.
class PairingService : public ::testing::Test {
protected:
  PairingService()
      : harness(main, scheduler,
                {.loopback = false, .name = "Alpha", .discovery = platform::serviceDiscoveryFactory(platform)}) {}

  std::optional<TxtRecord> advertised() const {
    auto list = discovery.publications();
    if (list.empty() || !list.back().active) return std::nullopt;
    return list.back().txt;
  }
  std::string pairingEntry() const {
    auto record = advertised();
    return record ? record->at("pairing") : "none";
  }

  DrainableMainQueue main;
  ManualScheduler scheduler;
  FakePlatform platform;
  FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  Harness harness;
  PairingCoordinator& coordinator() { return *harness.coordinator; }
};

TEST_F(PairingService, StartAdvertisesTheDeviceAndBrowses) {
  const std::uint16_t port = harness.startListening();
  harness.flush();
  auto publications = discovery.publications();
  ASSERT_EQ(publications.size(), 1u);
  EXPECT_EQ(publications[0].serviceType, "_quandrel-pair._tcp");
  EXPECT_EQ(publications[0].instanceName, harness.id().toString());
  EXPECT_EQ(publications[0].port, port);
  EXPECT_EQ(publications[0].txt, txt("Alpha", "0", "6.1"));
  EXPECT_EQ(discovery.activeBrowseCount(kType), 1u);

  // A second start does nothing; stop then start makes a new listener and browse.
  coordinator().start();
  harness.flush();
  EXPECT_EQ(discovery.browseCount(), 1u);
  coordinator().stop();
  harness.flush();
  EXPECT_EQ(discovery.activeBrowseCount(), 0u);
  EXPECT_FALSE(discovery.publications().back().active);
  EXPECT_EQ(harness.events.back(), "access:none") << "the cancelled browse knows nothing about access";
  harness.port = 0;
  harness.startListening();
  harness.flush();
  EXPECT_EQ(discovery.browseCount(), 2u);
  EXPECT_EQ(discovery.publications().size(), 2u);
  EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "listening"), 2);
}

TEST_F(PairingService, ThePairingEntryFollowsTheWindow) {
  harness.startListening();
  EXPECT_EQ(pairingEntry(), "0");
  harness.beginWindow();
  EXPECT_EQ(pairingEntry(), "1");
  coordinator().end();
  harness.flush();
  EXPECT_EQ(pairingEntry(), "0");
  EXPECT_EQ(harness.events.back(), "pin:none");

  // Expiry: busy off, no PIN, then the status, in this order.
  harness.beginWindow();
  EXPECT_EQ(pairingEntry(), "1");
  harness.events.clear();
  scheduler.advance(PairingCoordinator::kWindowLifetime);
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:none", statusEvent(S::expired)}));
  EXPECT_EQ(pairingEntry(), "0");
}

TEST_F(PairingService, AReplacedWindowDoesNotExpireWithTheOldDeadline) {
  harness.startListening();
  const std::string first = harness.beginWindow();
  scheduler.advance(200);
  const std::string second = harness.beginWindow();
  EXPECT_TRUE(PINKeyExchange::validPIN(first) && PINKeyExchange::validPIN(second));
  scheduler.advance(150);
  harness.flush();
  EXPECT_FALSE(harness.has(statusEvent(S::expired)));
  scheduler.advance(150);
  harness.flush();
  EXPECT_TRUE(harness.has(statusEvent(S::expired)));
}

TEST_F(PairingService, AnExpiryCancelsTheAttemptInProgress) {
  const std::uint16_t port = harness.startListening();
  harness.beginWindow();
  scheduler.advance(PairingCoordinator::kWindowLifetime - 5);
  ScriptedPeer peer;
  peer.connect(port);
  peer.send(peer.hello());
  ASSERT_TRUE(peer.read());
  harness.flush();
  harness.events.clear();
  scheduler.advance(5);
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:none", statusEvent(S::expired)}));
  EXPECT_TRUE(peer.closedByPeer());
}

TEST_F(PairingService, TheAdvertisedNameIsCutToCharactersAndToTheTxtEntryLimit) {
  harness.startListening();
  // 200 ASCII characters: 128 are kept, which fit.
  coordinator().setName(std::string(200, 'a'));
  harness.flush();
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
    harness.flush();
    const std::string value = advertised()->at("name");
    EXPECT_LE(std::string("name=").size() + value.size(), 255u);
    EXPECT_EQ(value.size() % c.cluster.size(), 0u) << "cut only between characters";
    EXPECT_EQ(graphemeCount(value), std::min<std::size_t>(128, 250 / c.cluster.size()));
  }
}

TEST_F(PairingService, ALongNameTravelsWholeInTheHello) {
  const std::uint16_t port = harness.startListening();
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xF0\x9F\x98\x80";
  coordinator().setName(name);
  harness.beginWindow();
  ScriptedPeer peer;
  peer.connect(port);
  peer.send(peer.hello());
  auto hello = peer.read();
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello->name, graphemePrefix(name, 128));
  EXPECT_LT(advertised()->at("name").size(), hello->name->size());
}

TEST_F(PairingService, TheNearbyListIsBuiltFromEveryResultSet) {
  harness.startListening();
  const Uuid a = Uuid::random(), b = Uuid::random();
  discovery.deliver(kType, {result(a, txt("Beta", "1")), result(b, txt("Alpha", "0"))});
  harness.flush();
  EXPECT_EQ(harness.eventsSince("access:true"), (std::vector<std::string>{"access:true", "nearby:2"}));
  ASSERT_EQ(harness.nearby.size(), 2u);
  EXPECT_EQ(harness.nearby[0],
            (PairingCoordinator::NearbyMac{b, "Alpha", "14.5", *net::Endpoint::parse("192.168.1.7", 42471), false}));
  EXPECT_EQ(harness.nearby[1].id, a);
  EXPECT_TRUE(harness.nearby[1].pairingAvailable);

  // An empty set: an empty list and no access evidence.
  harness.events.clear();
  discovery.deliver(kType, {});
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"nearby:0"}));
}

TEST(PairingNearbyList, DropsWhatCannotBeAPairableDeviceAndReadsTheTxtRecord) {
  const Uuid own = Uuid::random(), a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random(),
             e = Uuid::random();
  DiscoveredService notUUID = result(a, txt("X", "1"));
  notUUID.instanceName = "Living room";
  DiscoveredService unresolved = result(a, txt("X", "1"));
  unresolved.host.reset();
  DiscoveredService noPort = result(a, txt("X", "1"));
  noPort.port = 0;
  DiscoveredService hostName = result(a, txt("X", "1"), "mac.local");
  DiscoveredService lowerCase = result(c, txt("Lower", "1"));
  for (char& ch : lowerCase.instanceName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  const auto list = PairingCoordinator::nearbyList(
      {notUUID, unresolved, noPort, hostName, result(own, txt("Me", "1")), result(a, txt("A", "1")),
       result(a, txt("A again", "1"), "10.0.0.7"), result(b, std::nullopt), lowerCase,
       result(d, TxtRecord{{"pairing", "1"}, {"os", "14.5"}}),
       result(e, txt(std::string(130, 'e'), "true", "10.15.7-build-12345"))},
      own);
  ASSERT_EQ(list.size(), 5u);
  auto find = [&](const Uuid& id) {
    return *std::find_if(list.begin(), list.end(), [&](auto& m) { return m.id == id; });
  };
  EXPECT_EQ(find(a).name, "A") << "the first result of a device wins";
  EXPECT_EQ(find(a).endpoint.host(), "192.168.1.7");
  EXPECT_EQ(find(b).name, "Nearby Mac");
  EXPECT_FALSE(find(b).pairingAvailable);
  EXPECT_TRUE(find(c).pairingAvailable);
  EXPECT_EQ(find(d).name, "Nearby Mac") << "no name: defaults whatever the other entries say";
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
  std::vector<DiscoveredService> results{result(Uuid::random(), txt("Mac 10", "0")),
                                         result(Uuid::random(), txt("mac 2", "0")),
                                         result(first, txt("Zed", "0")),
                                         result(Uuid::random(), txt("Mac 1", "0")),
                                         result(second, txt("Zed", "0")),
                                         result(Uuid::random(), txt("\xC3\x89mile", "0")),
                                         result(Uuid::random(), txt("Emma", "0"))};
  std::vector<std::string> names;
  std::vector<Uuid> zeds;
  for (const auto& mac : PairingCoordinator::nearbyList(results, own)) {
    names.push_back(mac.name);
    if (mac.name == "Zed") zeds.push_back(mac.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"\xC3\x89mile", "Emma", "Mac 1", "mac 2", "Mac 10", "Zed", "Zed"}));
  EXPECT_EQ(zeds, (std::vector<Uuid>{first, second}));

  EXPECT_TRUE(PairingCoordinator::namesInOrder("mac", "Mac")) << "case only breaks ties";
  EXPECT_FALSE(PairingCoordinator::namesInOrder("Mac", "mac"));
  EXPECT_TRUE(PairingCoordinator::namesInOrder("Mac", "mad"));
  EXPECT_FALSE(PairingCoordinator::namesInOrder("Zed", "Zed"));
}

TEST_F(PairingService, BrowseStatesReportAccessEvidenceAndDiscoveryTrouble) {
  harness.startListening();
  struct Case {
    BrowseState state;
    bool denied;
    std::vector<std::string> events;
  };
  const std::string unavailable = statusEvent(S::discoveryUnavailable);
  for (const Case& c : {Case{BrowseState::ready, false, {}}, Case{BrowseState::ready, true, {}},
                        Case{BrowseState::waiting, true, {"access:false", unavailable}},
                        Case{BrowseState::waiting, false, {"access:none", unavailable}},
                        Case{BrowseState::failed, true, {"access:false", unavailable}},
                        Case{BrowseState::failed, false, {"access:none", unavailable}},
                        Case{BrowseState::cancelled, true, {"access:none"}}}) {
    SCOPED_TRACE(static_cast<int>(c.state) * 2 + c.denied);
    harness.events.clear();
    discovery.deliverState(kType, c.state, c.denied);
    harness.flush();
    EXPECT_EQ(harness.events, c.events);
  }
  EXPECT_EQ(discovery.activeBrowseCount(kType), 1u) << "the browse is neither restarted nor replaced";
}

TEST(PairingLoopback, ListensOnLoopbackOnlyAdvertisesNothingAndReportsAccess) {
  DrainableMainQueue main;
  ManualScheduler scheduler;
  FakePlatform platform;
  FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  Harness harness(main, scheduler, {.loopback = true, .discovery = platform::serviceDiscoveryFactory(platform)});
  const std::uint16_t port = harness.startListening();
  harness.beginWindow();
  harness.flush();
  EXPECT_TRUE(discovery.publications().empty());
  EXPECT_EQ(discovery.browseCount(), 0u);
  EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "access:true"), 1);

  // Reachable on 127.0.0.1 (that it is not on this machine's other
  // addresses is a test of the pairing integration tests, which may read them).
  ScriptedPeer peer;
  peer.connect(port);
  peer.send(peer.hello());
  EXPECT_TRUE(peer.read());
}

TEST_F(PairingService, RateLimitAfterFiveAttemptsOnOnePIN) {
  const std::uint16_t port = harness.startListening();
  harness.beginWindow();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ScriptedPeer peer;
    peer.connect(port);
    peer.close();
    ASSERT_TRUE(waitFor(main, [&] {
      return std::count(harness.events.begin(), harness.events.end(), statusEvent(S::interrupted)) == attempt;
    }));
  }
  EXPECT_EQ(coordinator().windowAttempts(), 5);

  // A sixth connection is dropped without a session.
  harness.events.clear();
  ScriptedPeer sixth;
  sixth.connect(port);
  EXPECT_TRUE(sixth.closedByPeer());
  harness.flush();
  EXPECT_TRUE(harness.events.empty());
  EXPECT_EQ(coordinator().windowAttempts(), 5);

  // A new window within the cool-down is refused.
  scheduler.advance(59);
  harness.events.clear();
  coordinator().begin(std::nullopt);
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:none", statusEvent(S::rateLimited)}));
  EXPECT_EQ(pairingEntry(), "0");

  // At the end of the cool-down it opens again, with fresh attempts.
  scheduler.advance(1);
  harness.beginWindow();
  EXPECT_EQ(pairingEntry(), "1");
  EXPECT_EQ(coordinator().windowAttempts(), 0);
}

TEST_F(PairingService, AConnectionWithoutAnOpenWindowIsClosedWithoutCounting) {
  const std::uint16_t port = harness.startListening();
  harness.events.clear();
  ScriptedPeer peer;
  peer.connect(port);
  EXPECT_TRUE(peer.closedByPeer());
  harness.flush();
  EXPECT_TRUE(harness.events.empty());
  EXPECT_EQ(coordinator().windowAttempts(), 0);
}

TEST_F(PairingService, InvalidOutgoingAttemptsAreRefusedBeforeConnecting) {
  // While stopped.
  coordinator().pair(net::Endpoint::loopback(9), std::nullopt, "123456");
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{statusEvent(S::invalidPIN)}));

  harness.startListening();
  for (const char* pin : {"12345", "1234567", "12a456", "", " 12345", "12345\n",
                          "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96"}) {
    SCOPED_TRACE(pin);
    harness.events.clear();
    coordinator().pair(net::Endpoint::loopback(9), std::nullopt, pin);
    harness.flush();
    EXPECT_EQ(harness.events, (std::vector<std::string>{statusEvent(S::invalidPIN)}));
  }
}

TEST_F(PairingService, CancelRequestWithNothingActiveStillReports) {
  coordinator().cancelRequest();
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", statusEvent(S::cancelled)}));
}

TEST_F(PairingService, BeginWhileStoppedOpensTheWindowWithoutAdvertising) {
  harness.beginWindow();
  harness.flush();
  EXPECT_EQ(harness.events, (std::vector<std::string>{"busy:false", "pin:set", statusEvent(S::chooseMac)}));
  EXPECT_TRUE(discovery.publications().empty());
  harness.startListening();
  EXPECT_EQ(pairingEntry(), "1") << "the open window is advertised once a listener exists";
}

TEST_F(PairingService, APortInUseIsReportedAndLeavesTheServiceRunningWithoutListener) {
  const std::uint16_t port = harness.startListening();
  DrainableMainQueue otherMain;
  Harness other(otherMain, scheduler, {.loopback = false, .name = "Other", .port = port, .discovery = platform::serviceDiscoveryFactory(platform)});
  other.coordinator->start();
  other.flush();
  EXPECT_EQ(other.events, (std::vector<std::string>{statusEvent(S::portUnavailable)}));
  other.coordinator->start();  // still running: does nothing
  other.flush();
  EXPECT_EQ(other.events.size(), 1u);
  EXPECT_EQ(discovery.browseCount(), 1u) << "no browse for the service whose listener failed";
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

TEST(PairingLifetime, ReleasingTheCoordinatorDeliversNothingMore) {
  DrainableMainQueue main;
  ManualScheduler scheduler;
  auto harness = std::make_unique<Harness>(main, scheduler, Harness::Options{});
  harness->startListening();
  harness->events.clear();
  harness->coordinator->begin(std::nullopt);
  harness->coordinator->sync();
  harness->coordinator.reset();  // callbacks already posted are dropped
  main.drain();
  scheduler.advance(400);  // the expiry finds nothing
  main.drain();
  EXPECT_TRUE(harness->events.empty());
}

}  // namespace
}  // namespace quandrel
