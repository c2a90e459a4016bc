// Every lane between two paired devices at once, over the real TLS 1.3 /
// DTLS 1.2 network on this machine, each lane on its own serial queue: the
// control lane (with its nested input lane), file, clipboard, view and video.
// One side is killed (its lanes let go without a stop) and started again on
// the same ports; the other side's lanes must find it again by themselves.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "engine/transport/net/tls_network.h"
#include "engine/transport/lane_test_support.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/shared_network_path_observer.h"
#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"
#include "runtime/serial_queue.h"

namespace quandrel {
namespace {


using testing::makeScratchIdentity;

std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Whether `port` can be bound right now on every IPv4 address.
bool bindable(std::uint16_t port, int type) {
  int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The six lanes of one device, as the lane table has them.
enum class Lane { control, input, file, clipboard, view, video };
constexpr Lane kOwnedLanes[] = {Lane::control, Lane::file, Lane::clipboard, Lane::view, Lane::video};
constexpr Lane kAllLanes[] = {Lane::control, Lane::input, Lane::file, Lane::clipboard, Lane::view, Lane::video};

const char* laneName(Lane lane) {
  switch (lane) {
    case Lane::control: return "control";
    case Lane::input: return "input";
    case Lane::file: return "file";
    case Lane::clipboard: return "clipboard";
    case Lane::view: return "view";
    case Lane::video: return "video";
  }
  return "?";
}

std::string serviceType(Lane lane) {
  switch (lane) {
    case Lane::control: return "_quandrel._tcp";
    case Lane::input: return std::string(PeerTransport::kInputServiceType);
    case Lane::file: return "_quandrel-file._tcp";
    case Lane::clipboard: return "_quandrel-clip._tcp";
    case Lane::view: return "_quandrel-view._tcp";
    case Lane::video: return "_quandrel-video._udp";
  }
  return {};
}

bool isDatagramLane(Lane lane) { return lane == Lane::input || lane == Lane::video; }

// Ports outside the usual ephemeral range (so no outgoing connection of the
// test takes one), free for TCP or UDP as each lane needs; video = view + 1.
std::map<Lane, std::uint16_t> freePorts(std::set<std::uint16_t>& taken) {
  static std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 1000; ++round) {
    std::map<Lane, std::uint16_t> ports;
    std::uint16_t next = static_cast<std::uint16_t>(20000 + random() % 10000);
    bool ok = true;
    for (Lane lane : kAllLanes) {
      std::uint16_t port = lane == Lane::video ? static_cast<std::uint16_t>(ports[Lane::view] + 1) : next++;
      if (lane == Lane::view) ++next;  // keep view + 1 for the video lane
      if (taken.contains(port) || !bindable(port, isDatagramLane(lane) ? SOCK_DGRAM : SOCK_STREAM)) {
        ok = false;
        break;
      }
      ports[lane] = port;
    }
    if (!ok) continue;
    for (const auto& [lane, port] : ports) taken.insert(port);
    return ports;
  }
  ADD_FAILURE() << "no free ports";
  return {};
}

// What one lane reported; main-queue callbacks run on the test thread, the
// binary one on the lane queue.
struct LaneEvents {
  int ready = 0;
  int closed = 0;
  std::vector<std::string> messages;
  std::atomic<int> binary{0};
  // "closed" and "stopped" in delivery order.
  std::vector<std::string> order;
};

struct MachineLanes {
  std::shared_ptr<const DeviceIdentity> identity = makeScratchIdentity();
  std::map<Lane, std::uint16_t> ports;
  platform::FakePlatform platform;
  platform::FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  std::map<Lane, std::shared_ptr<PeerTransport>> lanes;  // the nested input lane is the control lane's
  std::map<Lane, std::unique_ptr<LaneEvents>> events;
  // Events of released lanes stay here, in case a late report still names them.
  std::vector<std::unique_ptr<LaneEvents>> retired;

  PeerTransport& lane(Lane which) {
    return which == Lane::input ? *lanes.at(Lane::control)->inputLane() : *lanes.at(which);
  }
  LaneEvents& at(Lane which) { return *events.at(which); }
};

class PeerTransportLanesIntegrationTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::set<std::uint16_t> taken;
    a_.ports = freePorts(taken);
    b_.ports = freePorts(taken);
  }

  PeerTransport::Services services(MachineLanes& side) {
    return PeerTransport::Services{
        .network = network_,
        .mainQueue = main_,
        .makeQueue = SerialEngineQueue::factory(),
        .recorder = testing::quietRecorder(),
        .discovery = platform::serviceDiscoveryFactory(side.platform),
        .pathObserver = *pathObserver_,
    };
  }

