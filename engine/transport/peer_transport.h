#pragma once

#include <expected>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/input_route.h"
#include "engine/transport/lane_kind.h"
#include "engine/transport/lane_status.h"
#include "engine/transport/receive_error.h"
#include "engine/transport/net/handshake_admission.h"
#include "engine/transport/net/network.h"
#include "engine/transport/network_path_snapshot.h"
#include "engine/transport/shared_network_path_observer.h"
#include "engine/transport/source_backoff.h"
#include "engine/transport/trusted_peer.h"
#include "engine/wire/wire_message.h"
#include "engine/wire/workspace_installed_version.h"
#include "platform/platform.h"
#include "platform/service_discovery.h"
#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/engine.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

class ExclusiveEngineQueue;
class InputDatagramLane;

// One lane between paired devices: a listener on a fixed port, at most one
// certificate-pinned secure channel per trusted peer (TLS 1.3 over TCP, or
// DTLS 1.2 over UDP for a datagram lane), the hello exchange that makes a
// channel usable, and bounded JSON and binary sends. A control lane also
// routes numbered input (InputRoute) over its nested input lane or its
// stream.
//
// Threads: every public operation may be called from any thread, returns at
// once and does its work on the lane queue. All state lives on that queue.
// A control lane's nested input lane shares its queue (one thread for both).
// A control lane's queue is an exclusive section (ExclusiveEngineQueue) that
// also holds every socket handler of both lanes: input sent while the lane is
// idle does its work on the caller's thread in that section, before `send`
// returns, as the queue's next work would ("on the lane queue" below
// includes such a caller's thread).
// `onRealtimeMessage`, `onRealtimeMotionBatch`, `onBinary`, `onInputRoute`,
// `onLaneReady` and `onLaneClosed` run synchronously on the lane queue and
// must not block; every other `onX` callback is posted to the main queue, in
// the order its events happened.
// Send completions run on the lane queue, exactly once. Set the callbacks
// once, right after `make`, before `start`.
//
// Lifetime: an engine (runtime/engine.h). Owners stop a lane before letting
// go of it; letting go of the last handle releases it at once: what is
// pending completes with false, no further callback is delivered (also none
// already posted to the main queue), and its queue's thread is joined, so the
// services it was given may go right after.
class PeerTransport : public Engine<PeerTransport>, private InputRoute::StreamPort {
public:
  static constexpr std::uint16_t kInputLanePort = 42476;
  static constexpr std::string_view kInputServiceType = "_quandrel-input._udp";
  static constexpr std::string_view kQueueLabelPrefix = "com.brightwerks.Quandrel.peer-transport.";

