#pragma once

// Test helpers for the pairing coordinator: a harness that records every
// callback, and a scripted peer that speaks the pairing protocol by hand over
// a blocking loopback socket.

#include <poll.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_coordinator.h"
#include "engine/pairing/pairing_session_crypto.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/pairing/test_folder.h"
#include "engine/transport/device_identity.h"
#include "platform/fake/fake_host_info.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"

namespace quandrel::testing {

// The interfaces a scripted peer's card announces.
inline const std::vector<LocalIPv4Interface> kScriptedInterfaces{{"eth0", IPv4Address{{192, 168, 1, 30}}, true, true}};

inline std::string statusEvent(PairingStatus status) { return "status:" + std::string(rawValue(status)); }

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

// One coordinator with its own identity; every callback is recorded as an
// event string in the order it arrived.
class Harness {
public:
  struct Options {
    bool loopback = true;
    std::string name = "Alpha";
    std::uint16_t port = 0;
    platform::ServiceFactory<platform::ServiceDiscovery> discovery;
    std::function<Date()> wallClock;
    // This device's addresses for its card (interfaces of its network path).
    std::vector<std::string> addresses{"192.168.1.20"};
  };

  Harness(DrainableMainQueue& main, ManualScheduler& scheduler, Options options)
      : main_(main), identity_(std::make_shared<DeviceIdentity>(folder_.path())) {
    PairingCoordinator::Services services{main};
    services.discovery = options.discovery;
    services.scheduler = &scheduler;
    services.wallClock = options.wallClock;
    services.localInterfaces = [addresses = options.addresses] {
      std::vector<LocalIPv4Interface> interfaces;
      for (const auto& address : addresses)
        interfaces.push_back({"eth0", IPv4Address::parse(address).value(), false, true});
      return interfaces;
    };
    services.hostInfo = &hostInfo_;
    coordinator = PairingCoordinator::make(identity_, options.name, options.port, options.loopback, services);
    auto& c = *coordinator;
    c.onNearby = [this](const std::vector<PairingCoordinator::NearbyMac>& list) {
      nearby = list;
      events.push_back("nearby:" + std::to_string(list.size()));
    };
    c.onPIN = [this](const std::optional<std::string>& pin) {
      if (pin) lastPIN = *pin;
      events.push_back(pin ? "pin:set" : "pin:none");
    };
    c.onStatus = [this](const std::string& text) { events.push_back("status:" + text); };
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

  ~Harness() {
    coordinator.reset();
    main_.drain();
  }

  const DeviceIdentity& identity() const { return *identity_; }
  const Uuid& id() const { return identity_->id(); }

  // Starts and waits for the listener's port.
  std::uint16_t startListening() {
    coordinator->start();
    waitFor(main_, [this] { return port != 0; });
    return port;
  }
  // Opens a window and waits for its PIN.
  std::string beginWindow(std::optional<PairingRole> role = std::nullopt) {
    lastPIN.clear();
    coordinator->begin(role);
    waitFor(main_, [this] { return !lastPIN.empty(); });
    flush();  // the expiry is scheduled once the whole operation has run
    return lastPIN;
  }
  // Runs everything queued so far on the pairing queue, then the main queue.
  void flush() {
    coordinator->sync();
    main_.drain();
  }
  bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  bool waitForEvent(const std::string& event, double seconds = 10) {
    return waitFor(
        main_, [&] { return has(event); }, seconds);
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
  std::vector<std::string> events;
  std::vector<PairingCoordinator::NearbyMac> nearby;
  std::vector<ConnectionCard> cards;
  std::string lastPIN;
  std::uint16_t port = 0;
  // The workspace model's answer to onAuthenticated; none: hold the reply.
  std::optional<bool> answer = true;
  PairingCoordinator::AuthenticatedReply heldReply;

private:
  DrainableMainQueue& main_;
  // Kernel "6.1.0-test": the coordinator advertises "6.1".
  platform::FakeHostInfo hostInfo_;
  TestFolder folder_;
  std::shared_ptr<const DeviceIdentity> identity_;
};

// A device that speaks the pairing protocol by hand, one blocking step at a
// time, with a time limit on every wait.
class ScriptedPeer {
public:
  using Packet = PairingCoordinator::Packet;

  ScriptedPeer() : identity_(folder_.path()), socket_(io_), acceptor_(io_) {}

  const Uuid& id() const { return identity_.id(); }
  const DeviceIdentity& identity() const { return identity_; }

  void connect(std::uint16_t port) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    socket_.set_option(asio::ip::tcp::no_delay(true));
  }
  // Listens on 127.0.0.1 and returns the port; `acceptOne` takes one connection.
  std::uint16_t listen() {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
    return acceptor_.local_endpoint().port();
  }
  bool acceptOne(double seconds = 10) {
    if (!readable(acceptor_.native_handle(), seconds)) return false;
    acceptor_.accept(socket_);
    return true;
  }

  void sendRaw(ByteSpan bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }
  static Bytes frame(const Packet& packet) {
    return FrameDecoder::encode(json::serializeBytes(packet.toJson()), PairingCoordinator::kPacketLimit);
  }
  void send(const Packet& packet) { sendRaw(frame(packet)); }

  // The next packet; nothing when the connection closes or nothing arrives in time.
  std::optional<Packet> read(double seconds = 10) {
    std::array<std::uint8_t, 4> header{};
    if (!readExactly(header.data(), header.size(), seconds)) return std::nullopt;
    const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) |
                               (std::size_t(header[2]) << 8) | std::size_t(header[3]);
    Bytes payload(length);
    if (!readExactly(payload.data(), payload.size(), seconds)) return std::nullopt;
    return Packet::decode(payload);
  }
  // True when the other side closes the connection (after any packets still in flight).
  bool closedByPeer(double seconds = 10) {
    std::array<std::uint8_t, 512> sink{};
    for (;;) {
      if (!readable(socket_.native_handle(), seconds)) return false;
      std::error_code error;
      const std::size_t n = socket_.read_some(asio::buffer(sink), error);
      if (error || n == 0) return true;
    }
  }
  void close() {
    std::error_code ignored;
    socket_.close(ignored);
  }