  PeerTransport::Options options(MachineLanes& side, Lane lane) {
    PeerTransport::Options options;
    options.loopbackOnly = false;
    options.listenPort = side.ports.at(lane);
    options.discover = true;
    options.serviceType = serviceType(lane);
    options.reconnectAutomatically = true;
    options.priority =
        lane == Lane::file || lane == Lane::clipboard ? QueuePriority::utility : QueuePriority::userInteractive;
    options.kind = lane == Lane::control ? LaneKind::control
                   : lane == Lane::view  ? LaneKind::view
                   : lane == Lane::video ? LaneKind::video
                                         : LaneKind::messages;
    options.inputPort = side.ports.at(Lane::input);
    if (lane == Lane::control) options.installedVersion = WorkspaceInstalledVersion::make(std::string("1.4.0"), "140");
    return options;
  }

  // Chains the recorder after whatever the lane had (the nested input lane's
  // parent wires its own callbacks first).
  static void record(PeerTransport& lane, LaneEvents& events) {
    lane.onReady = [prior = lane.onReady, &events](const Uuid& peer, const Uuid& epoch) {
      if (prior) prior(peer, epoch);
      ++events.ready;
    };
    lane.onClosed = [prior = lane.onClosed, &events](const Uuid& peer) {
      if (prior) prior(peer);
      ++events.closed;
      events.order.push_back("closed");
    };
    lane.onMessage = [prior = lane.onMessage, &events](const Uuid& peer, const WireMessage& message) {
      if (prior) prior(peer, message);
      events.messages.push_back(message.kind);
    };
    lane.onBinary = [prior = lane.onBinary, &events](const Uuid& peer, const Bytes& record) {
      if (prior) prior(peer, record);
      ++events.binary;
    };
  }

  // Makes and starts the six lanes of `side`, trusting `other`.
  void open(MachineLanes& side, const MachineLanes& other) {
    for (auto& [lane, events] : side.events) side.retired.push_back(std::move(events));
    side.events.clear();
    for (Lane lane : kOwnedLanes) side.lanes[lane] = PeerTransport::make(side.identity, options(side, lane), services(side));
    for (Lane lane : kAllLanes) {
      side.events[lane] = std::make_unique<LaneEvents>();
      record(side.lane(lane), side.at(lane));
    }
    for (auto& [lane, transport] : side.lanes) {
      transport->updateTrust({testing::trustedPeer(*other.identity)});
      transport->start();
    }
  }

  // Plays the browse results of `side`: `other`'s service on every lane, at
  // 127.0.0.1 and the lane's port.
  void discover(MachineLanes& side, const MachineLanes& other) {
    for (Lane lane : kAllLanes) {
      const std::string type = serviceType(lane);
      ASSERT_TRUE(waitFor([&] { return side.discovery.activeBrowseCount(type) == 1; })) << laneName(lane);
      platform::DiscoveredService service;
      service.instanceName = other.identity->id().toString();
      service.serviceType = type;
      service.domain = "local.";
      service.host = "127.0.0.1";
      service.port = other.ports.at(lane);
      side.discovery.deliver(type, {service});
    }
  }

  // Drains the main queue until `done` holds or `seconds` pass.
  template <typename Predicate>
  bool waitFor(Predicate done, double seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main_.waitAndDrain(0.02);
    }
    return true;
  }

  bool allReady(MachineLanes& side, int count) {
    for (Lane lane : kAllLanes) {
      if (side.at(lane).ready < count) return false;
    }
    return true;
  }

  std::string readiness(MachineLanes& side) {
    std::string text;
    for (Lane lane : kAllLanes) text += std::string(laneName(lane)) + "=" + std::to_string(side.at(lane).ready) + " ";
    return text;
  }

  // A JSON message each way on every lane but video, a "QDD1" datagram each
  // way on video.
  void exchange() {
    std::atomic<int> failures{0};
    auto check = [&failures](bool sent) {
      if (!sent) ++failures;
    };
    for (Lane lane : kAllLanes) {
      if (lane == Lane::video) {
        Bytes datagram{'Q', 'D', 'D', '1'};
        datagram.resize(600, 7);
        a_.lane(lane).sendBinary(datagram, b_.identity->id(), check);
        b_.lane(lane).sendBinary(datagram, a_.identity->id(), check);
      } else {
        // Not "ping": a control lane answers that one itself.
        a_.lane(lane).send(WireMessage("note"), b_.identity->id(), check);
        b_.lane(lane).send(WireMessage("reply"), a_.identity->id(), check);
      }
    }
    for (Lane lane : kAllLanes) {
      bool arrived = waitFor([&] {
        if (lane == Lane::video) return a_.at(lane).binary.load() >= 1 && b_.at(lane).binary.load() >= 1;
        return !a_.at(lane).messages.empty() && !b_.at(lane).messages.empty();
      });
      ASSERT_TRUE(arrived) << laneName(lane);
      if (lane != Lane::video) {
        EXPECT_EQ(a_.at(lane).messages.front(), "reply") << laneName(lane);
        EXPECT_EQ(b_.at(lane).messages.front(), "note") << laneName(lane);
      }
    }
    EXPECT_EQ(failures.load(), 0);
  }

  // Stops every lane of `side`; each lane reports its one channel closed,
  // then the completion.
  void stopAll(MachineLanes& side) {
    for (auto& [lane, transport] : side.lanes) {
      transport->stop([&events = side.at(lane)] { events.order.push_back("stopped"); });
    }
  }

  // Created before the first count of threads; lives past every lane.
  testing::QuietPathObserver pathObserver_;
  net::TlsNetwork network_;
  DrainableMainQueue main_;
  MachineLanes a_;
  MachineLanes b_;
};