  // Incoming connections before their handshake's end: at most 8, at most 2
  // from one address, each for at most 8 s (net/handshake_admission.h says
  // which arrival gets a place; stream lanes also back off from addresses
  // that keep leaving handshakes unfinished, source_backoff.h).
  static constexpr std::size_t kMaximumPendingIncoming = 8;
  static constexpr std::size_t kMaximumPendingPerSource = 2;
  static constexpr double kPendingIncomingTimeout = 8.0;
  static constexpr double kConnectTimeout = 8.0;
  static constexpr double kHelloTimeout = 8.0;
  static constexpr double kFreshChannelWindow = 3.0;
  static constexpr double kImmediateReconnectDelay = 0.05;
  // Of two devices that would dial each other, the one whose identity sorts
  // lower dials first; the other waits this much longer before each
  // automatic attempt, so that when both start together the first one's
  // connection (a few milliseconds on a local link) normally arrives before
  // it dials at all. Short: when the first one is waiting out the back-off
  // of dials the other refused while it was not yet running, this wait is
  // all that stands between the other's start and the pair's connection.
  // Dials that cross all the same end in the first one's connection.
  static constexpr double kDialYield = 0.15;
  // The longest the peer's ready connection waits beside this device's own
  // attempt (Attempt::parkedIncoming) before it is taken instead: an
  // attempt that hangs (a route that answers nothing, a name that does not
  // resolve) must not keep the pair apart.
  static constexpr double kParkedGrace = 1.0;
  static constexpr int kHelloResends = 12;
  static constexpr double kHelloResendInterval = 0.2;
  // A datagram channel answers the peer's repeated hello (ours was lost) at
  // most this often and this many times; an answer is never answered.
  static constexpr double kHelloAnswerInterval = kHelloResendInterval;
  static constexpr int kHelloAnswers = kHelloResends;
  // Control lanes: a channel silent this long (nothing on its stream, no
  // datagram on the nested input lane) is sent a "ping", which the peer
  // answers with a "pong"; one silent this long is closed. So a dead peer is
  // noticed whatever input is doing. Checked no more often than the gap. Of
  // two quiet peers the one whose identity sorts higher waits a little
  // longer, so that only one of them asks.
  static constexpr double kKeepaliveAfter = 5.0;
  static constexpr double kKeepaliveYield = 1.0;
  static constexpr double kSilenceLimit = 9.0;
  static constexpr double kKeepaliveMinimumGap = 0.5;
  static constexpr std::size_t kStreamReadBytes = 16384;
  static constexpr std::int64_t kJsonPayloadLimit = 65536;
  static constexpr std::int64_t kVideoFrameLimit = 8000086;
  static constexpr std::int64_t kSendBound = 262144;
  static constexpr std::int64_t kVideoSendBound = 8262234;
  static constexpr std::int64_t kLargestFramedVideo = 8000090;
  static constexpr std::size_t kInputRecordLimit = 384;
  static constexpr std::size_t kVideoDatagramLimit = 1120;
  static constexpr std::int64_t kInputFrameLimit = 65536;
  static constexpr std::size_t kMotionBatchLimit = 128;
  // Binary records from this size on (longer than one TLS record) are sent
  // after their length prefix rather than copied into one frame: a stream
  // channel seals the prefix and the record into the same socket write.
  static constexpr std::size_t kSeparateFrameHeaderFrom = 16385;

  // The constructor arguments of a lane.
  struct Options {
    LaneKind kind = LaneKind::messages;
    bool loopbackOnly = false;
    std::uint16_t listenPort = 0;
    bool discover = false;
    std::string serviceType;
    bool reconnectAutomatically = true;
    QueuePriority priority = QueuePriority::userInteractive;
    // The nested input lane's port (control lanes only).
    std::uint16_t inputPort = kInputLanePort;
    std::optional<WorkspaceInstalledVersion> installedVersion;
  };

  // Evaluates a pinned certificate as its own only anchor at a wall-clock time.
  using AnchorEvaluator = std::function<bool(ByteSpan certificateDer, Date at)>;

  // What a lane uses of the rest of the program; every reference outlives it.
  struct Services {
    net::Network& network;
    MainQueue& mainQueue;
    EngineQueueFactory makeQueue;
    DiagnosticRecorder& recorder;
    // None: net::isValidSelfSignedAnchor.
    AnchorEvaluator evaluateAnchor;
    // Makes the advertising and browsing service for the lane's queue; none
    // (or a service the platform lacks): the lane neither advertises nor
    // browses.
    platform::ServiceFactory<platform::ServiceDiscovery> discovery;
    // Wall clock for certificate validity; none: Date::now().
    std::function<Date()> wallClock;
    // The process's network path observer, shared by every lane.
    SharedNetworkPathObserver& pathObserver;
    // Datagram lanes: whether a handshake from this address may begin at
    // all; a refused address gets no answer, so forged sources neither hold
    // handshake places nor draw replies. Called on the lane queue (from the
    // network layer); must not block. None admits every address, within the
    // pending limits: so for the video lane until its owner supplies a check
    // (the addresses of its view lane's channels). A control lane ignores
    // this and gives its nested input lane a check of its own: the addresses
    // of the control lane's authenticated channels.
    net::AdmissionCheck admitDatagramSource;
  };

  // Where a discovered peer can be reached: the service instance it
  // advertises, and its address when the browse already resolved it (else
  // the instance is resolved when the lane connects).
  struct ServiceEndpoint {
    platform::ServiceInstance instance;
    std::optional<net::Endpoint> address;
    friend bool operator==(const ServiceEndpoint&, const ServiceEndpoint&) = default;
  };

  // A peer seen by browsing.
  struct NearbyPeer {
    std::string id;
    std::string name;
    ServiceEndpoint endpoint;
    friend bool operator==(const NearbyPeer&, const NearbyPeer&) = default;
  };

