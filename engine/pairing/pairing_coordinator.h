#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pairing/pairing_handshake.h"
#include "engine/pairing/pairing_status.h"
#include "engine/pairing/pairing_window.h"
#include "engine/transport/connection_card.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/local_ipv4_interface.h"
#include "engine/transport/net/endpoint.h"
#include "engine/transport/net/network.h"
#include "engine/transport/network_error.h"
#include "engine/transport/pairing_role.h"
#include "engine/transport/source_backoff.h"
#include "platform/host_info.h"
#include "platform/platform.h"
#include "platform/service_discovery.h"
#include "runtime/engine.h"
#include "runtime/engine_queue.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// PIN pairing between two devices on one local network: a plain TCP listener
// advertised through DNS-SD, a browse for the same service that lists the
// nearby devices, the pairing window with its PIN, and at most one pairing
// session at a time (incoming or outgoing), whose packets a PairingHandshake
// decides; the coordinator moves their bytes and runs their timers.
//
// Incoming connections: anyone on the network can open one, so a connection
// costs nothing until it has earned it. While the window admits attempts and
// no session runs, a new connection waits half-open, a few at most
// (PairingAdmission: per source address and in all, a newcomer displacing
// the oldest). A waiting connection's valid hello is answered with this
// side's hello, and it waits on, half-open, for the initiator's key-exchange
// message (its guess of the PIN); a connection that sends anything else is
// closed without a report. The first guess makes its connection the session,
// counts one attempt of the window and closes the other waiting connections.
// Each has kGuessTimeout (PairingHandshake) from its arrival to guess, and
// is then closed without a report, so hellos from any number of addresses
// never hold the session, never show the person a failure, and never keep
// the person's own connection from its guess. A source whose waiting
// connection ends before its guess (timed out, closed, broken, displaced) is
// then refused for a while, longer each time it does so again
// (SourceBackoff: 1 s doubling up to 30 s, forgotten after a quiet minute,
// forgiven by a guess), so sources reopening what gives way cannot churn the
// room. Sessions and connections this side ends (a new window, end, stop,
// expiry, an outgoing attempt) count for nothing. The window's attempt rules
// are untouched: no attempt is counted for a connection that never guessed.
//
// Threads: every public operation may be called from any thread, returns at
// once and does its work on the pairing queue "com.brightwerks.Quandrel.pairing",
// in the order of the calls. All state lives on that queue, and the network
// objects are made for it. Every `onX` callback is posted to the main queue,
// each as its own task, in the order the events happened; the pairing queue
// never waits for the main queue, nor the main queue for it. Set the
// callbacks right after `make`, before `start`.
//
// Lifetime: an engine (runtime/engine.h). `make` returns the owner's handle;
// when it goes, the listener, the browse, the advertisement and every
// connection are closed on the pairing queue (the owner waits for that), and
// no further callback is delivered, also none already posted. The services
// it was given may go right after.
class PairingCoordinator : public Engine<PairingCoordinator> {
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
  static constexpr std::string_view kNearbyComputerName = "Nearby computer";

  static constexpr double kWindowLifetime = PairingWindow::kLifetime;

  // One device found by browsing.
  struct NearbyComputer {
    Uuid id;                    // its device identifier (the advertised instance name)
    std::string name;           // advertised name cut to 128 characters, or "Nearby computer"
    std::string systemVersion;  // advertised system version cut to 16 characters, or empty
    // The advertised service, and its address once the browse resolved it.
    // `pair` connects to the address, or resolves the service first.
    platform::ServiceInstance service;
    std::optional<net::Endpoint> endpoint;
    bool pairingAvailable = false;  // it advertises an open pairing window

    friend bool operator==(const NearbyComputer&, const NearbyComputer&) = default;
  };

  // What the coordinator uses of the rest of the program; references outlive it.
  struct Services {
    // Makes the pairing queue (kQueueLabel), with its clock and timers.
    EngineQueueFactory makeQueue;
    MainQueue& mainQueue;
    // Plain TCP (net::Transport::plainStream) for the listener and every
    // pairing connection.
    net::Network& network;
    // Makes the advertising and browsing service for the pairing queue; none
    // (or a service the platform lacks): nothing is advertised or browsed.
    platform::ServiceFactory<platform::ServiceDiscovery> discovery;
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
  ~PairingCoordinator() = default;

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
  // The same for a nearby device the browse has not resolved: its service is
  // resolved to an IPv4 address first ("unreachable" when it cannot be).
  void pair(platform::ServiceInstance service, std::optional<Uuid> expected, std::string pin);
  // Cancels the session and reports `cancelled`.
  void cancelRequest();

  // Tests: `reply` hears, on the pairing queue, how many attempts the current
  // window has admitted.
  void readAttempts(std::function<void(int attempts)> reply);