TEST_F(PeerTransportLanesIntegrationTest, AllLanesConnectRecoverFromAKilledPeerAndStopCleanly) {
  const std::size_t threadsBefore = threadCount();

  // Both sides up; only A browses anything, so every channel is A's.
  open(a_, b_);
  open(b_, a_);
  discover(a_, b_);
  ASSERT_TRUE(waitFor([&] { return allReady(a_, 1) && allReady(b_, 1); }))
      << "A: " << readiness(a_) << "B: " << readiness(b_);
  exchange();

  // Kill B: its lanes are let go of without a stop. A's stream lanes see the
  // streams end; a datagram association ends silently, so A's datagram lanes
  // learn of it from the refusal of what they send to B's closed ports.
  b_.lanes.clear();
  ASSERT_TRUE(waitFor([&] {
    bool allClosed = true;
    for (Lane lane : kAllLanes) {
      if (a_.at(lane).closed > 0) continue;
      allClosed = false;
      if (lane == Lane::video) {
        Bytes datagram{'Q', 'D', 'D', '1'};
        datagram.resize(100, 1);
        a_.lane(lane).sendBinary(datagram, b_.identity->id(), [](bool) {});
      } else if (lane == Lane::input) {
        a_.lane(lane).send(WireMessage("ping"), b_.identity->id(), nullptr);
      }
    }
    if (!allClosed) main_.waitAndDrain(0.1);
    return allClosed;
  })) << "A closed: " << a_.at(Lane::control).closed << a_.at(Lane::input).closed << a_.at(Lane::file).closed
      << a_.at(Lane::clipboard).closed << a_.at(Lane::view).closed << a_.at(Lane::video).closed;

  // B again, same identity, same ports. A redials every lane by itself.
  const int readyBefore = a_.at(Lane::control).ready;
  open(b_, a_);
  ASSERT_TRUE(waitFor([&] { return allReady(a_, readyBefore + 1) && allReady(b_, 1); }, 40))
      << "A: " << readiness(a_) << "B: " << readiness(b_);
  for (Lane lane : kAllLanes) a_.at(lane).messages.clear(), a_.at(lane).binary = 0;
  exchange();

  // Stop everything: per lane, one onClosed for its one channel, then the
  // completion.
  for (auto* side : {&a_, &b_}) {
    for (Lane lane : kAllLanes) side->at(lane).order.clear();
    stopAll(*side);
  }
  ASSERT_TRUE(waitFor([&] {
    for (auto* side : {&a_, &b_}) {
      for (Lane lane : kOwnedLanes) {
        if (side->at(lane).order.empty() || side->at(lane).order.back() != "stopped") return false;
      }
      if (side->at(Lane::input).order.empty()) return false;
    }
    return true;
  }));
  main_.drain();
  for (auto* side : {&a_, &b_}) {
    for (Lane lane : kOwnedLanes) {
      EXPECT_EQ(side->at(lane).order, (std::vector<std::string>{"closed", "stopped"})) << laneName(lane);
    }
    EXPECT_EQ(side->at(Lane::input).order, std::vector<std::string>{"closed"});
  }

  a_.lanes.clear();
  b_.lanes.clear();
  main_.drain();
  EXPECT_TRUE(waitFor([&] { return threadCount() == threadsBefore; }, 5))
      << "threads before " << threadsBefore << ", after " << threadCount();
}

}  // namespace
}  // namespace quandrel
