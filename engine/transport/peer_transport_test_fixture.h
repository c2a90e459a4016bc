#pragma once

// Test support for PeerTransport: devices on a fake network, run on drainable
// queues and one manual clock, with recorders for every main-queue callback.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/frame_decoder.h"
#include "engine/transport/net/fake_network.h"
#include "engine/transport/peer_transport.h"
#include "platform/fake/fake_platform.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel::testing {

// Identities are slow to make: a few are made once per test program.
inline std::shared_ptr<const DeviceIdentity> testIdentity(int index) {
  static std::vector<std::shared_ptr<const DeviceIdentity>> identities = [] {
    std::vector<std::shared_ptr<const DeviceIdentity>> made;
    for (int i = 0; i < 4; ++i) {
      char pattern[] = "/tmp/quandrel-lane-XXXXXX";
      if (::mkdtemp(pattern) == nullptr) std::abort();
      made.push_back(std::make_shared<DeviceIdentity>(std::filesystem::path(pattern)));
      std::filesystem::remove_all(pattern);
    }
    // Sorted by identity text, so index 0 sorts lowest.
    std::sort(made.begin(), made.end(),
              [](const auto& a, const auto& b) { return a->id().toString() < b->id().toString(); });
    return made;
  }();
  return identities.at(static_cast<std::size_t>(index));
}

inline TrustedPeer trusted(const DeviceIdentity& identity, std::string name = "peer") {
  return TrustedPeer(identity.id(), std::move(name), identity.certificate(), false);
}

struct Events {
  std::vector<LaneStatus> statuses;
  std::vector<std::pair<Uuid, Uuid>> ready;
  std::vector<Uuid> closed;
  std::vector<Uuid> issues;
  std::vector<std::pair<Uuid, WireMessage>> messages;
  std::vector<std::pair<Uuid, bool>> keyboard;
  std::vector<std::pair<Uuid, WorkspaceInstalledVersion>> versions;
  std::vector<std::pair<Uuid, Bytes>> binary;
  std::vector<std::uint16_t> listening;
  std::vector<std::string> order;  // "ready", "closed", "stopped", ... in delivery order
  std::vector<std::vector<PeerTransport::NearbyPeer>> nearby;
  int networkChanges = 0;
};

// One machine: a network address, a lane queue, a main queue and its lanes.
class Device {
public:
  Device(std::shared_ptr<net::FakeFabric> fabric, IPv4Address address, std::shared_ptr<const DeviceIdentity> identity,
         ManualScheduler& clock, SerialQueue& idle)
      : network(std::move(fabric), address, laneQueue, &clock),
        identity(std::move(identity)),
        clock_(clock),
        idle_(idle) {}

  PeerTransport::Services services() {
    return PeerTransport::Services{
        .network = networkOverride != nullptr ? *networkOverride : network,
        .mainQueue = mainQueue,
        .makeQueue = ManualEngineQueue::factory(laneQueue, clock_, idle_, &labels),
        .recorder = recorder,
        .evaluateAnchor = realAnchors ? PeerTransport::AnchorEvaluator()
                                      : PeerTransport::AnchorEvaluator([this](ByteSpan, Date) { return anchorsValid; }),
        .discovery = platform::serviceDiscoveryFactory(platform),
        .wallClock = [this] { return Date::now().addingSeconds(wallClockOffset); },
        .pathObserver = *pathObserver,
    };
  }

  // Plays a report of this machine's network path: interfaces in `used` are
  // of the type the path uses, the others of another type.
  void pushPath(const std::vector<std::string>& available, const std::set<std::string>& used, bool satisfied = true) {
    platform::NetworkPathUpdate update;
    update.status = satisfied ? platform::NetworkPathUpdate::Status::satisfied
                              : platform::NetworkPathUpdate::Status::unsatisfied;
    for (const auto& name : available) {
      update.availableInterfaces.push_back(
          {name, used.contains(name) ? platform::InterfaceType::wiredEthernet : platform::InterfaceType::other});
    }
    if (!used.empty()) update.usedTypes.push_back(platform::InterfaceType::wiredEthernet);
    // Without a running watch (no lane watches the path) nobody hears it.
    platform.networkPath().push(update);
  }

