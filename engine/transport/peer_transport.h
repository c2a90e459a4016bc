#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/lane_runtime.h"
#include "engine/transport/net/network.h"
#include "engine/transport/network_path_snapshot.h"
#include "engine/transport/shared_network_path_observer.h"
#include "engine/transport/trusted_peer.h"
#include "engine/wire/wire_message.h"
#include "engine/wire/workspace_installed_version.h"
#include "platform/platform.h"
#include "platform/service_discovery.h"
#include "runtime/bytes.h"
#include "runtime/date.h"
#include "runtime/logger.h"
#include "runtime/main_queue.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// One lane between paired devices: a listener on a fixed port, at most one
// certificate-pinned secure channel per trusted peer (TLS 1.3 over TCP, or
// DTLS 1.2 over UDP for a datagram lane), the hello exchange that makes a
// channel usable, and bounded JSON and binary sends.
//
// Threads: every public operation may be called from any thread, returns at
// once and does its work on the lane queue. All state lives on that queue.
// `onRealtimeMessage`, `onRealtimeMotionBatch`, `onBinary` and `onInputRoute`
// run synchronously on the lane queue and must not block; every other `onX`
// callback is posted to the main queue, in the order its events happened.
// Send completions run on the lane queue. Set the callbacks once, right after
// `make`, before `start`.
//
// Lifetime: made with `make`, whose handle belongs to the owner; handlers
// hold the lane weakly. Owners stop a lane before releasing it. When the
// owner's last handle goes, the lane is released there and then: it waits for
// the lane queue to be idle, completes what is pending with false, delivers
// no further callback (also none already posted to the main queue) and joins
// the queue's thread, so the services it was given may go right after.
class PeerTransport : public std::enable_shared_from_this<PeerTransport> {
public:
  enum class QualityOfService { userInteractive, utility };

  static constexpr std::uint16_t kInputLanePort = 42476;
  static constexpr std::string_view kInputServiceType = "_quandrel-input._udp";
  static constexpr std::string_view kQueueLabelPrefix = "com.brightwerks.Quandrel.peer-transport.";

  static constexpr std::size_t kMaximumPendingIncoming = 8;
  static constexpr double kPendingIncomingTimeout = 8.0;
  static constexpr double kConnectTimeout = 8.0;
  static constexpr double kHelloTimeout = 8.0;
  static constexpr double kFreshChannelWindow = 3.0;
  static constexpr double kImmediateReconnectDelay = 0.05;
  static constexpr int kHelloResends = 12;
  static constexpr double kHelloResendInterval = 0.2;
  static constexpr std::size_t kStreamReadBytes = 16384;
  static constexpr std::int64_t kJsonPayloadLimit = 65536;
  static constexpr std::int64_t kVideoFrameLimit = 8000086;
  static constexpr std::int64_t kSendBound = 262144;
  static constexpr std::int64_t kVideoSendBound = 8262234;
  static constexpr std::int64_t kLargestFramedVideo = 8000090;
  static constexpr std::size_t kInputRecordLimit = 384;
  static constexpr std::size_t kVideoDatagramLimit = 1120;
  // Binary records from this size on are sent after their length prefix
  // rather than copied into one frame.
  static constexpr std::size_t kSeparateFrameHeaderFrom = 65536;

  // Input route of the control lane.
  static constexpr std::size_t kInputOutboxCapacity = 512;
  static constexpr std::size_t kInputDrainPendingLimit = 128;
  static constexpr double kInputDatagramPause = 5.0;
  static constexpr double kInputStallLimit = 1.0;
  static constexpr double kInputRetryMinimumDelay = 0.001;
  static constexpr std::size_t kMotionBatchLimit = 128;
  static constexpr std::int64_t kInputFrameLimit = 65536;
  static constexpr std::string_view kInputRouteDatagram = "binary-DTLS-UDP";
  static constexpr std::string_view kInputRouteStream = "binary-TLS-TCP";

