#include "engine/transport/coordinator_lane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/transport/peer_transport_test_fixture.h"
#include "runtime/engine.h"

namespace quandrel {
namespace {

using testing::Device;
using testing::trusted;

constexpr std::uint16_t kPort = 42480;

// A coordinator that notes, on its own queue, each report of its lane and
// each message it passes there from the lane's queue, as the clipboard and
// file coordinators pass theirs.
class NotingOwner : public Engine<NotingOwner> {
public:
  static std::shared_ptr<NotingOwner> make(Device& device) {
    return adopt(std::shared_ptr<NotingOwner>(new NotingOwner(device)));
  }

  // On the owner's queue.
  std::vector<std::string> noted;

  void ready(const Uuid&, const Uuid& epoch) { noted.push_back("ready " + epoch.toString()); }
  void closed(const Uuid&) { noted.push_back("closed"); }
  bool message(const Uuid&, const WireMessage& message) {
    async([kind = message.kind](NotingOwner& owner) { owner.noted.push_back(kind); });
    return true;
  }

private:
  friend class Engine<NotingOwner>;
  friend class quandrel::CoordinatorLane;
  explicit NotingOwner(Device& device)
      : Engine(device.services().makeQueue("test.noting-owner", QueuePriority::utility), device.mainQueue) {}
  void releaseOnQueue() {}
};

class CoordinatorLaneTest : public testing::LaneTest {
protected:
  void SetUp() override {
    device_ = &addDevice(0, 1);
    raw_ = &addDevice(1, 2);
    PeerTransport::Options options;
    options.listenPort = kPort;
    options.serviceType = "_quandrel-test._tcp";
    options.reconnectAutomatically = false;
    lane_ = PeerTransport::make(device_->identity, options, device_->services());
    owner_ = NotingOwner::make(*device_);
    CoordinatorLane::connect<NotingOwner>(
        *lane_, owner_,
        {.ready = &NotingOwner::ready, .closed = &NotingOwner::closed, .message = &NotingOwner::message});
    lane_->updateTrust({trusted(*raw_->identity)});
    lane_->start();
    pump();
  }

  void TearDown() override {
    owner_.reset();
    lane_.reset();
    pump();
  }

  // Runs every queue but the device's main queue until nothing is left: the
  // program's window thread never takes a turn.
  void pumpAllButTheMainQueue() {
    for (int round = 0; round < 1000; ++round) {
      const std::size_t ran = raw_->drainOnce() + device_->pathQueue.drain() + device_->laneQueue.drain();
      if (ran == 0) return;
    }
    FAIL() << "queues never settled";
  }

  // The peer's hello and `kinds` as messages, read by the lane in one go.
  static Bytes helloAnd(const Uuid& epoch, const std::vector<std::string>& kinds) {
    Bytes all = frame(WireMessage("hello", epoch));
    for (const auto& kind : kinds) {
      const Bytes framed = frame(WireMessage(kind, epoch));
      all.insert(all.end(), framed.begin(), framed.end());
    }
    return all;
  }

  Device* device_ = nullptr;
  Device* raw_ = nullptr;
  std::shared_ptr<PeerTransport> lane_;
  std::shared_ptr<NotingOwner> owner_;
};

// Each connection's messages come behind its ready report and before its
// closed report on the owner's queue, also when they are read together with
// the hello and the end, and none waits for the main queue.
TEST_F(CoordinatorLaneTest, MessagesFollowTheirConnectionsReportsOnTheOwnersQueue) {
  const Uuid first = Uuid::random();
  auto raw = dialRaw(*raw_, net::Endpoint{testing::address(1), kPort});
  raw->send(helloAnd(first, {"one", "two"}), [](std::optional<NetworkError>) {});
  pumpAllButTheMainQueue();
  raw->cancel();
  pumpAllButTheMainQueue();
  EXPECT_EQ(owner_->noted, (std::vector<std::string>{"ready " + first.toString(), "one", "two", "closed"}));

  const Uuid second = Uuid::random();
  raw = dialRaw(*raw_, net::Endpoint{testing::address(1), kPort});
  raw->send(helloAnd(second, {"three"}), [](std::optional<NetworkError>) {});
  pumpAllButTheMainQueue();

  const std::vector<std::string> expected{
      "ready " + first.toString(), "one", "two", "closed", "ready " + second.toString(), "three",
  };
  EXPECT_EQ(owner_->noted, expected);
  pump();
  EXPECT_EQ(owner_->noted, expected) << "a report came twice by the main queue";
}

}  // namespace
}  // namespace quandrel