  // The nearby list for one browse result set: one entry per device, from
  // its first result with an IPv4 address, else its first result (listed
  // without an address, resolved when pairing); results whose instance name
  // is not a UUID and this device's own (`ownID`) are dropped. Sorted stably
  // by name in the localized standard order (case only breaks ties, digit
  // runs compare as numbers).
  static std::vector<NearbyComputer> nearbyList(const std::vector<platform::DiscoveredService>& results,
                                                const Uuid& ownID);
  // The nearby entry one browse result makes.
  static NearbyComputer nearbyComputer(const Uuid& id, const platform::DiscoveredService& result);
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
  std::function<void(const std::vector<NearbyComputer>& nearby)> onNearby;
  // The new PIN when a window opens; nothing when it closes.
  std::function<void(const std::optional<std::string>& pin)> onPIN;
  std::function<void(PairingStatus status)> onStatus;
  std::function<void(bool busy)> onBusy;
  // The other device proved it knows the PIN and its card is valid: store it
  // and call the reply exactly once (any thread), true when it was saved.
  // What was saved stays: if the session then ends before the other device
  // confirms that it saved this one (its final packet lost, its own save
  // failed, the time-out), the status is `completionFailed`.
  std::function<void(const ConnectionCard& card, AuthenticatedReply reply)> onAuthenticated;
  std::function<void(const Uuid& peer)> onCompleted;
  std::function<void(std::uint16_t port)> onListening;
  // Evidence about local-network access: true works, false denied. Service
  // discovery that is not running (or stops) says nothing about access: it
  // is reported as the status `discoveryUnavailable` only.
  std::function<void(std::optional<bool> access)> onNetworkAccess;

private:
  friend class Engine<PairingCoordinator>;
  struct Session;
  using SessionPtr = std::shared_ptr<Session>;

  PairingCoordinator(std::shared_ptr<const DeviceIdentity> identity, std::string name, std::uint16_t port,
                     bool loopbackOnly, Services services);
  // The owner let go: close everything, quietly (runtime/engine.h).
  void releaseOnQueue();

  // Service (pairing_coordinator.cpp).
  void report(PairingStatus status);
  void postPIN(std::optional<std::string> pin);
  void postBusy(bool busy);
  void startOnQueue();
  void stopOnQueue();
  void beginOnQueue(std::optional<PairingRole> role);
  // No PIN, no expiry, no session, not accepting (advertised), onPIN(none).
  void closeWindow();
  void pairOnQueue(net::Endpoint endpoint, std::optional<Uuid> expected, std::string pin);
  void resolveAndPair(const platform::ServiceInstance& service, std::optional<Uuid> expected, std::string pin);
  void updateAdvertisement();
  void listenerState(const std::shared_ptr<net::Listener>& listener, const ConnectionState& state);
  void listenerReady();
  void expire(std::uint64_t generation);
  // Ends the active session and every waiting connection quietly; posts onBusy(false).
  void cancelActive();

  // Discovery (pairing_coordinator_discovery.cpp).
  void startBrowsing();
  void browseResults(const std::vector<platform::DiscoveredService>& results);
  void browseState(platform::BrowseState state, bool accessDenied);

  // Sessions: connections, bytes and timers (pairing_session.cpp).
  void admit(std::shared_ptr<net::Connection> connection);
  void run(const SessionPtr& session);
  void connectionState(const SessionPtr& session, const ConnectionState& state);
  void receive(const SessionPtr& session);
  void received(const SessionPtr& session, const Bytes& content, bool ended);
  // Gives the session's handshake one input and acts on its step.
  void drive(const SessionPtr& session, const std::function<PairingHandshake::Step(PairingHandshake&)>& input);
  void follow(const SessionPtr& session, PairingHandshake::Step step);
  // A waiting connection guessed: it becomes the session unless one runs.
  bool promote(const SessionPtr& session);
  void guess(const SessionPtr& session);
  // Sends `frames` in order; `completes`: pairing is complete once the last is sent.
  void send(const SessionPtr& session, std::vector<Bytes> frames, bool completes);
  void handOver(const SessionPtr& session, ConnectionCard card);
  void reply(const SessionPtr& session, bool saved);
  void armTimer(const SessionPtr& session);
  void tick(const SessionPtr& session);
  void complete(const SessionPtr& session);
  // Ends a waiting connection or the active session once. The active
  // session posts onBusy(false), and with `status` logs the failure and
  // reports it; a waiting connection ends without a word.
  void endSession(const SessionPtr& session, std::optional<PairingStatus> status);
  void dropWaiting();
  static bool isCurrent(const SessionPtr& session);
  PairingHandshake::Local local() const;

  net::Network& network_;
  // Made for the pairing queue; null when there is none.
  std::unique_ptr<platform::ServiceDiscovery> discovery_;
  std::function<Date()> wallClock_;
  std::function<std::vector<std::string>()> localAddresses_;
  std::string systemVersion_;
  Logger logger_{std::string(kLogCategory)};

  std::shared_ptr<const DeviceIdentity> identity_;
  std::string name_;
  std::uint16_t port_;
  bool loopback_;
  std::shared_ptr<net::Listener> listener_;
  bool listenerReady_ = false;
  // The last browse state reported discovery as off (pairing queue).
  bool discoveryUnavailable_ = false;
  std::unique_ptr<platform::ServiceDiscovery::Publication> advertisement_;
  std::unique_ptr<platform::ServiceDiscovery::Browse> browser_;
  // The resolution an outgoing attempt waits for, with the typed PIN.
  std::unique_ptr<platform::ServiceDiscovery::Resolution> resolution_;
  std::string resolutionPIN_;
  // The one session past its hello (incoming) or the outgoing attempt.
  SessionPtr active_;
  // Incoming connections waiting, half-open, for their guess, oldest first.
  std::vector<SessionPtr> waiting_;
  // Sources whose connections ended before their guess.
  SourceBackoff squatters_;
  PairingWindow window_;
  std::shared_ptr<WorkItem> expiry_;
  std::uint64_t expiryGeneration_ = 0;
  bool running_ = false;
  std::optional<PairingRole> pairingRole_;
  bool acceptingPairing_ = false;
};

}  // namespace quandrel