  // Makes a lane (and, for a control lane, its nested input lane). Nothing
  // listens or connects until `start`.
  static std::shared_ptr<PeerTransport> make(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                             Services services);
  ~PeerTransport() override;

  // Starts the nested input lane, then this lane: listener, advertising. A
  // second start while running only connects discovered peers.
  void start();
  // Stops the nested lane, then this lane: every channel is closed (onClosed
  // for each), every attempt, timer and listener cancelled; trusted peers and
  // fallback endpoints stay. `completion` then runs on the main queue.
  void stop(std::function<void()> completion = nullptr);

  // Replaces the trusted peers; drops and rebuilds every channel.
  void updateTrust(std::vector<TrustedPeer> peers);
  // A manual route to an exactly trusted peer; only private or link-local IPv4.
  void setFallbackEndpoint(const TrustedPeer& peer, const std::string& host, std::uint16_t port);
  // A user-initiated connection to an exactly trusted peer.
  void connect(const TrustedPeer& peer, const net::Endpoint& endpoint);

  using Condition = std::function<bool()>;
  using Completion = std::function<void(bool sent)>;
  // Sends `message` to `peer` once its channel has exchanged hellos; the
  // completion (lane queue) says whether it was handed to the network.
  void send(WireMessage message, const Uuid& peer, Completion completion = nullptr);
  void send(WireMessage message, const Uuid& peer, Condition ifCurrent, Completion completion);
  // Sends a binary record ("QDV2", "QDD1", "QDI1") on a binary lane, or a
  // paste piece ("QDP1") on a lane of messages.
  void sendBinary(Bytes record, const Uuid& peer, Completion completion);
  void sendBinary(Bytes record, const Uuid& peer, Condition ifCurrent, Completion completion);
  // Remote application input on the view lane: `message` goes once, as a
  // "QDI1" record numbered by its own non-zero `sequence`, to `peer`; no
  // acknowledgement, no retry. Does nothing on any other lane, before the
  // peer's hello, or without a sequence. A refused or failed send closes the
  // channel.
  void sendApplicationInput(WireMessage message, const Uuid& peer);

  // Callbacks (see the class comment for where each runs).
  std::function<void(LaneStatus status)> onStatus;
  std::function<void(const std::vector<NearbyPeer>& peers)> onNearby;
  std::function<void()> onNetworkChange;
  std::function<void(const Uuid& peer, const Uuid& epoch)> onReady;
  std::function<void(const Uuid& peer, const Uuid& epoch, const WorkspaceInstalledVersion& version)> onInstalledVersion;
  std::function<void(const Uuid& peer, bool supported)> onKeyboardLayoutCapability;
  std::function<bool(const Uuid& peer, const WireMessage& message)> onRealtimeMessage;
  std::function<bool(const Uuid& peer, const std::vector<WireMessage>& batch)> onRealtimeMotionBatch;
  std::function<void(const Uuid& peer, const Bytes& record)> onBinary;
  std::function<void(const Uuid& peer, const WireMessage& message)> onMessage;
  std::function<void(const Uuid& peer)> onClosed;
  // The same reports as onReady and onClosed, on the lane queue, at the
  // moment each is posted: in order with the peer's messages and binary
  // records, for an owner that takes all of them on a queue of its own.
  std::function<void(const Uuid& peer, const Uuid& epoch)> onLaneReady;
  std::function<void(const Uuid& peer)> onLaneClosed;
  std::function<void(std::uint16_t port)> onListening;
  // An outgoing attempt to a trusted peer failed or timed out (stream lanes
  // of JSON messages only); the owner words it.
  std::function<void(const Uuid& peer)> onConnectionIssue;
  std::function<void(const Uuid& peer, std::string_view route)> onInputRoute;

  // The reconnection delay in seconds for a peer with `attempts` failed or lost
  // connections: 0.05 when immediate, else min(0.5 * 2^min(attempts, 5), 10)
  // plus the peer's jitter.
  static double reconnectDelay(std::int64_t attempts, const Uuid& peer, bool immediate);
  // The peer's fixed jitter, 0 to 199 ms, from a hash of its UUID text seeded
  // once per process.
  static std::int64_t reconnectJitterMilliseconds(const Uuid& peer);

