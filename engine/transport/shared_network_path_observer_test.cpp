#include "engine/transport/shared_network_path_observer.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

using platform::FakeNetworkPath;
using platform::FakePlatform;
using platform::InterfaceType;
using platform::NetworkPathUpdate;
using Status = NetworkPathUpdate::Status;

NetworkPathUpdate update(std::vector<platform::NetworkInterface> interfaces, std::vector<InterfaceType> used,
                         Status status = Status::satisfied) {
  return NetworkPathUpdate{status, std::move(interfaces), std::move(used)};
}

NetworkPathSnapshot snap(std::set<std::string> available, std::set<std::string> used, bool satisfied = true) {
  return NetworkPathSnapshot{std::move(available), std::move(used), satisfied};
}

const NetworkPathUpdate kWired = update({{"eth0", InterfaceType::wiredEthernet}, {"wlan0", InterfaceType::wifi}},
                                        {InterfaceType::wiredEthernet});
const NetworkPathSnapshot kWiredSnapshot = snap({"eth0", "wlan0"}, {"eth0"});
const NetworkPathUpdate kWifiOnly = update({{"wlan0", InterfaceType::wifi}}, {InterfaceType::wifi});
const NetworkPathSnapshot kWifiOnlySnapshot = snap({"wlan0"}, {"wlan0"});

// A subscriber: its own executor and the snapshots its handler received there.
struct Subscriber {
  DrainableMainQueue queue;
  std::unique_ptr<SharedNetworkPathObserver::Subscription> subscription;
  std::vector<NetworkPathSnapshot> received;
  bool ranElsewhere = false;

  SharedNetworkPathObserver::Handler handler() {
    return [this](const NetworkPathSnapshot& snapshot) {
      if (!queue.isCurrent()) ranElsewhere = true;
      received.push_back(snapshot);
    };
  }
  // Runs what was delivered and hands back the snapshots received since last time.
  std::vector<NetworkPathSnapshot> take() {
    queue.drain();
    EXPECT_FALSE(ranElsewhere);
    return std::exchange(received, {});
  }
};

class SharedNetworkPathObserverTest : public ::testing::Test {
protected:
  void subscribe(Subscriber& subscriber) {
    subscriber.subscription = observer->subscribe(subscriber.queue, subscriber.handler());
  }
  // Runs the observer's own queue.
  void settle() { observerQueue.drain(); }
  // Reports `u` from the running watch and lets the observer handle it.
  void report(const NetworkPathUpdate& u) {
    ASSERT_GT(path().runningCount(), 0);
    path().push(u);
    settle();
  }
  FakeNetworkPath& path() { return platform.networkPath(); }

  DrainableMainQueue observerQueue;
  FakePlatform platform;
  std::shared_ptr<SharedNetworkPathObserver> observer = SharedNetworkPathObserver::create(observerQueue, platform);
};

TEST_F(SharedNetworkPathObserverTest, SnapshotOfAReport) {
  struct Case {
    NetworkPathUpdate update;
    NetworkPathSnapshot snapshot;
  };
  const Case cases[] = {
      // Every available interface of a used type counts as used.
      {update({{"eth0", InterfaceType::wiredEthernet}, {"eth1", InterfaceType::wiredEthernet},
               {"wlan0", InterfaceType::wifi}},
              {InterfaceType::wiredEthernet}),
       snap({"eth0", "eth1", "wlan0"}, {"eth0", "eth1"})},
      {update({{"wlan0", InterfaceType::wifi}}, {}, Status::unsatisfied), snap({"wlan0"}, {}, false)},
      {update({}, {InterfaceType::wifi}, Status::satisfied), snap({}, {}, true)},
      {update({}, {}, Status::unsatisfied), snap({}, {}, false)},
  };
  for (const auto& c : cases) EXPECT_EQ(SharedNetworkPathObserver::snapshot(c.update), c.snapshot);
}

