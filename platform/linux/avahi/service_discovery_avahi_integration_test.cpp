#include "platform/linux/avahi/service_discovery_avahi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/testing/avahi_network.h"
#include "platform/linux/testing/delivery_log.h"

// These tests run real Avahi daemons, each in a network and mount namespace
// of its own joined by a veth link (see testing/avahi_network.h): the client
// talks to the "local" daemon over a private D-Bus daemon; the "peer" is
// another machine on the link.

namespace quandrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::AvahiNetwork;
using testing::AvahiNetworkTest;
using testing::randomUuidText;

constexpr auto kPatience = testing::kAvahiPatience;
constexpr const char* kType = "_quandreltest._tcp";
constexpr const char* kLocalAddress = AvahiNetwork::kLocalAddress;
constexpr const char* kPeerAddress = AvahiNetwork::kPeerAddress;

// Collects the sets a browse delivers on the backend's thread.
class Sets : public testing::DeliveryLog<std::vector<DiscoveredService>> {
public:
  Sets() : DeliveryLog(kPatience) {}

  ServiceDiscovery::BrowseCallback callback() {
    return [this](const std::vector<DiscoveredService>& results) {
      for (const auto& service : results) {
        if (service.host && service.host->find(':') != std::string::npos) onlyIPv4_ = false;
      }
      add(results);
    };
  }

  // Whether every address delivered so far was IPv4 text.
  bool onlyIPv4() const { return onlyIPv4_; }

private:
  std::atomic<bool> onlyIPv4_{true};
};

// Collects the states a browse reports on the backend's thread.
class States : public testing::DeliveryLog<BrowseState> {
public:
  States() : DeliveryLog(kPatience) {}

  ServiceDiscovery::BrowseStateCallback callback() {
    return [this](BrowseState state, bool accessDenied) {
      if (accessDenied) accessDenied_ = true;
      add(state);
    };
  }

  std::optional<BrowseState> waitFor(BrowseState wanted) {
    return DeliveryLog::waitFor([=](BrowseState state) { return state == wanted; });
  }
  bool accessDenied() const { return accessDenied_; }

private:
  std::atomic<bool> accessDenied_{false};
};

// Collects the outcomes resolutions report on the backend's thread.
class Outcomes : public testing::DeliveryLog<std::expected<ResolvedService, PlatformError>> {
public:
  Outcomes() : DeliveryLog(kPatience) {}

  ServiceDiscovery::ResolveCallback callback() {
    return [this](const std::expected<ResolvedService, PlatformError>& outcome) { add(outcome); };
  }
  std::optional<std::expected<ResolvedService, PlatformError>> next() {
    return waitFor([](const auto&) { return true; });
  }
};

const DiscoveredService* find(const std::vector<DiscoveredService>& set, const std::string& name) {
  for (const auto& service : set)
    if (service.instanceName == name) return &service;
  return nullptr;
}

auto resolvedTo(std::string name, std::string host, std::uint16_t port) {
  return [=](const std::vector<DiscoveredService>& set) {
    const auto* service = find(set, name);
    return service != nullptr && service->host == host && service->port == port;
  };
}

auto withTxt(std::string name, std::optional<TxtRecord> txt) {
  return [=](const std::vector<DiscoveredService>& set) {
    const auto* service = find(set, name);
    return service != nullptr && service->host && service->txt == txt;
  };
}

auto without(std::string name) {
  return [=](const std::vector<DiscoveredService>& set) { return find(set, name) == nullptr; };
}

class ServiceDiscoveryAvahiTest : public AvahiNetworkTest {
protected:
  // Daemons go before the bus, whatever the test left running.
  void TearDown() override { network_->stopDaemons(); }

  static AvahiNetwork& network() { return *network_; }

  void startLocalDaemon() { network_->startLocalDaemon(); }
  // A peer advertising `instance` of kType on `port`, without D-Bus.
  void startPeerDaemon(const std::string& instance, std::uint16_t port, const std::vector<std::string>& txt = {}) {
    network_->startPeerDaemon(AvahiNetwork::StaticService{instance, kType, port, txt}, false);
  }
  void awaitPeerService() { network_->awaitPeer("successfully established"); }

  std::unique_ptr<ServiceDiscovery> connect(const ServiceDiscoveryAvahi::Options& options = {}) {
    return network_->connectLocal(options);
  }

private:
};