  const Options& options() const { return options_; }
  // Admits exactly the remote addresses of this lane's current channels; a
  // datagram lane paired with this one takes it as its admitDatagramSource.
  // Callable from any thread; reads the addresses as they are at each call.
  net::AdmissionCheck channelAddressCheck() const;
  // The nested input lane of a control lane, else null.
  std::shared_ptr<PeerTransport> inputLane() const;

private:
  friend class Engine<PeerTransport>;
  // Sends on its nested lane's queue, which is this lane's own.
  friend class InputDatagramLane;
  struct Channel;
  class ChannelAddresses;
  struct PendingIncoming {
    std::shared_ptr<net::Connection> connection;
    std::shared_ptr<WorkItem> timeout;
    IPv4Address source;
    // Arrival order on this lane.
    std::uint64_t order = 0;
  };
  // One outgoing attempt: resolving a service endpoint, then connecting.
  struct Attempt {
    // Tells a time-out or a resolution of an earlier attempt from this one.
    std::uint64_t number = 0;
    std::shared_ptr<net::Connection> connection;
    std::unique_ptr<platform::ServiceDiscovery::Resolution> resolution;
    std::shared_ptr<WorkItem> timeout;
    // On the device that dials first: the peer's own connection, ready while
    // this attempt was still under way. It waits here: refused once the
    // attempt becomes the channel, the channel itself if the attempt fails
    // or is still under way after kParkedGrace.
    std::shared_ptr<net::Connection> parkedIncoming;
    std::shared_ptr<WorkItem> parkedGrace;
  };
  // A fallback address, or a discovered service to resolve first.
  using Route = std::variant<net::Endpoint, platform::ServiceInstance>;

  // `laneQueue` is the lane queue, shared with the nested input lane;
  // `exclusive` is the same queue when it is an exclusive section (control
  // lanes), else null.
  PeerTransport(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services,
                const std::shared_ptr<EngineQueue>& laneQueue, ExclusiveEngineQueue* exclusive);
  void makeInputRoute(const std::shared_ptr<EngineQueue>& laneQueue);
  // Drops every network object; nothing of the lane runs afterwards.
  void releaseOnQueue();
  void releaseInSection();
  // Lets go of the nested input lane.
  void releaseOffQueue();

  // --- lifecycle (lifecycle file) ---
  void status(LaneStatus status);
  void record(DiagnosticCode code, const Uuid& peer);
  std::uint16_t lane() const { return options_.listenPort; }
  bool datagrams() const { return carriesDatagrams(options_.kind); }
  void startOnQueue();
  void stopOnQueue(std::function<void()> completion);
  void startListener();
  void acceptIncoming(const std::shared_ptr<net::Connection>& connection);
  void incomingState(const std::shared_ptr<net::Connection>& connection, const ConnectionState& state);
  void listenerState(const std::shared_ptr<net::Listener>& listener, const ConnectionState& state);
  void removePending(const net::Connection* connection, bool cancel);
  // Cancels a pending connection whose handshake did not finish (timed out,
  // replaced, failed); on a stream lane its address earns a strike.
  void abandonPending(const net::Connection* connection);
  std::vector<net::PendingHandshake> pendingHandshakes() const;
  // Cancels every incoming connection still before its handshake's end.
  void cancelPending();
  // Cancels the listener and withdraws the advertisement.
  void stopListening();
  // Cancels every outgoing attempt quietly (no state reported).
  void cancelConnecting();
  // Cancels every scheduled reconnection.
  void cancelAllReconnectWork();

