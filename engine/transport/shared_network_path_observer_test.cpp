#include "engine/transport/shared_network_path_observer.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_network_path.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {

using platform::FakeNetworkPath;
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

// Owns a fake the test can still reach after the observer has dropped the
// monitor it was handed.
class SharedFake final : public platform::NetworkPath {
public:
  explicit SharedFake(std::shared_ptr<FakeNetworkPath> fake) : fake_(std::move(fake)) {}
  bool start(Callback callback) override { return fake_->start(std::move(callback)); }
  void stop() override { fake_->stop(); }

private:
  std::shared_ptr<FakeNetworkPath> fake_;
};

// A subscriber: its own executor and the snapshots its handler received there.
struct Subscriber {
  Uuid token = Uuid::random();
  DrainableMainQueue queue;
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
  void subscribe(Subscriber& subscriber) { observer->subscribe(subscriber.token, subscriber.queue, subscriber.handler()); }
  // Runs the observer's own queue.
  void settle() { observerQueue.drain(); }
  // Reports `u` from the newest monitor and lets the observer handle it.
  void report(const NetworkPathUpdate& u) {
    ASSERT_FALSE(monitors.empty());
    monitors.back()->push(u);
    settle();
  }

  DrainableMainQueue observerQueue;
  std::vector<std::shared_ptr<FakeNetworkPath>> monitors;
  bool monitorsStart = true;
  std::shared_ptr<SharedNetworkPathObserver> observer =
      SharedNetworkPathObserver::create(observerQueue, [this]() -> std::unique_ptr<platform::NetworkPath> {
        monitors.push_back(std::make_shared<FakeNetworkPath>(monitorsStart));
        return std::make_unique<SharedFake>(monitors.back());
      });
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

TEST_F(SharedNetworkPathObserverTest, OneMonitorDeliversDistinctSnapshotsOnEachSubscribersQueue) {
  Subscriber a, b;
  subscribe(a);
  subscribe(b);
  EXPECT_TRUE(monitors.empty());  // subscribing only posts to the observer's queue
  settle();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_TRUE(monitors[0]->isRunning());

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
  EXPECT_EQ(monitors.size(), 1u);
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
  EXPECT_EQ(monitors.size(), 1u);
}

TEST_F(SharedNetworkPathObserverTest, SubscribingWithAKnownTokenReplacesQueueAndHandler) {
  Subscriber first, second;
  second.token = first.token;
  subscribe(first);
  settle();
  report(kWired);
  subscribe(second);
  settle();
  EXPECT_EQ(second.take(), std::vector{kWiredSnapshot});
  report(kWifiOnly);
  EXPECT_EQ(first.take(), std::vector{kWiredSnapshot});  // nothing after being replaced
  EXPECT_EQ(second.take(), std::vector{kWifiOnlySnapshot});

  // One entry: one unsubscribe leaves nobody, and the monitor stops.
  observer->unsubscribe(first.token);
  settle();
  EXPECT_FALSE(monitors[0]->isRunning());
}

TEST_F(SharedNetworkPathObserverTest, UnsubscribingAnUnknownTokenChangesNothing) {
  Subscriber a, newcomer;
  subscribe(a);
  settle();
  report(kWired);
  observer->unsubscribe(Uuid::random());
  settle();
  EXPECT_TRUE(monitors[0]->isRunning());
  subscribe(newcomer);
  settle();
  EXPECT_EQ(newcomer.take(), std::vector{kWiredSnapshot});  // the last snapshot is still known
  EXPECT_EQ(monitors.size(), 1u);
}

TEST_F(SharedNetworkPathObserverTest, LastUnsubscribeStopsTheMonitorAndForgetsTheSnapshot) {
  Subscriber a, b;
  subscribe(a);
  subscribe(b);
  settle();
  report(kWired);
  observer->unsubscribe(a.token);
  settle();
  EXPECT_TRUE(monitors[0]->isRunning());
  observer->unsubscribe(b.token);
  settle();
  EXPECT_FALSE(monitors[0]->isRunning());
  EXPECT_EQ(monitors[0]->stopCount(), 1);

  // A report the stopped monitor still had in flight is dropped, even once a
  // new monitor runs.
  const auto lateReport = monitors[0]->callback();
  Subscriber c;
  subscribe(c);
  settle();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_TRUE(c.take().empty());  // nothing until the new monitor's first report
  lateReport(kWifiOnly);
  settle();
  EXPECT_TRUE(c.take().empty());

  // The forgotten snapshot does not suppress an equal first report.
  report(kWired);
  EXPECT_EQ(c.take(), std::vector{kWiredSnapshot});
  EXPECT_EQ(a.take(), std::vector{kWiredSnapshot});
}

TEST_F(SharedNetworkPathObserverTest, QuickResubscribeStopsTheOldMonitorBeforeTheNewOneStarts) {
  Subscriber a, b;
  subscribe(a);
  settle();
  const auto firstMonitorReport = monitors[0]->callback();
  observer->unsubscribe(a.token);
  subscribe(b);
  firstMonitorReport(kWifiOnly);  // a late report queued behind both steps
  settle();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_FALSE(monitors[0]->isRunning());
  EXPECT_TRUE(monitors[1]->isRunning());
  EXPECT_TRUE(b.take().empty());
  report(kWired);
  EXPECT_EQ(b.take(), std::vector{kWiredSnapshot});
  EXPECT_TRUE(a.take().empty());
}

TEST_F(SharedNetworkPathObserverTest, MonitorThatFailsToStartIsTriedAgainByTheNextSubscriber) {
  monitorsStart = false;
  Subscriber a, b;
  subscribe(a);
  settle();
  ASSERT_EQ(monitors.size(), 1u);
  monitorsStart = true;
  subscribe(b);
  settle();
  ASSERT_EQ(monitors.size(), 2u);
  report(kWired);
  EXPECT_EQ(a.take(), std::vector{kWiredSnapshot});
  EXPECT_EQ(b.take(), std::vector{kWiredSnapshot});
}

TEST_F(SharedNetworkPathObserverTest, DestroyingTheObserverStopsItsMonitor) {
  Subscriber a;
  subscribe(a);
  settle();
  const auto lateReport = monitors[0]->callback();
  observer.reset();
  EXPECT_FALSE(monitors[0]->isRunning());
  lateReport(kWired);  // nobody left to deliver to
  settle();
  EXPECT_TRUE(a.take().empty());
}

// The real arrangement: the observer on a serial queue of its own, reports
// from the monitor's thread, handlers on each subscriber's queue.
TEST(SharedNetworkPathObserverThreadTest, DeliversAcrossThreads) {
  SerialQueue observerQueue("test.network-path");
  std::mutex mutex;
  std::shared_ptr<FakeNetworkPath> monitor;
  auto observer = SharedNetworkPathObserver::create(observerQueue, [&]() -> std::unique_ptr<platform::NetworkPath> {
    std::lock_guard lock(mutex);
    monitor = std::make_shared<FakeNetworkPath>();
    return std::make_unique<SharedFake>(monitor);
  });
  Subscriber a;
  observer->subscribe(a.token, a.queue, a.handler());
  observerQueue.sync([] {});  // the subscribe step has run: the monitor runs
  std::thread([&] {
    std::lock_guard lock(mutex);
    monitor->push(kWired);
  }).join();
  ASSERT_TRUE(a.queue.waitAndDrain(10));
  EXPECT_FALSE(a.ranElsewhere);
  EXPECT_EQ(a.received, std::vector{kWiredSnapshot});

  observer->unsubscribe(a.token);
  observerQueue.sync([] {});
  EXPECT_FALSE(monitor->isRunning());
  observer.reset();
}

TEST(SharedNetworkPathObserverThreadTest, SharedInstanceUsesTheInstalledPlatformFactory) {
  std::mutex mutex;
  std::shared_ptr<FakeNetworkPath> monitor;
  SharedNetworkPathObserver::setPlatformFactory([&]() -> std::unique_ptr<platform::NetworkPath> {
    std::lock_guard lock(mutex);
    monitor = std::make_shared<FakeNetworkPath>();
    return std::make_unique<SharedFake>(monitor);
  });
  SharedNetworkPathObserver& shared = SharedNetworkPathObserver::shared();
  EXPECT_EQ(&shared, &SharedNetworkPathObserver::shared());

  Subscriber a;
  shared.subscribe(a.token, a.queue, a.handler());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (monitor && monitor->isRunning()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::lock_guard lock(mutex);
    monitor->push(kWifiOnly);
  }
  ASSERT_TRUE(a.queue.waitAndDrain(10));
  EXPECT_EQ(a.received, std::vector{kWifiOnlySnapshot});
  shared.unsubscribe(a.token);
  // Leave the process-wide observer idle and the factory uninstalled for
  // whatever runs next; the factory refers to this test's locals.
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (!monitor->isRunning()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SharedNetworkPathObserver::setPlatformFactory(nullptr);
}

}  // namespace
}  // namespace quandrel