TEST_F(ServiceDiscoveryAvahiTest, PublishedInstanceIsBrowsedResolvedToIPv4AndWithdrawnOnStop) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  auto published = discovery->publish(kType, name, 42470);

  auto seen = sets.waitFor(resolvedTo(name, kLocalAddress, 42470));
  ASSERT_TRUE(seen) << "never resolved";
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ(seen->front().serviceType, kType);
  EXPECT_EQ(seen->front().domain, "local");

  // A second instance joins the same set, which stays sorted by name.
  const std::string other = "00000000-0000-4000-8000-000000000000";
  auto second = discovery->publish(kType, other, 42471);
  auto both = sets.waitFor([&](const auto& set) {
    return set.size() == 2 && resolvedTo(other, kLocalAddress, 42471)(set) && find(set, name) != nullptr;
  });
  ASSERT_TRUE(both);
  EXPECT_EQ(both->front().instanceName, other);

  published.reset();
  auto gone = sets.waitFor(without(name));
  ASSERT_TRUE(gone);
  EXPECT_NE(find(*gone, other), nullptr);

  // Once the handle is gone nothing more arrives, even as the set changes.
  browse.reset();
  const std::size_t delivered = sets.count();
  second.reset();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(sets.count(), delivered);

  EXPECT_TRUE(sets.onlyIPv4());
  discovery.reset();  // joins the thread
}

TEST_F(ServiceDiscoveryAvahiTest, PeerOnAnotherMachineIsFoundOverTheLink) {
  const std::string peerName = randomUuidText();
  startPeerDaemon(peerName, 42474);
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ASSERT_NO_FATAL_FAILURE(awaitPeerService());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  EXPECT_TRUE(sets.waitFor(resolvedTo(peerName, kPeerAddress, 42474)))
      << network().logs();

  // Other service types are not reported.
  Sets otherType;
  auto otherBrowse = discovery->browse("_quandrelother._tcp", otherType.callback());

  // The peer leaving the network empties the set.
  network().peerDaemon().stop();
  EXPECT_TRUE(sets.waitFor(without(peerName)));
  EXPECT_EQ(otherType.count(), 0u);
  EXPECT_TRUE(sets.onlyIPv4());
}

TEST_F(ServiceDiscoveryAvahiTest, PeerTxtStringsAreReadInWireOrderWithTheFirstOfAKeyWinning) {
  const std::string peerName = randomUuidText();
  // In this order on the wire; the two "dup" keys differ in case, which
  // DNS-SD ignores.
  startPeerDaemon(peerName, 42474, {"Dup=first", "dup=second", "flag", "empty=", "eq=a=b"});
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ASSERT_NO_FATAL_FAILURE(awaitPeerService());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  auto seen = sets.waitFor(resolvedTo(peerName, kPeerAddress, 42474));
  ASSERT_TRUE(seen) << network().logs();
  EXPECT_EQ(find(*seen, peerName)->txt, (TxtRecord{{"dup", "first"}, {"flag", ""}, {"empty", ""}, {"eq", "a=b"}}));
}

TEST_F(ServiceDiscoveryAvahiTest, TxtRecordIsBrowsedAsPublishedAndFollowsUpdates) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();
  const std::string plain = randomUuidText();
  const TxtRecord txt = {{"version", "1"}, {"name", "\u00dcn\u00efcode name"}, {"pairing", "0"}};

  Sets sets;
  States states;
  auto browse = discovery->browse(kType, sets.callback(), states.callback());
  auto published = discovery->publish(kType, name, 42471, txt);
  auto withoutTxt = discovery->publish(kType, plain, 42470);
  auto emptyTxt = discovery->publish(kType, randomUuidText(), 42472, TxtRecord{});

  auto seen = sets.waitFor([&](const auto& set) { return set.size() == 3 && withTxt(name, txt)(set); });
  ASSERT_TRUE(seen);
  for (const auto& service : *seen) {
    if (service.instanceName != name) {
      EXPECT_EQ(service.txt, std::nullopt) << service.instanceName;
    }
  }
  EXPECT_EQ(find(*seen, name)->port, 42471);

  auto opened = txt;
  opened["pairing"] = "1";
  published->updateTxt(opened);
  ASSERT_TRUE(sets.waitFor(withTxt(name, opened)));
  published->updateTxt(txt);
  ASSERT_TRUE(sets.waitFor(withTxt(name, txt)));
  // A record that cannot go on the wire unchanged is refused; the one before
  // stays advertised, and later updates still work.
  published->updateTxt(TxtRecord{{"name", std::string(251, 'x')}});  // "name=" + 251 bytes: 256
  published->updateTxt(TxtRecord{{"pairing", "1"}});
  auto last = sets.waitFor(withTxt(name, TxtRecord{{"pairing", "1"}}));
  ASSERT_TRUE(last);
  withoutTxt->updateTxt(TxtRecord{{"version", "1"}});
  ASSERT_TRUE(sets.waitFor(withTxt(plain, TxtRecord{{"version", "1"}})));
  withoutTxt->updateTxt(std::nullopt);
  ASSERT_TRUE(sets.waitFor(withTxt(plain, std::nullopt)));

  // Ready was reported once, however many results followed.
  browse.reset();
  EXPECT_EQ(states.count(), 1u);
  EXPECT_EQ(states.latest(), BrowseState::ready);
  EXPECT_FALSE(states.accessDenied());
}