  // --- pinned connections (connections file) ---
  void updateTrustOnQueue(std::vector<TrustedPeer> peers);
  const TrustedPeer* trustedExactly(const TrustedPeer& peer) const;
  const TrustedPeer* trustedById(const Uuid& peer) const;
  std::optional<Route> endpointFor(const Uuid& peer) const;
  void connectDiscoveredPeers();
  void scheduleReconnect(const TrustedPeer& peer, bool immediate);
  void connectOutgoing(const TrustedPeer& peer, const Route& route, bool automatic);
  void resolved(const TrustedPeer& peer, std::uint64_t attempt, bool automatic,
                const std::expected<platform::ResolvedService, platform::PlatformError>& outcome);
  void dial(const TrustedPeer& peer, const net::Endpoint& endpoint, bool automatic);
  // Ends an outgoing attempt quietly: no state is reported any more.
  static void cancelAttempt(Attempt& attempt);
  void outgoingState(const TrustedPeer& peer, const net::Connection* connection, bool automatic,
                     const ConnectionState& state);
  void outgoingFailed(const TrustedPeer& peer, bool automatic);
  void cancelReconnectWork(const Uuid& peer);
  void raiseAttempts(const Uuid& peer);
  net::SecurityParameters parameters(std::optional<TrustedPeer> expected);
  bool verify(const net::PresentedCertificates& presented, const std::optional<TrustedPeer>& expected);
  void attach(std::shared_ptr<net::Connection> connection, const Uuid& peer, bool locallyInitiated, bool alreadyReady);
  // Whether this device dials `peer` first: its identity text sorts lower.
  bool dialsFirst(const Uuid& peer) const;
  // Keeps the peer's ready incoming connection beside this device's own
  // attempt to it (see Attempt::parkedIncoming).
  void park(Attempt& attempt, std::shared_ptr<net::Connection> connection, const Uuid& peer);
  // The parked connection becomes the channel; the attempt ends quietly.
  void takeParked(const Uuid& peer);
  // Drops a channel the peer has not said hello on for one that replaces
  // it: the owner never heard of it, so it hears nothing now either.
  void dropUnannounced(const std::shared_ptr<Channel>& channel);
  bool tieBreakKeepsExisting(const Channel& existing, const Uuid& peer, bool newLocallyInitiated) const;
  void channelState(const std::shared_ptr<Channel>& channel, const ConnectionState& state);
  // Closes `channel` (the peer's current one reports it and reconnects);
  // `cause` names why in the log.
  void close(const std::shared_ptr<Channel>& channel, std::string_view cause);
  void connectionIssue(const Uuid& peer);
  bool isCurrent(const std::shared_ptr<Channel>& channel) const;
  // Control lanes: hands the current channels' addresses to the nested input
  // lane's admission check.
  void publishChannelAddresses();
  std::shared_ptr<Channel> channelFor(const Uuid& peer) const;
  // The current channels, copied: safe to walk while closing them.
  std::vector<std::shared_ptr<Channel>> channelSnapshot() const;

  // --- hello and messaging (messaging file) ---
  void ready(const std::shared_ptr<Channel>& channel);
  WireMessage makeHello(const Channel& channel, bool full) const;
  void retryHello(const std::shared_ptr<Channel>& channel, int remaining);
  void receive(const std::shared_ptr<Channel>& channel);
  void received(const std::shared_ptr<Channel>& channel, Bytes content, bool isComplete,
                std::optional<NetworkError> error);
  void receivedDatagram(const std::shared_ptr<Channel>& channel, Bytes content, std::optional<NetworkError> error);
  // A long payload's bytes received straight into it: `payload` is the
  // decoder's payload given to receiveInto, `taken` its size then.
  void receivedIntoPayload(const std::shared_ptr<Channel>& channel, Bytes payload, std::size_t taken, bool isComplete,
                           std::optional<NetworkError> error);
  // Consumes the completed payloads in order, then receives more, or closes
  // the channel after the stream's end, an error or a malformed payload.
  void finishReceive(const std::shared_ptr<Channel>& channel, const std::vector<Bytes>& payloads, bool isComplete,
                     const std::optional<NetworkError>& error);
  // What a payload from the peer does; an error closes the channel.
  std::expected<void, ReceiveError> consume(const Bytes& payload, const std::shared_ptr<Channel>& channel);
  std::expected<bool, ReceiveError> consumeBinary(const Bytes& payload, const std::shared_ptr<Channel>& channel);
  std::expected<void, ReceiveError> consumeMessage(WireMessage message, const std::shared_ptr<Channel>& channel);
  void helloReceived(const std::shared_ptr<Channel>& channel, const WireMessage& hello);
  // A datagram lane's hello after the peer's first: answered within bounds.
  void answerRepeatedHello(const std::shared_ptr<Channel>& channel, const WireMessage& hello);
  void deliverMessage(const Uuid& peer, WireMessage message);
  void sendOnQueue(WireMessage message, const Uuid& peer, const Condition& ifCurrent, Completion completion);
  void sendOnChannel(WireMessage message, const std::shared_ptr<Channel>& channel, Completion completion);
  void transmit(const std::shared_ptr<Channel>& channel, Bytes bytes, Completion completion, bool closeOnError);
  void sendBinaryOnQueue(Bytes record, const Uuid& peer, Completion completion);
  void sendApplicationInputOnQueue(WireMessage message, const Uuid& peer);