  static constexpr std::string_view kStatusListening = "Listening for paired Macs";
  static constexpr std::string_view kStatusCannotStart = "Cannot start a secure connection.";
  static constexpr std::string_view kStatusCannotListen = "Cannot listen. Check the port and local network permission.";
  static constexpr std::string_view kStatusLocalNetworkBlocked =
      "Local Network access is blocked. Allow Quandrel in Privacy & Security > Local Network.";
  static constexpr std::string_view kStatusPairFirst = "Pair this Mac using its six-digit PIN first.";
  static constexpr std::string_view kConnectionIssueText =
      "Cannot connect yet \u2014 check Quandrel, Local Network access and firewall rules. Retrying another available "
      "route\u2026";

  // The constructor arguments of a lane.
  struct Options {
    bool loopbackOnly = false;
    std::uint16_t listenPort = 0;
    bool discover = false;
    std::string serviceType;
    bool reconnectAutomatically = true;
    QualityOfService qos = QualityOfService::userInteractive;
    bool binaryVideo = false;
    bool datagrams = false;
    bool binaryInput = false;
    std::uint16_t inputPort = kInputLanePort;
    std::optional<WorkspaceInstalledVersion> installedVersion;
  };

  // Evaluates a pinned certificate as its own only anchor at a wall-clock time.
  using AnchorEvaluator = std::function<bool(ByteSpan certificateDer, Date at)>;
  // Makes the runtime of one lane from its queue label.
  using RuntimeFactory = std::function<std::unique_ptr<LaneRuntime>(const std::string& label, QualityOfService qos)>;

  // What a lane uses of the rest of the program; every reference outlives it.
  struct Services {
    net::Network& network;
    MainQueue& mainQueue;
    RuntimeFactory makeRuntime;
    // None: net::isValidSelfSignedAnchor.
    AnchorEvaluator evaluateAnchor;
    // Makes the advertising and browsing service for the lane's queue; none
    // (or a service the platform lacks): the lane neither advertises nor
    // browses.
    platform::ServiceFactory<platform::ServiceDiscovery> discovery;
    // None: DiagnosticRecorder::shared().
    DiagnosticRecorder* recorder = nullptr;
    // Wall clock for certificate validity; none: Date::now().
    std::function<Date()> wallClock;
    // The process's network path observer, shared by every lane.
    SharedNetworkPathObserver& pathObserver;
  };

  // A peer seen by browsing.
  struct NearbyPeer {
    std::string id;
    std::string name;
    net::Endpoint endpoint;
    friend bool operator==(const NearbyPeer&, const NearbyPeer&) = default;
  };

  // Makes a lane (and, for a stream lane with binary input, its nested input
  // lane). Nothing listens or connects until `start`.
  static std::shared_ptr<PeerTransport> make(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                             Services services);
  ~PeerTransport();
  PeerTransport(const PeerTransport&) = delete;
  PeerTransport& operator=(const PeerTransport&) = delete;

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
  // Sends a binary record ("QDV2", "QDD1", "QDI1") on a binary lane.
  void sendBinary(Bytes record, const Uuid& peer, Completion completion);
  void sendBinary(Bytes record, const Uuid& peer, Condition ifCurrent, Completion completion);
  // Remote application input on the view lane: `message` goes once, as a
  // "QDI1" record numbered by its own non-zero `sequence`, to `peer`; no
  // acknowledgement, no retry. Does nothing on any other lane, before the
  // peer's hello, or without a sequence. A refused or failed send closes the
  // channel.
  void sendApplicationInput(WireMessage message, const Uuid& peer);

  // Callbacks (see the class comment for where each runs).
  std::function<void(const std::string& status)> onStatus;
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
  std::function<void(std::uint16_t port)> onListening;
  std::function<void(const Uuid& peer, const std::string& issue)> onConnectionIssue;
  std::function<void(const Uuid& peer, const std::string& route)> onInputRoute;

  // The reconnection delay in seconds for a peer with `attempts` failed or lost
  // connections: 0.05 when immediate, else min(0.5 * 2^min(attempts, 5), 10)
  // plus the peer's jitter.
  static double reconnectDelay(std::int64_t attempts, const Uuid& peer, bool immediate);
  // The peer's fixed jitter, 0 to 199 ms, from a hash of its UUID text seeded
  // once per process.
  static std::int64_t reconnectJitterMilliseconds(const Uuid& peer);