TEST_F(SharedNetworkPathObserverTest, LocalInterfacesFollowEveryReportEvenWithoutASnapshotChange) {
  NetworkPathUpdate addressed = kWired;
  addressed.availableInterfaces[0].ipv4Addresses = {{192, 168, 1, 20}, {10, 0, 0, 5}};
  addressed.availableInterfaces[0].carriesIPv4DefaultRoute = true;
  addressed.availableInterfaces[0].isPhysical = true;
  addressed.availableInterfaces[1].ipv4Addresses = {{172, 17, 0, 1}};
  const std::vector<LocalIPv4Interface> expected{
      {"eth0", IPv4Address{{192, 168, 1, 20}}, true, true},
      {"eth0", IPv4Address{{10, 0, 0, 5}}, true, true},
      {"wlan0", IPv4Address{{172, 17, 0, 1}}, false, false},
  };
  EXPECT_EQ(SharedNetworkPathObserver::localInterfaces(addressed), expected);

  Subscriber a;
  subscribe(a);
  settle();
  EXPECT_TRUE(observer->localInterfaces().empty());  // nothing reported yet
  report(kWired);
  EXPECT_TRUE(observer->localInterfaces().empty());  // no IPv4 address in that report
  report(addressed);                                 // the same snapshot, new addresses
  EXPECT_EQ(a.take(), std::vector{kWiredSnapshot});
  EXPECT_EQ(observer->localInterfaces(), expected);
  // Kept when the last subscriber leaves.
  a.subscription.reset();
  settle();
  EXPECT_EQ(observer->localInterfaces(), expected);
}

TEST_F(SharedNetworkPathObserverTest, OneWatchDeliversDistinctSnapshotsOnEachSubscribersQueue) {
  Subscriber a, b;
  subscribe(a);
  subscribe(b);
  EXPECT_EQ(path().requestCount(), 0);  // subscribing only posts to the observer's queue
  settle();
  EXPECT_EQ(path().startCount(), 1);
  EXPECT_EQ(path().runningCount(), 1);

  report(kWired);
  EXPECT_TRUE(a.received.empty());  // delivered asynchronously, on the subscriber's own queue
  EXPECT_EQ(a.take(), std::vector{kWiredSnapshot});
  EXPECT_EQ(b.take(), std::vector{kWiredSnapshot});

  // Same names in another order and the same status: not delivered again.
  report(update({{"wlan0", InterfaceType::wifi}, {"eth0", InterfaceType::wiredEthernet}},
                {InterfaceType::wiredEthernet}));
  EXPECT_TRUE(a.take().empty());
  EXPECT_TRUE(b.take().empty());

  // A change of status alone is delivered.
  NetworkPathUpdate unsatisfied = kWired;
  unsatisfied.status = Status::unsatisfied;
  report(unsatisfied);
  EXPECT_EQ(a.take(), std::vector{snap({"eth0", "wlan0"}, {"eth0"}, false)});
  EXPECT_EQ(b.take().size(), 1u);
  EXPECT_EQ(path().startCount(), 1);
}

TEST_F(SharedNetworkPathObserverTest, NewcomerGetsTheLastSnapshotAtOnceThenOnlyChanges) {
  Subscriber a, late;
  subscribe(a);
  settle();
  report(kWired);
  subscribe(late);
  settle();
  EXPECT_EQ(late.take(), std::vector{kWiredSnapshot});
  report(kWired);
  EXPECT_TRUE(late.take().empty());
  report(kWifiOnly);
  EXPECT_EQ(late.take(), std::vector{kWifiOnlySnapshot});
  EXPECT_EQ(a.take(), (std::vector{kWiredSnapshot, kWifiOnlySnapshot}));
  EXPECT_EQ(path().startCount(), 1);
}

TEST_F(SharedNetworkPathObserverTest, EndedSubscriptionHearsNothingMoreNotEvenWhatWasPosted) {
  Subscriber a, b;
  subscribe(a);
  subscribe(b);
  settle();
  report(kWired);  // posted to both subscribers' queues, not yet run
  a.subscription.reset();
  EXPECT_TRUE(a.take().empty());
  EXPECT_EQ(b.take(), std::vector{kWiredSnapshot});
  settle();
  EXPECT_EQ(path().runningCount(), 1);  // b still watches
  report(kWifiOnly);
  EXPECT_TRUE(a.take().empty());
  EXPECT_EQ(b.take(), std::vector{kWifiOnlySnapshot});
}