  // --- liveness (liveness file) ---
  // The peer proved alive on this channel now.
  void heardFrom(Channel& channel);
  // Control lanes: makes sure a keepalive check is due while a channel has
  // exchanged hellos.
  void scheduleKeepalive();
  void keepaliveCheck();
  // The silence after which this side pings `channel`'s peer.
  double keepaliveAfter(const Channel& channel) const;
  // Control lanes: a "ping" is answered here and a "pong" that answers our
  // own keepalive ends here; true when `message` was one of them.
  bool consumeKeepalive(const WireMessage& message, const std::shared_ptr<Channel>& channel);

  // --- input route (input file) ---
  static bool isInputKind(std::string_view kind);
  // The stream port of the input route.
  void sendInputPacket(const Uuid& peer, Bytes packet, InputRoute::Completion completion) override;
  void closeForInput(const Uuid& peer) override;
  // Released input, with runs of pointer motion handed over as batches.
  void deliverInput(const Uuid& peer, std::vector<WireMessage> messages);
  void datagramInput(const Uuid& peer, const Bytes& packet);

  // --- discovery and path recovery (discovery file) ---
  void startBrowser();
  void stopBrowser();
  void browseResults(const std::vector<platform::DiscoveredService>& results);
  // Dials a peer at once that discovery shows anew while it waits out the
  // back-off of failed attempts.
  void dialAppeared(const Uuid& peer);
  void startPathMonitoring();
  void stopPathMonitoring();
  void pathChanged(const NetworkPathSnapshot& snapshot);
  void recoverPath(const std::shared_ptr<Channel>& channel);

  std::shared_ptr<const DeviceIdentity> identity_;
  const Options options_;
  Services services_;
  Logger logger_{"input-transport"};

  // Control lanes only: the lane queue as an exclusive section, which every
  // socket handler of this lane and of its nested input lane runs in. Owned
  // by the engine's queue: used only while the lane is not released.
  ExclusiveEngineQueue* exclusive_ = nullptr;
  // Control lanes only: the nested input lane and the route over it.
  std::unique_ptr<InputDatagramLane> inputDatagrams_;
  std::unique_ptr<InputRoute> inputRoute_;

  std::vector<TrustedPeer> peers_;
  std::shared_ptr<net::Listener> listener_;
  // Made for the lane queue; null when there is none. Its handles deliver on
  // the lane queue and fall silent as they are destroyed there.
  std::unique_ptr<platform::ServiceDiscovery> discovery_;
  std::unique_ptr<platform::ServiceDiscovery::Publication> advertisement_;
  std::unique_ptr<platform::ServiceDiscovery::Browse> browser_;
  std::unique_ptr<SharedNetworkPathObserver::Subscription> pathSubscription_;
  std::optional<NetworkPathSnapshot> networkPath_;
  std::map<Uuid, std::shared_ptr<Channel>> channels_;
  std::map<const net::Connection*, PendingIncoming> pending_;
  std::uint64_t pendingArrivals_ = 0;
  // Stream lanes: addresses refused for leaving handshakes unfinished.
  SourceBackoff backoff_;
  // Control lanes: the addresses of the channels, read by the input lane.
  std::shared_ptr<ChannelAddresses> channelAddresses_;
  std::map<Uuid, Attempt> connecting_;
  std::map<Uuid, ServiceEndpoint> discoveredEndpoints_;
  std::map<Uuid, net::Endpoint> fallbackEndpoints_;
  std::map<Uuid, std::int64_t> reconnectAttempts_;
  std::map<Uuid, std::shared_ptr<WorkItem>> reconnectWork_;
  std::uint64_t attemptNumber_ = 0;
  // Control lanes: the pending keepalive check.
  std::shared_ptr<WorkItem> keepaliveWork_;
  bool running_ = false;
};

}  // namespace quandrel