  const Options& options() const { return options_; }
  // The nested input lane of a stream lane with binary input, else null.
  const std::shared_ptr<PeerTransport>& inputLane() const { return inputLane_; }

private:
  struct Channel;
  struct QueuedInput {
    WireMessage message;
    Completion completion;
  };
  struct PendingIncoming {
    std::shared_ptr<net::Connection> connection;
    std::shared_ptr<WorkItem> timeout;
  };
  struct Attempt {
    std::shared_ptr<net::Connection> connection;
    std::shared_ptr<WorkItem> timeout;
  };

  PeerTransport(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services);
  void makeInputLane();
  // What the owner's last handle does as it goes: on the lane queue, drops
  // every network object and marks the lane released (handlers, timers and
  // posts then do nothing); off the queue, also waits for the queue to finish
  // and joins its thread, so nothing of the lane runs once it returns.
  void release();
  void releaseOnQueue();
  // The lane behind `weak`, unless it is gone or released.
  static std::shared_ptr<PeerTransport> live(const std::weak_ptr<PeerTransport>& weak);

  // --- queue and timers (lifecycle file) ---
  Executor& queue() const { return runtime_->queue(); }
  double now() const { return runtime_->scheduler().now(); }
  void assertOnQueue() const;
  // Runs `fn` on the lane queue (with the lane alive) after `seconds`.
  std::shared_ptr<WorkItem> after(double seconds, std::function<void(PeerTransport&)> fn);
  // Runs `fn` on the lane queue with the lane alive.
  void onQueue(std::function<void(PeerTransport&)> fn);
  void postMain(std::function<void()> fn);
  void status(std::string_view text);
  void record(DiagnosticCode code, const Uuid& peer);
  std::uint16_t lane() const { return options_.listenPort; }

  void startOnQueue();
  void stopOnQueue(std::function<void()> completion);
  void startListener();
  void acceptIncoming(const std::shared_ptr<net::Connection>& connection);
  void incomingState(const std::shared_ptr<net::Connection>& connection, const ConnectionState& state);
  void listenerState(const std::shared_ptr<net::Listener>& listener, const ConnectionState& state);
  void removePending(const net::Connection* connection, bool cancel);
  void cancelAllPendingAndConnecting();
  // Cancels every incoming connection still before its handshake's end.
  void cancelPending();
  // Cancels the listener and withdraws the advertisement.
  void stopListening();
  // Cancels every outgoing attempt quietly (no state reported).
  void cancelConnecting();

  // --- pinned connections (connections file) ---
  void updateTrustOnQueue(std::vector<TrustedPeer> peers);
  const TrustedPeer* trustedExactly(const TrustedPeer& peer) const;
  const TrustedPeer* trustedById(const Uuid& peer) const;
  std::optional<net::Endpoint> endpointFor(const Uuid& peer) const;
  void connectDiscoveredPeers();
  void scheduleReconnect(const TrustedPeer& peer, bool immediate);
  void connectOutgoing(const TrustedPeer& peer, const net::Endpoint& endpoint, bool automatic);
  void outgoingState(const TrustedPeer& peer, const net::Connection* connection, bool automatic,
                     const ConnectionState& state);
  void outgoingFailed(const TrustedPeer& peer, bool automatic);
  void cancelReconnectWork(const Uuid& peer);
  void raiseAttempts(const Uuid& peer);
  net::SecurityParameters parameters(std::optional<TrustedPeer> expected);
  bool verify(const net::PresentedCertificates& presented, const std::optional<TrustedPeer>& expected);
  void attach(std::shared_ptr<net::Connection> connection, const Uuid& peer, bool locallyInitiated, bool alreadyReady);
  bool tieBreakKeepsExisting(const Channel& existing, const Uuid& peer, bool newLocallyInitiated) const;
  void channelState(const std::shared_ptr<Channel>& channel, const ConnectionState& state);
  void close(const std::shared_ptr<Channel>& channel);
  void connectionIssue(const Uuid& peer);
  bool isCurrent(const std::shared_ptr<Channel>& channel) const;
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
  // Throws for a payload that must close the channel.
  void consume(const Bytes& payload, const std::shared_ptr<Channel>& channel);
  void helloReceived(const std::shared_ptr<Channel>& channel, const WireMessage& hello);
  void sendOnQueue(WireMessage message, const Uuid& peer, const Condition& ifCurrent, Completion completion);
  void sendOnChannel(WireMessage message, const std::shared_ptr<Channel>& channel, Completion completion);
  void transmit(const std::shared_ptr<Channel>& channel, Bytes bytes, Completion completion, bool closeOnError);
  void sendBinaryOnQueue(Bytes record, const Uuid& peer, Completion completion);