  // A lane whose callbacks fill `events`.
  std::shared_ptr<PeerTransport> makeLane(PeerTransport::Options options) {
    auto lane = PeerTransport::make(identity, std::move(options), services());
    lane->onStatus = [this](LaneStatus status) { events.statuses.push_back(status); };
    lane->onReady = [this](const Uuid& peer, const Uuid& epoch) {
      events.ready.emplace_back(peer, epoch);
      events.order.push_back("ready");
    };
    lane->onClosed = [this](const Uuid& peer) {
      events.closed.push_back(peer);
      events.order.push_back("closed");
    };
    lane->onConnectionIssue = [this](const Uuid& peer) { events.issues.push_back(peer); };
    lane->onMessage = [this](const Uuid& peer, const WireMessage& message) { events.messages.emplace_back(peer, message); };
    lane->onKeyboardLayoutCapability = [this](const Uuid& peer, bool on) { events.keyboard.emplace_back(peer, on); };
    lane->onInstalledVersion = [this](const Uuid& peer, const Uuid&, const WorkspaceInstalledVersion& version) {
      events.versions.emplace_back(peer, version);
    };
    lane->onBinary = [this](const Uuid& peer, const Bytes& record) { events.binary.emplace_back(peer, record); };
    lane->onListening = [this](std::uint16_t port) { events.listening.push_back(port); };
    lane->onNearby = [this](const std::vector<PeerTransport::NearbyPeer>& peers) { events.nearby.push_back(peers); };
    lane->onNetworkChange = [this] { ++events.networkChanges; };
    return lane;
  }

  std::size_t drainOnce() { return pathQueue.drain() + laneQueue.drain() + mainQueue.drain(); }

  // Diagnostic codes recorded so far (then forgotten).
  std::vector<DiagnosticCode> codes() {
    std::vector<DiagnosticCode> result;
    for (const auto& entry : recorder.drain()) result.push_back(entry.event.code);
    return result;
  }

  DrainableMainQueue laneQueue;
  DrainableMainQueue mainQueue;
  net::FakeNetwork network;
  std::shared_ptr<const DeviceIdentity> identity;
  // This machine's platform: `discovery` and `path` are its fakes.
  platform::FakePlatform platform;
  platform::FakeServiceDiscovery& discovery = platform.serviceDiscovery();
  platform::FakeNetworkPath& path = platform.networkPath();
  DiagnosticRecorder recorder;
  Events events;
  std::vector<std::string> labels;
  // Knobs: a fake anchor evaluation answering `anchorsValid`, or the real
  // one with the wall clock moved by `wallClockOffset` seconds.
  bool anchorsValid = true;
  bool realAnchors = false;
  double wallClockOffset = 0;
  // Lanes made from now on use this network instead of `network` (a wrapper
  // of it), when set.
  net::Network* networkOverride = nullptr;
  // This machine's path observer, on its own drainable queue, watching the
  // fake `path` while a lane watches.
  DrainableMainQueue pathQueue;
  std::shared_ptr<SharedNetworkPathObserver> pathObserver = SharedNetworkPathObserver::create(pathQueue, platform);

private:
  ManualScheduler& clock_;
  SerialQueue& idle_;
};

inline IPv4Address address(std::uint8_t last) { return IPv4Address{{10, 0, 0, last}}; }

// Several devices on one fabric and one clock.
class LaneTest : public ::testing::Test {
protected:
  Device& addDevice(int identityIndex, std::uint8_t lastOctet) {
    devices_.push_back(
        std::make_unique<Device>(fabric_, address(lastOctet), testIdentity(identityIndex), clock_, idle_));
    devices_.back()->recorder.setEnabled(true);
    return *devices_.back();
  }

  // Drains every queue until nothing is left to run.
  void pump() {
    for (int round = 0; round < 10000; ++round) {
      std::size_t ran = 0;
      for (auto& device : devices_) ran += device->drainOnce();
      if (ran == 0) return;
    }
    FAIL() << "queues never settled";
  }

