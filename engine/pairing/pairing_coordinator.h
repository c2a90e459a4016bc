#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame_decoder.h"
#include "engine/pairing/pairing_session_crypto.h"
#include "engine/pairing/pairing_status.h"
#include "engine/pairing/pairing_window.h"
#include "engine/pairing/pin_key_exchange.h"
#include "engine/transport/connection_card.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/network_error.h"
#include "engine/transport/pairing_role.h"
#include "engine/transport/local_ipv4_interface.h"
#include "platform/host_info.h"
#include "platform/platform.h"
#include "platform/service_discovery.h"
#include "runtime/json.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/scheduler.h"
#include "runtime/serial_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

class PairingConnection;
class PairingListener;

// PIN pairing between two devices on one local network: a plain TCP listener
// advertised through DNS-SD, a browse for the same service that lists the
// nearby devices, the pairing window with its PIN, and at most one pairing
// session at a time (incoming or outgoing) with its packet protocol.
//
// Threads: every public operation may be called from any thread, returns at
// once and does its work on the pairing queue "com.brightwerks.Quandrel.pairing",
// in the order of the calls. All state lives on that queue. Every `onX`
// callback is posted to the main queue, each as its own task, in the order the
// events happened; the pairing queue never waits for the main queue. Set the
// callbacks right after `make`, before `start`.
//
// Lifetime: made with `make`, whose handle belongs to the owner; handlers and
// timers hold the coordinator weakly. When the owner's last handle goes, the
// coordinator is released there and then, however long a handler still
// holds the object: the listener, the browse, the advertisement and any
// session are closed on the pairing queue (the owner waits for that), and no
// further callback is delivered, also none already posted. The services it
// was given may go right after.
class PairingCoordinator : public std::enable_shared_from_this<PairingCoordinator> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.pairing";
  static constexpr std::string_view kLogCategory = "pairing";
  static constexpr std::uint16_t kDefaultPort = 42471;
  static constexpr std::string_view kServiceType = "_quandrel-pair._tcp";

  // TXT record keys and fixed values.
  static constexpr std::string_view kTxtName = "name";
  static constexpr std::string_view kTxtVersion = "version";
  static constexpr std::string_view kTxtPairing = "pairing";
  static constexpr std::string_view kTxtOS = "os";
  static constexpr std::string_view kTxtVersionValue = "1";
  // DNS-SD carries each TXT entry as one "key=value" string of at most 255 bytes.
  static constexpr std::size_t kMaximumTxtEntryBytes = 255;

  // Names are user-perceived characters (grapheme clusters).
  static constexpr std::size_t kMaximumNameCharacters = 128;
  static constexpr std::size_t kMaximumSystemVersionCharacters = 16;
  static constexpr std::string_view kNearbyMacName = "Nearby Mac";
  static constexpr std::string_view kOtherMacName = "the other Mac";
  static constexpr std::string_view kInitialLocalName = "Mac";

  static constexpr std::int64_t kProtocolVersion = 1;
  // Largest packet JSON, both ways; a chunk read holds one frame and its prefix.
  static constexpr std::int64_t kPacketLimit = 16384;
  static constexpr std::size_t kReceiveChunkBytes = 16388;
  // A whole session, the workspace model's saving included.
  static constexpr double kSessionTimeout = 12;
  static constexpr double kWindowLifetime = PairingWindow::kLifetime;

  // Packet kinds.
  static constexpr std::string_view kHello = "hello";
  static constexpr std::string_view kExchange = "exchange";
  static constexpr std::string_view kCard = "card";
  static constexpr std::string_view kConfirm = "confirm";
  static constexpr std::string_view kAccepted = "accepted";
  static constexpr std::string_view kDone = "done";

  // One device found by browsing.
  struct NearbyMac {
    Uuid id;                        // its device identifier (the advertised instance name)
    std::string name;               // advertised name cut to 128 characters, or "Nearby Mac"
    std::string systemVersion;      // advertised system version cut to 16 characters, or empty
    net::Endpoint endpoint;         // where `pair` connects
    bool pairingAvailable = false;  // it advertises an open pairing window

    friend bool operator==(const NearbyMac&, const NearbyMac&) = default;
  };

  // One pairing packet: a JSON object framed on the stream.
  struct Packet {
    std::int64_t version = kProtocolVersion;
    std::string kind;
    Uuid session;
    std::optional<Uuid> id;           // "hello" only
    std::optional<std::string> name;  // "hello" only
    std::optional<Bytes> data;        // every kind but "hello"

    json::Json toJson() const;
    // json::DecodeError unless `value` is an object with an integer
    // `version`, a text `kind` and a UUID `session`, and the optional keys,
    // when present, have their forms. Unknown keys are ignored.
    static Packet fromJson(const json::Json& value);
    // The JSON of one received payload; json::DecodeError as above.
    static Packet decode(ByteSpan payload);

    friend bool operator==(const Packet&, const Packet&) = default;
  };

  // What the coordinator uses of the rest of the program; references outlive it.
  struct Services {
    MainQueue& mainQueue;
    // Makes the advertising and browsing service for the pairing queue; none
    // (or a service the platform lacks): nothing is advertised or browsed.
    platform::ServiceFactory<platform::ServiceDiscovery> discovery;
    // Clock and timers (window expiry, session time-out); their functions may
    // run on any thread. None: the real uptime clock on the pairing queue.
    Scheduler* scheduler = nullptr;
    // Wall clock for cards; none: Date::now().
    std::function<Date()> wallClock;
    // This machine's interfaces (SharedNetworkPathObserver::localInterfaces);
    // its card announces their hosts as the identity's own card does
    // (announcedIPv4Hosts). None: the card announces no host.
    LocalInterfaceLookup localInterfaces;
    // Where the "os" TXT value comes from (systemVersionText); none: empty.
    platform::HostInfo* hostInfo = nullptr;
  };

  using AuthenticatedReply = std::function<void(bool saved)>;

  // Creates the coordinator; nothing starts. `name` is cut to 128 characters.
  static std::shared_ptr<PairingCoordinator> make(std::shared_ptr<const DeviceIdentity> identity, std::string name,
                                                  std::uint16_t port, bool loopbackOnly, Services services);
  ~PairingCoordinator();
  PairingCoordinator(const PairingCoordinator&) = delete;
  PairingCoordinator& operator=(const PairingCoordinator&) = delete;

  // Listens, advertises and browses (in loopback-only mode: listens on
  // 127.0.0.1 only). Does nothing while running.
  void start();
  // Ends the window and the session, then stops listening and browsing.
  void stop();
  // Stores the name cut to 128 characters and re-advertises.
  void setName(std::string name);
  // Opens a new pairing window with a fresh PIN, offering `role`.
  void begin(std::optional<PairingRole> role);
  // Closes the window and cancels the session.
  void end();
  // Starts an outgoing attempt to `endpoint`; `expected`: the device
  // identifier the other device must have.
  void pair(net::Endpoint endpoint, std::optional<Uuid> expected, std::string pin);
  // Cancels the session and reports `cancelled`.
  void cancelRequest();

  // Waits until every operation called before has run on the pairing queue.
  // Must not be called on the pairing queue.
  void sync();
  // Attempts the current window has admitted (waits for the pairing queue).
  int windowAttempts();

  // The nearby list for one browse result set: results that are not an IPv4
  // service endpoint, whose instance name is not a UUID, that are this device
  // (`ownID`) or a device already listed are dropped; the rest is sorted
  // stably by name in the localized standard order (case only breaks ties,
  // digit runs compare as numbers).
  static std::vector<NearbyMac> nearbyList(const std::vector<platform::DiscoveredService>& results, const Uuid& ownID);
  // True when `a` sorts strictly before `b` in that order.
  static bool namesInOrder(std::string_view a, std::string_view b);
  // The TXT record this device advertises. The "name" value is cut at a
  // user-perceived character boundary so that "name=<value>" fits 255 bytes.
  static platform::TxtRecord txtRecord(std::string_view name, bool acceptingPairing, std::string_view systemVersion);
  // "major.minor" of a kernel release text ("6.1.0-18-amd64" gives "6.1");
  // empty when it does not start that way.
  static std::string majorMinor(std::string_view release);
  // This system's version for the "os" TXT entry: the kernel's major.minor.
  static std::string systemVersionText(const platform::HostInfo& hostInfo);

  // Callbacks (main queue), see the class comment.
  std::function<void(const std::vector<NearbyMac>& nearby)> onNearby;
  // The new PIN when a window opens; nothing when it closes.
  std::function<void(const std::optional<std::string>& pin)> onPIN;
  std::function<void(const std::string& status)> onStatus;
  std::function<void(bool busy)> onBusy;
  // The other device proved it knows the PIN and its card is valid: store it
  // and call the reply exactly once (any thread), true when it was saved.
  std::function<void(const ConnectionCard& card, AuthenticatedReply reply)> onAuthenticated;
  std::function<void(const Uuid& peer)> onCompleted;
  std::function<void(std::uint16_t port)> onListening;
  // Evidence about local-network access: true works, false denied, nothing unknown.
  std::function<void(std::optional<bool> access)> onNetworkAccess;