TEST_F(SharedNetworkPathObserverTest, LastSubscriptionEndingStopsTheWatchAndForgetsTheSnapshot) {
  Subscriber a, b;
  subscribe(a);
  subscribe(b);
  settle();
  report(kWired);
  a.subscription.reset();
  settle();
  EXPECT_EQ(path().runningCount(), 1);
  b.subscription.reset();
  settle();
  EXPECT_EQ(path().runningCount(), 0);

  Subscriber c;
  subscribe(c);
  settle();
  EXPECT_EQ(path().startCount(), 2);
  EXPECT_TRUE(c.take().empty());  // nothing until the new watch's first report
  // The forgotten snapshot does not suppress an equal first report.
  report(kWired);
  EXPECT_EQ(c.take(), std::vector{kWiredSnapshot});
}

TEST_F(SharedNetworkPathObserverTest, QuickResubscribeDropsWhatTheOldWatchStillReported) {
  Subscriber a, b;
  subscribe(a);
  settle();
  a.subscription.reset();
  subscribe(b);
  path().push(kWifiOnly);  // the old watch's report, queued behind both steps
  settle();
  EXPECT_EQ(path().startCount(), 2);
  EXPECT_EQ(path().runningCount(), 1);
  EXPECT_TRUE(b.take().empty());
  report(kWired);
  EXPECT_EQ(b.take(), std::vector{kWiredSnapshot});
  EXPECT_TRUE(a.take().empty());
}

TEST_F(SharedNetworkPathObserverTest, WatchThatFailsToStartIsTriedAgainByTheNextSubscriber) {
  path().failWatches(platform::PlatformError::failed("no netlink"));
  Subscriber a, b;
  subscribe(a);
  settle();
  EXPECT_EQ(path().requestCount(), 1);
  EXPECT_EQ(path().runningCount(), 0);
  path().failWatches(std::nullopt);
  subscribe(b);
  settle();
  EXPECT_EQ(path().runningCount(), 1);
  report(kWired);
  EXPECT_EQ(a.take(), std::vector{kWiredSnapshot});
  EXPECT_EQ(b.take(), std::vector{kWiredSnapshot});
}

TEST_F(SharedNetworkPathObserverTest, WithoutANetworkPathServiceSubscribersHearNothing) {
  FakePlatform lacking;
  lacking.failCreation(FakePlatform::Service::networkPath, platform::PlatformError::unavailable("none here"));
  auto blind = SharedNetworkPathObserver::create(observerQueue, lacking);
  Subscriber a;
  a.subscription = blind->subscribe(a.queue, a.handler());
  settle();
  lacking.networkPath().push(kWired);
  settle();
  EXPECT_TRUE(a.take().empty());
  EXPECT_EQ(lacking.networkPath().requestCount(), 0);
}

TEST_F(SharedNetworkPathObserverTest, DestroyingTheObserverStopsItsWatchAndOutlivingSubscriptionsAreHarmless) {
  Subscriber a;
  subscribe(a);
  settle();
  path().push(kWired);  // posted, never handled
  observer.reset();
  EXPECT_EQ(path().runningCount(), 0);
  settle();
  EXPECT_TRUE(a.take().empty());
  a.subscription.reset();
}

// The real arrangement: the observer on a serial queue of its own, reports
// from another thread, handlers on each subscriber's queue.
TEST(SharedNetworkPathObserverThreadTest, DeliversAcrossThreads) {
  SerialQueue observerQueue("test.network-path");
  FakePlatform platform;
  auto observer = SharedNetworkPathObserver::create(observerQueue, platform);
  Subscriber a;
  a.subscription = observer->subscribe(a.queue, a.handler());
  observerQueue.sync([] {});  // the subscribe step has run: the watch runs
  std::thread([&] { platform.networkPath().push(kWired); }).join();
  ASSERT_TRUE(a.queue.waitAndDrain(10));
  EXPECT_FALSE(a.ranElsewhere);
  EXPECT_EQ(a.received, std::vector{kWiredSnapshot});

  a.subscription.reset();
  observerQueue.sync([] {});
  EXPECT_EQ(platform.networkPath().runningCount(), 0);
  observerQueue.sync([&] { observer.reset(); });
}

}  // namespace
}  // namespace quandrel