TEST_F(ServiceDiscoveryAvahiTest, PublicationWithAnOverlongTxtStringAdvertisesNothing) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string fits = randomUuidText();
  const std::string tooLong = randomUuidText();

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  // "name=" + 250 bytes is the longest string a TXT record holds.
  const TxtRecord longest = {{"name", std::string(250, 'x')}};
  auto good = discovery->publish(kType, fits, 42470, longest);
  auto bad = discovery->publish(kType, tooLong, 42471, TxtRecord{{"name", std::string(251, 'x')}});
  auto badKeys = discovery->publish(kType, randomUuidText(), 42472, TxtRecord{{"", "x"}});
  auto badKey = discovery->publish(kType, randomUuidText(), 42473, TxtRecord{{"a=b", "x"}});
  ASSERT_TRUE(sets.waitFor(withTxt(fits, longest)));
  // Its handle does nothing, not even with a record that would fit.
  bad->updateTxt(TxtRecord{{"version", "1"}});
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(sets.latest().size(), 1u);
  bad.reset();
}

TEST_F(ServiceDiscoveryAvahiTest, ResolutionReportsTheInstancesIPv4EndpointOnce) {
  const std::string peerName = randomUuidText();
  startPeerDaemon(peerName, 42474, {"pairing=1", "Pairing=0"});
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ASSERT_NO_FATAL_FAILURE(awaitPeerService());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string localName = randomUuidText();
  auto published = discovery->publish(kType, localName, 42470);
  // Known to the network before it is resolved, as a lane lists it first.
  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  ASSERT_TRUE(sets.waitFor(resolvedTo(localName, kLocalAddress, 42470)));

  Outcomes peer;
  auto peerResolution = discovery->resolve({peerName, kType, "local"}, peer.callback());
  const auto peerOutcome = peer.next();
  ASSERT_TRUE(peerOutcome) << network().logs();
  ASSERT_TRUE(*peerOutcome) << peerOutcome->error().reason;
  EXPECT_EQ(**peerOutcome, (ResolvedService{kPeerAddress, 42474, TxtRecord{{"pairing", "1"}}}));

  Outcomes local;
  auto localResolution = discovery->resolve({localName, kType, ""}, local.callback());
  const auto localOutcome = local.next();
  ASSERT_TRUE(localOutcome && *localOutcome);
  EXPECT_EQ((*localOutcome)->host, kLocalAddress);
  EXPECT_EQ((*localOutcome)->port, 42470);

  // Exactly once: nothing follows, even as the instance changes.
  published.reset();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(peer.count(), 1u);
  EXPECT_EQ(local.count(), 1u);
}

TEST_F(ServiceDiscoveryAvahiTest, ResolutionFailsForAnAbsentInstanceAndWhenTheDaemonGoes) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  // The daemon gives up by itself after a few seconds.
  Outcomes absent;
  auto absentResolution = discovery->resolve({randomUuidText(), kType, "local"}, absent.callback());
  const auto absentOutcome = absent.next();
  ASSERT_TRUE(absentOutcome);
  EXPECT_FALSE(*absentOutcome);

  // A resolution under way when the daemon goes, and one asked for while it
  // is away, fail; one destroyed first never reports.
  Outcomes cut;
  Outcomes whileAway;
  Outcomes cancelled;
  auto cutResolution = discovery->resolve({randomUuidText(), kType, "local"}, cut.callback());
  auto cancelledResolution = discovery->resolve({randomUuidText(), kType, "local"}, cancelled.callback());
  cancelledResolution.reset();
  network().localDaemon().stop();
  const auto cutOutcome = cut.next();
  ASSERT_TRUE(cutOutcome);
  EXPECT_FALSE(*cutOutcome);
  auto awayResolution = discovery->resolve({randomUuidText(), kType, "local"}, whileAway.callback());
  const auto awayOutcome = whileAway.next();
  ASSERT_TRUE(awayOutcome);
  EXPECT_FALSE(*awayOutcome);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(cut.count(), 1u);
  EXPECT_EQ(cancelled.count(), 0u);
}