private:
  enum class Phase { hello, exchange, card, accepted, confirm, persisting, done };
  struct Session;

  PairingCoordinator(std::shared_ptr<const DeviceIdentity> identity, std::string name, std::uint16_t port,
                     bool loopbackOnly, Services services);

  // Service (pairing_coordinator.cpp).
  void async(std::function<void(PairingCoordinator&)> work);
  std::shared_ptr<WorkItem> after(double seconds, std::function<void(PairingCoordinator&)> work);
  void post(std::function<void(PairingCoordinator&)> callback);
  void report(PairingStatus status);
  void postPIN(std::optional<std::string> pin);
  void startOnQueue();
  void stopOnQueue();
  void beginOnQueue(std::optional<PairingRole> role);
  void endOnQueue();
  // No PIN, no expiry, no session, not accepting (advertised), onPIN(none).
  void closeWindow();
  void pairOnQueue(net::Endpoint endpoint, std::optional<Uuid> expected, std::string pin);
  void updateAdvertisement();
  void listenerState(const std::shared_ptr<PairingListener>& listener, const ConnectionState& state);
  void admit(std::shared_ptr<PairingConnection> connection);
  void expire(std::uint64_t generation);
  void cancelActive();
  // The owner's last handle is gone: close everything on the queue, once.
  void shutdown();
  void release();
  // The coordinator behind `weak`, unless it is gone or released.
  static std::shared_ptr<PairingCoordinator> live(const std::weak_ptr<PairingCoordinator>& weak);

  // Discovery (pairing_coordinator_discovery.cpp).
  void startBrowsing();
  void browseResults(const std::vector<platform::DiscoveredService>& results);
  void browseState(platform::BrowseState state, bool accessDenied);

  // Session protocol (pairing_session.cpp).
  void run(const std::shared_ptr<Session>& session);
  void connectionState(const std::shared_ptr<Session>& session, const ConnectionState& state);
  void receive(const std::shared_ptr<Session>& session);
  void received(const std::shared_ptr<Session>& session, Bytes data, bool ended);
  void send(const Packet& packet, const std::shared_ptr<Session>& session,
            std::function<void(PairingCoordinator&)> completion = nullptr);
  void consume(const Packet& packet, const std::shared_ptr<Session>& session);
  void consumeHello(const Packet& packet, const std::shared_ptr<Session>& session);
  void consumeCard(const Packet& packet, const std::shared_ptr<Session>& session);
  void sendCard(const std::shared_ptr<Session>& session);
  void handOver(const std::shared_ptr<Session>& session);
  void reply(const std::shared_ptr<Session>& session, bool saved);
  void failSession(const std::shared_ptr<Session>& session, PairingStatus status);
  void complete(const std::shared_ptr<Session>& session);
  void timeoutFired(const Uuid& token);
  Packet packet(std::string_view kind, const Session& session) const;
  bool isActive(const std::shared_ptr<Session>& session) const { return session && active_ == session; }
  // Debug builds check that pairing state is touched on the pairing queue only.
  void assertOnQueue() const { assert(queue_->isCurrent()); }

  // Declared first: released last, after everything that lives on it.
  // Shared only so that discovery callbacks can reach it without holding the
  // coordinator itself.
  std::shared_ptr<SerialQueue> queue_;
  std::unique_ptr<Scheduler> ownScheduler_;
  Scheduler* scheduler_;
  MainQueue& mainQueue_;
  // Null when there is none.
  std::unique_ptr<platform::ServiceDiscovery> discovery_;
  std::function<Date()> wallClock_;
  std::function<std::vector<std::string>()> localAddresses_;
  std::string systemVersion_;
  Logger logger_{std::string(kLogCategory)};

  std::shared_ptr<const DeviceIdentity> identity_;
  std::string name_;
  std::uint16_t port_;
  bool loopback_;
  std::shared_ptr<PairingListener> listener_;
  std::unique_ptr<platform::ServiceDiscovery::Publication> advertisement_;
  std::unique_ptr<platform::ServiceDiscovery::Browse> browser_;
  std::shared_ptr<Session> active_;
  PairingWindow window_;
  std::shared_ptr<WorkItem> expiry_;
  std::uint64_t expiryGeneration_ = 0;
  bool running_ = false;
  std::optional<PairingRole> pairingRole_;
  bool acceptingPairing_ = false;
  // Set once the owner let go; read by handlers on any thread.
  std::atomic<bool> released_{false};
};

}  // namespace quandrel
