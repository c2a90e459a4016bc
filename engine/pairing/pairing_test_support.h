#pragma once

// Test helpers for pairing: a few device identities made once, a world of
// fake networks on virtual time, a harness that records every callback of a
// coordinator, and a scripted peer that plays the other side of the protocol
// by hand, as bare packets or over a fake connection.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_packet.h"
#include "engine/pairing/pairing_session_crypto.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/net/fake_network.h"
#include "engine/transport/net/tls_network.h"
#include "platform/fake/fake_host_info.h"
#include "platform/platform.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/testing/manual_engine_queue.h"

namespace quandrel::testing {

// The interfaces a scripted peer's card announces.
inline const std::vector<LocalIPv4Interface> kScriptedInterfaces{{"eth0", IPv4Address{{192, 168, 1, 30}}, true, true}};

// The address a scripted peer dials from.
inline constexpr IPv4Address kPeerAddress{{10, 0, 0, 9}};

inline std::string statusEvent(PairingStatus status) { return "status:" + std::string(pairingStatusName(status)); }

// Identities are slow to make: a few are made once per test program.
inline std::shared_ptr<const DeviceIdentity> pairingIdentity(int index) {
  static std::vector<std::shared_ptr<const DeviceIdentity>> identities = [] {
    std::vector<std::shared_ptr<const DeviceIdentity>> made;
    for (int i = 0; i < 6; ++i) {
      std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-pairing-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      made.push_back(std::make_shared<DeviceIdentity>(std::filesystem::path(pattern)));
      std::filesystem::remove_all(pattern);
    }
    return made;
  }();
  return identities.at(static_cast<std::size_t>(index));
}

// Runs the main queue until `done` holds or `seconds` pass; true when it holds.
inline bool waitFor(DrainableMainQueue& main, const std::function<bool()>& done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  main.drain();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    main.waitAndDrain(0.05);
  }
  return true;
}

// Unit tests: every pairing queue and every fake network run on one
// drainable executor, on a manual clock; the test drives both.
class FakeWorld {
public:
  // Runs the pairing queues and the main queue until nothing is left.
  void settle() {
    while (queue.drain() + main.drain() > 0) {
    }
  }
  // Moves the clock on and lets what fell due run.
  void advance(double seconds) {
    clock.advance(seconds);
    settle();
  }
  EngineQueueFactory queues() { return ManualEngineQueue::factory(queue, clock, idle); }

  DrainableMainQueue queue;
  DrainableMainQueue main;
  ManualScheduler clock;
  SerialQueue idle{"test.pairing"};
  std::shared_ptr<net::FakeFabric> fabric = std::make_shared<net::FakeFabric>();
};

// One coordinator with its own identity and network; every callback is
// recorded as an event string in the order it arrived.
class Harness {
public:
  struct Options {
    bool loopback = false;
    std::string name = "Alpha";
    std::uint16_t port = PairingCoordinator::kDefaultPort;
    platform::ServiceFactory<platform::ServiceDiscovery> discovery;
    std::function<Date()> wallClock;
    // This device's addresses for its card (interfaces of its network path).
    std::vector<std::string> addresses{"192.168.1.20"};
    // Which of the test program's identities it has.
    int identity = 0;
  };

  // On the fake network at `address`, on the world's queues and clock.
  Harness(FakeWorld& world, IPv4Address address, Options options)
      : Harness(
            world.main, std::make_unique<net::FakeNetwork>(world.fabric, address, world.queue), world.queues(),
            [&world](const std::function<bool()>& done) {
              world.settle();
              return done();
            },
            std::move(options)) {
    fake = static_cast<net::FakeNetwork*>(network_.get());
  }
  // On real sockets, each coordinator on its own queue.
  Harness(DrainableMainQueue& main, Options options)
      : Harness(
            main, std::make_unique<net::TlsNetwork>(), SerialEngineQueue::factory(),
            [&main](const std::function<bool()>& done) { return waitFor(main, done); }, std::move(options)) {}

  ~Harness() {
    coordinator.reset();
    until([] { return true; });
  }

  // Lets the coordinator run until `done` holds: on the fake network the
  // world settles, on real sockets the main queue runs for up to 10 s.
  bool until(const std::function<bool()>& done) { return until_(done); }

  const DeviceIdentity& identity() const { return *identity_; }
  const Uuid& id() const { return identity_->id(); }
  // Where another device reaches this one's listener (fake network only).
  net::Endpoint endpoint() const { return {fake->localAddress(), port}; }