  // --- input route (input file) ---
  static bool isInputKind(std::string_view kind);
  bool hasPendingInput(const Channel& channel) const;
  // Completes every queued input of `channel` with false and empties its outbox.
  static void failInputOutbox(Channel& channel);
  // Outbox entry for the six input kinds of a channel whose peer reads "QDI1".
  void enqueueInput(const std::shared_ptr<Channel>& channel, WireMessage message, Completion completion);
  void drainInput(const std::shared_ptr<Channel>& channel);
  bool inputViaDatagram(const Channel& channel) const;
  // A failed datagram still completes true while the channel lasts: its
  // delivery either arrived or is resent on the stream.
  void sendInputBytes(Bytes packet, const std::shared_ptr<Channel>& channel, bool viaUDP, Completion completion,
                      bool reportRoute);
  void inputDatagramSent(const std::shared_ptr<Channel>& channel, bool sent, const Completion& completion);
  // Frames an input packet on the control stream; closes the channel on a
  // framing error or beyond the in-flight bound (completion false).
  void sendInputOnStream(const Bytes& packet, const std::shared_ptr<Channel>& channel, Completion completion);
  void reportInputRoute(Channel& channel, bool viaUDP);
  // Throws Error<BinaryInputError> for a packet the arrival path must treat as malformed.
  void consumeInput(const Bytes& packet, const std::shared_ptr<Channel>& channel, bool viaUDP);
  void acknowledgeInput(const std::shared_ptr<Channel>& channel, const Uuid& epoch, bool viaUDP);
  void deliverInput(const Uuid& peer, std::vector<WireMessage> messages);
  void deliverInputMessage(const Uuid& peer, WireMessage message);
  void fallbackInput(const std::shared_ptr<Channel>& channel);
  void scheduleInputRetry();
  void inputRetryFired(const Uuid& generation);
  void cancelInputRetry();
  void sendApplicationInputOnQueue(WireMessage message, const Uuid& peer);

  // --- discovery and path recovery (discovery file) ---
  void startBrowser();
  void stopBrowser();
  void browseResults(const std::vector<platform::DiscoveredService>& results);
  void startPathMonitoring();
  void stopPathMonitoring();
  void pathChanged(const NetworkPathSnapshot& snapshot);
  void recoverPath(const std::shared_ptr<Channel>& channel);

  std::shared_ptr<const DeviceIdentity> identity_;
  const Options options_;
  Services services_;
  std::unique_ptr<LaneRuntime> runtime_;
  DiagnosticRecorder& recorder_;
  Logger logger_{"input-transport"};

  std::shared_ptr<PeerTransport> inputLane_;
  std::set<Uuid> inputDatagramReady_;
  std::shared_ptr<WorkItem> inputRetryWork_;
  std::optional<double> inputRetryDeadline_;
  std::optional<Uuid> inputRetryGeneration_;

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
  std::map<Uuid, Attempt> connecting_;
  std::map<Uuid, net::Endpoint> discoveredEndpoints_;
  std::map<Uuid, net::Endpoint> fallbackEndpoints_;
  std::map<Uuid, std::int64_t> reconnectAttempts_;
  std::map<Uuid, std::shared_ptr<WorkItem>> reconnectWork_;
  bool running_ = false;
  std::atomic<bool> released_{false};
};

}  // namespace quandrel