TEST_F(ServiceDiscoveryAvahiTest, StopFromWithinTheCallbackEndsDeliveries) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);

  std::mutex mutex;
  std::unique_ptr<ServiceDiscovery::Browse> browse;
  int calls = 0;
  std::condition_variable called;
  std::unique_lock lock(mutex);
  browse = discovery->browse(kType, [&](const std::vector<DiscoveredService>&) {
    std::lock_guard inner(mutex);
    ++calls;
    browse.reset();  // destroys the handle, and with it this very function's owner
    called.notify_all();
  });
  lock.unlock();
  auto first = discovery->publish(kType, randomUuidText(), 42470);
  auto second = discovery->publish(kType, randomUuidText(), 42471);
  lock.lock();
  ASSERT_TRUE(called.wait_for(lock, kPatience, [&] { return calls > 0; }));
  lock.unlock();
  // Both instances appear and resolve; none of it is delivered any more.
  std::this_thread::sleep_for(2s);
  lock.lock();
  EXPECT_EQ(calls, 1);
  lock.unlock();

  // The backend still serves other browses.
  Sets sets;
  auto again = discovery->browse(kType, sets.callback());
  EXPECT_TRUE(sets.waitFor([](const auto& set) { return set.size() == 2; }));
}

TEST_F(ServiceDiscoveryAvahiTest, CollidingNameIsTriedAgainOnceFree) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  ServiceDiscoveryAvahi::Options options;
  options.collisionRetrySeconds = 0.3;
  auto discovery = connect(options);
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();

  Sets sets;
  auto browse = discovery->browse(kType, sets.callback());
  auto holder = discovery->publish(kType, name, 42470);
  ASSERT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42470)));
  // Same name, other port: refused while the first holds it, never renamed.
  auto latecomer = discovery->publish(kType, name, 42471);
  std::this_thread::sleep_for(1500ms);
  auto now = sets.latest();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now.front().port, 42470);

  holder.reset();
  EXPECT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42471)));
}

TEST_F(ServiceDiscoveryAvahiTest, DaemonRestartEmptiesBrowsesAndRegistersEverythingAgain) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();

  Sets sets;
  States states;
  auto browse = discovery->browse(kType, sets.callback(), states.callback());
  auto published = discovery->publish(kType, name, 42470, TxtRecord{{"pairing", "0"}});
  ASSERT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42470)));
  ASSERT_TRUE(states.waitFor(BrowseState::ready));

  network().localDaemon().stop();
  EXPECT_TRUE(sets.waitFor([](const auto& set) { return set.empty(); }));
  EXPECT_TRUE(states.waitFor(BrowseState::waiting));
  // Changed while the daemon is away: registered with the new record.
  published->updateTxt(TxtRecord{{"pairing", "1"}});

  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  EXPECT_TRUE(sets.waitFor(withTxt(name, TxtRecord{{"pairing", "1"}}))) << network().logs();
  EXPECT_TRUE(states.waitFor(BrowseState::ready));
  EXPECT_EQ(states.count(), 3u);  // ready, waiting, ready: once per change
}

// A program started before its Avahi daemon: browses wait (and say so)
// and everything registers once the daemon runs, with nothing made again.
TEST_F(ServiceDiscoveryAvahiTest, ADaemonThatStartsLaterIsWaitedFor) {
  // The bus runs, but no Avahi daemon is on it yet.
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  const std::string name = randomUuidText();
  Sets sets;
  States states;
  auto browse = discovery->browse(kType, sets.callback(), states.callback());
  auto published = discovery->publish(kType, name, 42470);
  EXPECT_TRUE(states.waitFor(BrowseState::waiting));

  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  EXPECT_TRUE(states.waitFor(BrowseState::ready)) << network().logs();
  EXPECT_TRUE(sets.waitFor(resolvedTo(name, kLocalAddress, 42470))) << network().logs();
}

TEST_F(ServiceDiscoveryAvahiTest, RefusedTypeOrNameIsLoggedAndHarmless) {
  ASSERT_NO_FATAL_FAILURE(startLocalDaemon());
  auto discovery = connect();
  ASSERT_NE(discovery, nullptr);
  auto badType = discovery->publish("not a type", randomUuidText(), 42470);
  auto badName = discovery->publish(kType, std::string(70, 'A'), 42470);
  Sets sets;
  States states;
  auto badBrowse = discovery->browse("not a type", sets.callback(), states.callback());
  EXPECT_TRUE(states.waitFor(BrowseState::failed));
  badType.reset();
  badName.reset();
  badBrowse.reset();

  // Handles may outlive the backend; ending them then does nothing.
  auto late = discovery->publish(kType, randomUuidText(), 42470);
  auto lateBrowse = discovery->browse(kType, sets.callback());
  auto lateResolution = discovery->resolve({"x", kType, "local"}, [](const auto&) {});
  discovery.reset();
  late->updateTxt(std::nullopt);
  late.reset();
  lateBrowse.reset();
  lateResolution.reset();
  EXPECT_EQ(sets.count(), 0u);
}

}  // namespace
}  // namespace quandrel::platform