  // Starts and returns the listener's port (0 when it did not come).
  std::uint16_t start() {
    coordinator->start();
    until([this] { return port != 0; });
    return port;
  }
  // Opens a window and returns its PIN.
  std::string beginWindow(std::optional<PairingRole> role = std::nullopt) {
    lastPIN.clear();
    coordinator->begin(role);
    until([this] { return !lastPIN.empty(); });
    return lastPIN;
  }
  // How many attempts the window has admitted.
  int attempts() {
    auto attempts = std::make_shared<std::atomic<int>>(-1);
    coordinator->readAttempts([attempts](int count) { attempts->store(count); });
    until([&] { return attempts->load() >= 0; });
    return attempts->load();
  }
  bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  int count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  // The events that follow the first `from` (all when empty).
  std::vector<std::string> eventsSince(const std::string& from) const {
    auto start = from.empty() ? events.begin() : std::find(events.begin(), events.end(), from);
    return {start, events.end()};
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.starts_with("status:")) out.push_back(e);
    return out;
  }

  std::shared_ptr<PairingCoordinator> coordinator;
  net::FakeNetwork* fake = nullptr;
  std::vector<std::string> events;
  std::vector<PairingCoordinator::NearbyComputer> nearby;
  std::vector<ConnectionCard> cards;
  std::string lastPIN;
  std::uint16_t port = 0;
  // The workspace model's answer to onAuthenticated; none: hold the reply.
  std::optional<bool> answer = true;
  PairingCoordinator::AuthenticatedReply heldReply;

private:
  Harness(MainQueue& main, std::unique_ptr<net::Network> network, EngineQueueFactory queues,
          std::function<bool(const std::function<bool()>&)> until, Options options)
      : network_(std::move(network)), until_(std::move(until)), identity_(pairingIdentity(options.identity)) {
    PairingCoordinator::Services services{.makeQueue = std::move(queues), .mainQueue = main, .network = *network_};
    services.discovery = options.discovery;
    services.wallClock = options.wallClock;
    services.localInterfaces = [addresses = options.addresses] {
      std::vector<LocalIPv4Interface> interfaces;
      for (const auto& address : addresses)
        interfaces.push_back({"eth0", IPv4Address::parse(address).value(), false, true});
      return interfaces;
    };
    services.hostInfo = &hostInfo_;
    coordinator = PairingCoordinator::make(identity_, options.name, options.port, options.loopback, services);
    record(*coordinator);
  }

  void record(PairingCoordinator& c) {
    c.onNearby = [this](const std::vector<PairingCoordinator::NearbyComputer>& list) {
      nearby = list;
      events.push_back("nearby:" + std::to_string(list.size()));
    };
    c.onPIN = [this](const std::optional<std::string>& pin) {
      if (pin) lastPIN = *pin;
      events.push_back(pin ? "pin:set" : "pin:none");
    };
    c.onStatus = [this](PairingStatus status) { events.push_back(statusEvent(status)); };
    c.onBusy = [this](bool busy) { events.push_back(busy ? "busy:true" : "busy:false"); };
    c.onAuthenticated = [this](const ConnectionCard& card, PairingCoordinator::AuthenticatedReply reply) {
      cards.push_back(card);
      events.push_back("authenticated");
      if (answer) {
        reply(*answer);
      } else {
        heldReply = std::move(reply);
      }
    };
    c.onCompleted = [this](const Uuid& peer) { events.push_back("completed:" + peer.toString()); };
    c.onListening = [this](std::uint16_t p) {
      port = p;
      events.push_back("listening");
    };
    c.onNetworkAccess = [this](std::optional<bool> access) {
      events.push_back(access ? (*access ? "access:true" : "access:false") : "access:none");
    };
  }

  std::unique_ptr<net::Network> network_;
  std::function<bool(const std::function<bool()>&)> until_;
  // Kernel "6.1.0-test": the coordinator advertises "6.1".
  platform::FakeHostInfo hostInfo_;
  std::shared_ptr<const DeviceIdentity> identity_;
};

// The payloads of frames that this side sent, as packets.
inline std::vector<PairingPacket> packetsOf(const std::vector<Bytes>& frames) {
  FrameDecoder decoder(PairingPacket::kLimit);
  std::vector<PairingPacket> packets;
  for (const Bytes& frame : frames)
    for (const Bytes& payload : decoder.append(frame)) packets.push_back(PairingPacket::decode(payload));
  return packets;
}

// The other side of a pairing, played by hand: makes its packets, keeps its
// key exchange and cards, and reads what it is sent. Initiator by default.
class ScriptedPeer {
public:
  using Packet = PairingPacket;