  // ---- protocol steps ----

  Packet hello(std::string name = "Scripted") const {
    Packet p;
    p.kind = "hello";
    p.session = crypto.session;
    p.id = identity_.id();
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
  // Makes this side's key exchange; `peer` is the coordinator's device id.
  Packet exchangePacket(std::string_view pin, const Uuid& peer) {
    const Uuid& client = crypto.initiating ? identity_.id() : peer;
    const Uuid& server = crypto.initiating ? peer : identity_.id();
    exchange_ = std::make_unique<PINKeyExchange>(pin, crypto.initiating, crypto.session, client, server);
    const auto& message = exchange_->message();
    return withData("exchange", Bytes(message.begin(), message.end()));
  }
  void finishExchange(const Packet& theirs) { crypto.key = exchange_->finish(*theirs.data, crypto.session); }
  // This side's card as JSON, the way the coordinator writes one.
  Bytes cardJson(std::string name = "Scripted", std::optional<PairingRole> role = std::nullopt,
                 std::optional<Date> now = std::nullopt) const {
    ConnectionCard card = identity_.card(name, now.value_or(Date::now()), kScriptedInterfaces);
    card.setPairingRole(role);
    return json::serializeBytes(card.toJson());
  }
  Packet sealedCard(Bytes json) {
    crypto.localCard = json;
    return withData("card", crypto.sealCard(json));
  }
  // Opens the coordinator's card and remembers it for the confirmations.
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
  static bool readable(int fd, double seconds) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(seconds * 1000)) == 1;
  }
  bool readExactly(std::uint8_t* out, std::size_t count, double seconds) {
    std::size_t done = 0;
    while (done < count) {
      if (!readable(socket_.native_handle(), seconds)) return false;
      std::error_code error;
      const std::size_t n = socket_.read_some(asio::buffer(out + done, count - done), error);
      if (error || n == 0) return false;
      done += n;
    }
    return true;
  }

  TestFolder folder_;
  DeviceIdentity identity_;
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<PINKeyExchange> exchange_;
};

}  // namespace quandrel::testing