  // Moves the clock in small steps, pumping after each.
  void advance(double seconds, double step = 0.01) {
    pump();
    double done = 0;
    while (done + 1e-9 < seconds) {
      double delta = std::min(step, seconds - done);
      clock_.advance(delta);
      done += delta;
      pump();
    }
  }

  static PeerTransport::Options fileLane(std::uint16_t port = 42472) {
    PeerTransport::Options options;
    options.listenPort = port;
    options.discover = true;
    options.serviceType = "_quandrel-file._tcp";
    options.priority = QueuePriority::utility;
    return options;
  }

  static PeerTransport::Options controlLane() {
    PeerTransport::Options options;
    options.listenPort = 42470;
    options.discover = true;
    options.serviceType = "_quandrel._tcp";
    options.kind = LaneKind::control;
    options.inputPort = PeerTransport::kInputLanePort;
    options.installedVersion = WorkspaceInstalledVersion::make(std::string("1.4.0"), "140");
    return options;
  }

  // Two devices (identities 0 and 1, at 10.0.0.1 and 10.0.0.2) whose control
  // lanes trust each other; `prepare` sees each lane before it starts. B
  // dials A; returns once both control channels are up and B's input lane,
  // which dialled before A's control channel was, has been let in.
  struct ControlPair {
    Device* a = nullptr;
    Device* b = nullptr;
    std::shared_ptr<PeerTransport> laneA;
    std::shared_ptr<PeerTransport> laneB;
  };
  ControlPair connectControlLanes(const std::function<void(PeerTransport&)>& prepare = {}) {
    ControlPair pair{&addDevice(0, 1), &addDevice(1, 2), nullptr, nullptr};
    pair.laneA = pair.a->makeLane(controlLane());
    pair.laneB = pair.b->makeLane(controlLane());
    if (prepare) {
      prepare(*pair.laneA);
      prepare(*pair.laneB);
    }
    pair.laneA->updateTrust({trusted(*pair.b->identity)});
    pair.laneB->updateTrust({trusted(*pair.a->identity)});
    pair.laneA->start();
    pair.laneB->start();
    pump();
    pair.laneB->connect(trusted(*pair.a->identity), net::Endpoint{address(1), 42470});
    pump();
    EXPECT_EQ(pair.a->events.ready.size(), 1u);
    // A's input lane held B's first datagram unanswered and lets it in when
    // it asks about it again.
    advance(0.15);
    return pair;
  }

  // A bare connection from `from` (no lane) that accepts any certificate.
  std::shared_ptr<net::FakeConnection> dialRaw(Device& from, net::Endpoint to,
                                               net::Transport transport = net::Transport::stream) {
    net::SecurityParameters parameters;
    parameters.identity = &from.identity->identity();
    parameters.transport = transport;
    parameters.verify = [](const net::PresentedCertificates&) { return true; };
    auto connection = std::static_pointer_cast<net::FakeConnection>(from.network.connect(to, parameters, idle_));
    connection->start();
    pump();
    return connection;
  }

  // The JSON messages in what `connection` sent, unframed.
  static std::vector<WireMessage> sentMessages(const net::FakeConnection& connection, bool framed = true) {
    std::vector<WireMessage> messages;
    FrameDecoder decoder(PeerTransport::kVideoFrameLimit);
    for (const auto& bytes : connection.sent()) {
      if (!framed) {
        messages.push_back(WireMessage::decodeJson(bytes));
        continue;
      }
      for (const auto& payload : decoder.append(bytes)) messages.push_back(WireMessage::decodeJson(payload));
    }
    return messages;
  }

  static Bytes frame(const WireMessage& message) { return FrameDecoder::encode(message.encodeJson(), 1 << 24); }

  std::shared_ptr<net::FakeFabric> fabric_ = std::make_shared<net::FakeFabric>();
  ManualScheduler clock_{100.0};
  SerialQueue idle_{"lane-test-idle"};
  std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace quandrel::testing