  explicit ScriptedPeer(int identity = 1) : identity_(pairingIdentity(identity)) {}

  const Uuid& id() const { return identity_->id(); }
  const DeviceIdentity& identity() const { return *identity_; }

  Packet hello(std::string name = "Scripted") const {
    Packet p;
    p.kind = "hello";
    p.session = crypto.session;
    p.id = id();
    p.name = std::move(name);
    return p;
  }
  Packet withData(std::string_view kind, Bytes data) const {
    Packet p;
    p.kind = std::string(kind);
    p.session = crypto.session;
    p.data = std::move(data);
    return p;
  }
  // Makes this side's key exchange; `peer` is the other device's id.
  Packet exchangePacket(std::string_view pin, const Uuid& peer) {
    const Uuid& client = crypto.initiating ? id() : peer;
    const Uuid& server = crypto.initiating ? peer : id();
    exchange_ = std::make_unique<PINKeyExchange>(pin, crypto.initiating, crypto.session, client, server);
    const auto& message = exchange_->message();
    return withData("exchange", Bytes(message.begin(), message.end()));
  }
  void finishExchange(const Packet& theirs) { crypto.key = exchange_->finish(*theirs.data, crypto.session); }
  // This side's card as JSON, the way a coordinator writes one.
  Bytes cardJson(std::string name = "Scripted", std::optional<PairingRole> role = std::nullopt,
                 std::optional<Date> now = std::nullopt) const {
    ConnectionCard card = identity_->card(name, now.value_or(Date::now()), kScriptedInterfaces);
    card.setPairingRole(role);
    return json::serializeBytes(card.toJson());
  }
  Packet sealedCard(Bytes json) {
    crypto.localCard = json;
    return withData("card", crypto.sealCard(json));
  }
  // Opens the other side's card and remembers it for the confirmations.
  ConnectionCard openCard(const Packet& theirs) {
    Bytes plaintext = crypto.openCard(*theirs.data);
    crypto.remoteCard = plaintext;
    return json::decode<ConnectionCard>(json::parse(plaintext));
  }
  Packet confirmation(std::string_view kind, PairingWord word) const {
    const auto value = crypto.confirmation(word);
    return withData(kind, Bytes(value.begin(), value.end()));
  }

  PairingSessionCrypto crypto{Uuid::random(), true};

private:
  std::shared_ptr<const DeviceIdentity> identity_;
  std::unique_ptr<PINKeyExchange> exchange_;
};

// A scripted peer on the fake network: a plain connection from its own
// address, whose arrivals are decoded as packets while the world settles.
class FakePeer : public ScriptedPeer {
public:
  FakePeer(FakeWorld& world, IPv4Address address, int identity = 1)
      : ScriptedPeer(identity), world_(world), network_(world.fabric, address, world.queue) {}
  ~FakePeer() {
    if (connection_) connection_->cancel();
    world_.settle();
  }

  void connect(const net::Endpoint& to) {
    connection_ = network_.connect(to, {.transport = net::Transport::plainStream}, world_.idle);
    connection_->start();
    receive();
  }
  void sendRaw(Bytes bytes) {
    connection_->send(std::move(bytes), [](std::optional<NetworkError>) {});
  }
  void send(const Packet& packet) { sendRaw(packet.frame()); }
  // The next packet received (after settling); nothing when none is there.
  std::optional<Packet> read() {
    world_.settle();
    if (received_.empty()) return std::nullopt;
    Packet next = std::move(received_.front());
    received_.pop_front();
    return next;
  }
  // The other side has ended the connection (after settling).
  bool closedByPeer() {
    world_.settle();
    return ended_;
  }
  void close() {
    connection_->cancel();
    world_.settle();
  }
  const std::shared_ptr<net::Connection>& connection() const { return connection_; }

private:
  void receive() {
    connection_->receive(PairingHandshake::kReceiveChunkBytes,
                         [this](Bytes content, bool isComplete, std::optional<NetworkError> error) {
                           for (Bytes& payload : decoder_.append(content)) received_.push_back(Packet::decode(payload));
                           if (isComplete || error) {
                             ended_ = true;
                             return;
                           }
                           receive();
                         });
  }

  FakeWorld& world_;
  net::FakeNetwork network_;
  std::shared_ptr<net::Connection> connection_;
  FrameDecoder decoder_{PairingPacket::kLimit};
  std::deque<Packet> received_;
  bool ended_ = false;
};

}  // namespace quandrel::testing
