#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/remote_capture_profile.h"
#include "core/remote_view_error.h"
#include "core/remote_view_frame.h"
#include "core/remote_view_frame_assembler.h"
#include "core/remote_view_quality.h"
#include "engine/remoteview/remote_frame_delivery.h"
#include "engine/remoteview/remote_view_statistics.h"
#include "engine/remoteview/remote_view_status.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/trusted_peer.h"
#include "engine/video/remote_view_source_request.h"
#include "engine/video/video_datagram.h"
#include "engine/video/video_decode_order.h"
#include "engine/wire/records/remote_cursor_appearance.h"
#include "engine/wire/wire_command.h"
#include "engine/wire/wire_message.h"
#include "runtime/bytes.h"
#include "runtime/engine.h"
#include "runtime/error.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"

namespace quandrel {

// Remote screen viewing, both roles at once: as viewer it asks paired
// devices for their screen and takes in their frames; as sharer it answers
// such requests, runs one capture source per viewing peer and sends the
// frames. It owns two lanes: the view lane ("_quandrel-view._tcp", TLS
// stream: view messages, whole "QDV2" frames, one-shot "QDI1" application
// input) and the video lane ("_quandrel-video._udp", DTLS: "QDD1"
// datagrams), on the listen port and the next one. Application sharing
// borrows the view lane through the application hooks.
//
// A view session is a UUID the viewer makes per request; every view message
// names it in `lease`. A message, frame or timer for a session other than
// the peer's current one in that role is dropped without a callback, and so
// is a message of a current session that comes from another connection
// (another channel epoch) than the one the session was set up on.
//
// Threads and locking: one non-recursive mutex guards all session state.
// Every operation holds it for short steps only and never while it calls a
// callback, stops a capture source, sends or posts. Public operations may be
// called from any thread (the owner calls them on the main queue) and return
// at once. Who calls back where:
//   - onApplicationMessage, onApplicationFrame, onApplicationInput, onFrame
//     and onStatistics run synchronously on the lane queue that received
//     what they report; their consumers hop to the main queue themselves;
//   - every other callback runs on the main queue; onStatus,
//     onScreenSharingChanged and onViewEnded are posted and re-check the
//     coordinator there.
// A closed view channel's sessions end on the view lane's queue as it
// closes, in order with the messages that queue handles; onDisconnected and
// onApplicationDisconnected follow on the main queue.
// Timers (grant check, first-frame time-out, automatic stop, the datagram
// check after an acknowledged key frame) run on the coordinator's transfer
// queue ("com.brightwerks.Quandrel.remote-view-transfer"), are never
// cancelled and re-check their session under the mutex. decoderFailed,
// presented, needsCursorSample, sampleCursor and publishCursor may be called
// from any thread (the sampler runs on the caller's).
//
// Lifetime: an engine (runtime/engine.h). Owners call `stop` before letting
// go; letting go of the last handle silences every callback and timer and
// releases both lanes. Callbacks are set once, right after `make`, before
// `start`.
class RemoteViewCoordinator : public Engine<RemoteViewCoordinator> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.remote-view-transfer";
  static constexpr std::string_view kLogCategory = "remote-view";
  static constexpr std::string_view kViewServiceType = "_quandrel-view._tcp";
  static constexpr std::string_view kVideoServiceType = "_quandrel-video._udp";
  static constexpr std::uint16_t kDefaultPort = 42474;

  // Viewing side timing (seconds).
  static constexpr double kWorkspaceFirstFrameTimeout = 3.0;
  static constexpr double kMinimumFirstFrameTimeout = 0.05;
  static constexpr double kGrantTimeout = 4.0;

  // Values of "viewRequest".
  static constexpr std::int64_t kVideoVersion = 2;
  // Sharing side's frames.
  static constexpr std::int64_t kChunkBytes = 40000;
  static constexpr double kKeyFrameCheckDelay = 0.5;
  static constexpr std::size_t kPresentationTimesKept = 8;
  // Viewing side's recovery: a key frame acknowledged must be followed by a
  // datagram frame within this many seconds, or the session asks for the
  // stream; from this many loss reports on, every further one asks for the
  // stream instead of a key frame; from this many codec failures on an HEVC
  // frame, the viewer asks the sharer to stop encoding HEVC.
  static constexpr double kDatagramCheckDelay = 0.15;
  // A frame still incomplete this long after its datagrams began counts as
  // lost even when no later datagram comes (twice the assembler's limit).
  static constexpr double kIncompleteFrameCheckDelay = 2 * VideoDatagramAssembler::kMaximumAge;
  static constexpr std::int64_t kLossesBeforeStream = 3;
  static constexpr std::int64_t kCodecFailuresBeforeFallback = 3;
  // Codecs a viewer that names none can decode.
  static inline const std::vector<RemoteViewCodec> kDefaultCodecs{RemoteViewCodec::h264, RemoteViewCodec::jpeg};

  // Diagnostic lanes that tell the endings apart.
  static constexpr std::uint16_t kPeerEndLane = 0;
  static constexpr std::uint16_t kUserStopLane = 21;
  static constexpr std::uint16_t kNoFirstFrameLane = 22;

  // Makes the capture source of one outgoing session, set up as the viewer
  // asked; null when this machine cannot capture. Called on the view lane's
  // queue, without the coordinator's mutex.
  using SourceFactory = std::function<RemoteViewSource(const RemoteViewSourceRequest& request)>;

  struct Options {
    bool loopbackOnly = false;
    // At most 65534: the video lane listens on the next port. 0 lets the
    // system choose both.
    std::uint16_t listenPort = kDefaultPort;
    // Viewed and shared sessions end by themselves after this many seconds;
    // none: never.
    std::optional<double> sessionDuration;
    // Seconds an accepted session may go without a frame; at least 0.05
    // (less, or not a number, counts as 0.05).
    double firstFrameTimeout = kWorkspaceFirstFrameTimeout;
    SourceFactory sourceFactory;
  };

  // What the coordinator uses of the rest of the program; every reference
  // outlives it. Both lanes and the transfer queue are made from `lane`.
  // The video pipeline's process-wide parts are reached through the
  // functions below; an absent one is skipped.
  struct Services {
    PeerTransport::Services lane;
    // Drops the parked encoders of the prepared-encoder cache, keeping
    // whether the cache is enabled.
    std::function<void()> dropParkedEncoders;
    // Marks a latency stage of a session while latency tracing is on.
    std::function<void(std::string_view stage, const Uuid& session, std::int64_t value)> markLatency;
    // Asks capture preparation to pre-warm for `peer` with a profile, or
    // withdraws the peer's request (none). Called with the coordinator's
    // mutex held: preparation's own lock always comes second.
    std::function<void(const std::optional<RemoteCaptureProfile>& profile, const Uuid& peer)> requestCaptureProfile;
    // Whether latency tracing is on (statistics then go to the log as well).
    std::function<bool()> latencyTracing;
    // Adds one sample, in milliseconds, of a measured stage.
    std::function<void(std::string_view stage, double milliseconds)> measure;
  };

  static std::shared_ptr<RemoteViewCoordinator> make(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                                     Services services);

  // Both lanes, the view lane first.
  void updateTrust(std::vector<TrustedPeer> peers);
  void start();
  // The view lane at `host` (IPv4 text; anything else is ignored) and
  // `port`; the video lane at `port` + 1 unless `port` is 65535.
  void connect(const TrustedPeer& peer, const std::string& host, std::uint16_t port);
  // A known address of a paired peer: the view lane at the default port and
  // the video lane beside it.
  void setFallbackEndpoint(const TrustedPeer& peer, const std::string& host);
  // Ends every session of both roles silently (no message, status or
  // end report), forgets every sharing permission and stops both lanes.
  void stop();

  // Whether this machine currently views `session` of `peer`.
  bool isViewing(const Uuid& peer, const Uuid& session) const;
  // Whether `session` is the one this machine sends to `peer`, which is still
  // allowed to view it.
  bool isOutgoing(const Uuid& peer, const Uuid& session) const;

  // Viewer: asks `peer` to pre-warm its capture; no state, no status.
  void prepareView(const Uuid& peer, RemoteViewQuality quality, bool lowLatency, double refreshRate);
  // Viewer: asks for `peer`'s screen under a new session, unless one is
  // pending or open; reports how it went through onStatus.
  void requestView(const Uuid& peer, RemoteViewQuality quality, bool lowLatency, double refreshRate);
  // Viewer: stops viewing `peer` (or withdraws the request) and tells it;
  // an outgoing session to the same peer continues.
  void stopViewing(const Uuid& peer);
  // Ends every session with `peer`, in both roles, and tells it.
  void stopView(const Uuid& peer);
  // Sharer: whether `peer` may view this screen. Switching it on issues a
  // fresh grant; switching it off ends the peer's outgoing session with
  // "viewEnd".
  void allowSharing(const Uuid& peer, bool value);

  // Application hooks (view lane queue); see the class comment.
  std::function<bool(const Uuid& peer, const WireMessage& message)> onApplicationMessage;
  std::function<bool(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data)> onApplicationFrame;
  std::function<void(const Uuid& peer, const WireMessage& message)> onApplicationInput;
  std::function<void(const Uuid& peer, const Uuid& epoch)> onApplicationConnected;
  std::function<void(const Uuid& peer)> onApplicationDisconnected;
  // This machine no longer requests nor views `peer`'s screen.
  std::function<void(const Uuid& peer)> onViewEnded;
  // The peers that currently view this screen.
  std::function<void(const std::set<Uuid>& peers)> onScreenSharingChanged;
  // View callbacks.
  std::function<void(const RemoteViewReport& report)> onStatus;
  std::function<void(const Uuid& peer)> onConnected;
  std::function<void(const Uuid& peer)> onDisconnected;
  std::function<void(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data)> onFrame;
  std::function<void(const Uuid& peer, const RemoteViewStatistics& statistics)> onStatistics;
  std::function<void(const Uuid& peer, const Uuid& session, bool clientCursor)> onCursorMode;
  std::function<void(const Uuid& peer, const Uuid& session, const RemoteCursorAppearance& cursor)> onCursor;

  // Viewer: the remote screen's renderer failed on `frame` of the session
  // viewed from `peer`. A codec failure (the video decoder itself, on an
  // H.264 or HEVC frame) counts towards asking the sharer to stop HEVC; any
  // failure makes the decode order wait for a key frame and asks for one.
  // A frame of another session is ignored.
  void decoderFailed(const Uuid& peer, const RemoteViewFrame& frame, bool codecFailure);
  // Viewer: `frame` of the session viewed from `peer` was shown. Clears the
  // codec failure count and, while latency tracing is on, tells the sharer
  // with "viewPresented". A frame of another session is ignored.
  void presented(const Uuid& peer, const RemoteViewFrame& frame);

  // Sharer: the cursor's appearance for viewers that draw it themselves.
  // Given the appearance last sent in the session (none yet: absent), a
  // sampler returns the current one, or nothing when it has not changed.
  using CursorSampler =
      std::function<std::optional<RemoteCursorAppearance>(const std::optional<RemoteCursorAppearance>& last)>;
  // Whether `peer` views this screen in a session that draws its own cursor.
  bool needsCursorSample(const Uuid& peer) const;
  // Calls `sample` at most once, on the calling thread without the mutex,
  // when `peer` needs cursor samples, and publishes what it returns to the
  // session it was sampled for (dropped if that session ended meanwhile).
  void sampleCursor(const Uuid& peer, const CursorSampler& sample);
  // Sends `appearance` with "viewCursor" to the peer's current client-cursor
  // session unless it is invalid or equal to the one last sent there. It
  // counts as sent once handed to the lane; a lost message is not repeated.
  void publishCursor(const RemoteCursorAppearance& appearance, const Uuid& peer);

  // Tests and diagnostics: the session tables as they are now.
  struct Inspection {
    std::set<Uuid> sharing;
    std::map<Uuid, Uuid> requested;  // peer -> session
    std::map<Uuid, Uuid> incoming;   // peer -> session
    std::map<Uuid, Uuid> outgoing;   // peer -> session
    std::set<Uuid> sending;          // peers
    std::set<Uuid> frameDeliveries;  // sessions
    std::set<Uuid> rateCounters;     // peers
    std::set<Uuid> udpPeers;
    // Sessions with any per-session entry left.
    std::set<Uuid> sessionState;
    // Peers with any receive entry left.
    std::set<Uuid> receiveState;
  };
  Inspection inspect() const;

  const Options& options() const { return options_; }
  PeerTransport& transport() const { return *transport_; }
  PeerTransport& datagramTransport() const { return *datagramTransport_; }

private:
  friend class Engine<RemoteViewCoordinator>;
  friend class CoordinatorLane;
  using Lock = std::unique_lock<std::mutex>;

  struct Incoming {
    Uuid session;
    RemoteViewFrameAssembler assembler;
  };
  struct Outgoing {
    Uuid session;
    RemoteViewSource source;
    std::uint64_t sequence = 0;  // of the last frame sent; 0 before the first
  };
  struct PresentationTime {
    double capture = 0;
    std::optional<double> display;
  };
  // What a teardown took out under the mutex, to act on after releasing it.
  struct Removed {
    std::optional<Uuid> requested;
    std::optional<Uuid> incoming;
    std::optional<Outgoing> outgoing;
  };

  RemoteViewCoordinator(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services);
  void wireLanes();
  void releaseOnQueue() {}
  void releaseOffQueue();

  // --- lanes and reports (coordinator file) ---
  static PeerTransport::Options laneOptions(const Options& options, bool video);
  bool viewLaneMessage(const Uuid& peer, const WireMessage& message);
  void viewLaneBinary(const Uuid& peer, const Bytes& payload);
  void viewLaneReady(const Uuid& peer, const Uuid& epoch);
  void viewLaneClosed(const Uuid& peer);
  void videoLaneReady(const Uuid& peer, const Uuid& epoch);
  void videoLaneClosed(const Uuid& peer);
  void status(RemoteViewReport report);
  void screenSharingChanged();
  void record(DiagnosticCode code, const Uuid& peer, std::uint16_t lane = 0);
  void mark(std::string_view stage, const Uuid& session, std::int64_t value = 0);
  void send(WireMessage message, const Uuid& peer);
  static WireMessage viewMessage(WireCommand kind, const Uuid& session);
  // Stops the sources noted under the mutex, after releasing it.
  static void stopSources(const std::vector<RemoteViewSource>& sources);

  // --- view messages (messages file) ---
  void receive(const Uuid& peer, const WireMessage& message);
  // Whether `message` comes over the connection its session was set up on
  // (a session not bound to one yet accepts any).
  bool epochMatches(const Lock& held, const Uuid& session, const WireMessage& message) const;
  void receivePrepare(const Uuid& peer, const WireMessage& message);
  void receiveRecovery(const Uuid& peer, const Uuid& session, WireCommand kind);
  void receiveKeyFrameAccepted(const Uuid& peer, const Uuid& session, const WireMessage& message);
  void receivePresented(const Uuid& peer, const Uuid& session, const WireMessage& message);
  void receiveCursor(const Uuid& peer, const Uuid& session, const WireMessage& message);
  // The capture gate of an outgoing session: no frame in flight to the peer
  // and no key frame awaiting its acknowledgement.
  bool canAcceptFrame(const Uuid& peer, const Uuid& session) const;
  bool canAcceptFrameLocked(const Uuid& peer, const Uuid& session) const;

  // --- sharing side's frames (sending file) ---
  enum class Route { none, datagrams, record, messages };
  struct OutgoingFrame {
    Uuid peer;
    RemoteViewFrame header;
    Bytes data;
    Route route = Route::none;
    // Uptime at which its transfer began.
    double sendStart = 0;
  };
  // A frame the source of an outgoing session captured (source's thread).
  void sendFrame(const Uuid& peer, const Uuid& session, CapturedRemoteFrame frame);
  void transferFrame(OutgoingFrame frame);
  std::shared_ptr<RemoteFrameDelivery> makeDelivery(const std::shared_ptr<OutgoingFrame>& frame);
  static WireMessage pieceMessage(const OutgoingFrame& frame, std::int64_t index, std::int64_t chunks);
  void frameSent(const OutgoingFrame& frame, bool ok);
  void checkKeyFrame(const Uuid& peer, const Uuid& session, std::uint64_t sequence);
  void moveToStream(const Uuid& peer, const Uuid& session, std::optional<std::uint64_t> awaited);
  // The frame in flight to `peer` ended: the gate opens again.
  void finishSending(const Uuid& peer, const Uuid& session);
  void receiveAccepted(const Uuid& peer, const Uuid& session, const WireMessage& message);
  // --- chunked frames (chunks file) ---
  using AssemblerStep = std::function<void(RemoteViewFrameAssembler&)>;
  bool receiveChunked(const Uuid& peer, const Uuid& session, WireCommand kind, const WireMessage& message);
  // Runs `step` on the viewed session's assembler; false when `session` is
  // not the one viewed or the step was refused (the open frame is dropped).
  bool mutateIncoming(const Uuid& peer, const Uuid& session, const AssemblerStep& step);
  void deliverAssembled(const Uuid& peer, const Uuid& session, RemoteViewFrameAssembler::Completed completed);
  void receiveDenied(const Uuid& peer, const Uuid& session);
  void receiveRequest(const Uuid& peer, const Uuid& session, const WireMessage& message);
  static RemoteViewSourceRequest sourceRequest(const Uuid& peer, const Uuid& session, const WireMessage& request);
  // Whether `request` takes partial frames: a binary viewer that asked for
  // them and decodes JPEG, the codec of the changed parts.
  static bool takesPartialFrames(const WireMessage& request);
  std::optional<Uuid> grantFor(const Lock& held, const Uuid& peer) const;
  void sendAcceptance(const Uuid& peer, const Uuid& session, const WireMessage& request);
  void startSource(const Uuid& peer, const Uuid& session, const WireMessage& request);
  void refuse(const Uuid& peer, const Uuid& session, bool withStatus);

  // --- viewing side: requests, timers, statistics (viewing file) ---
  void requestSendFailed(const Uuid& peer, const Uuid& session);
  void grantCheck(const Uuid& peer, const Uuid& session);
  void scheduleFirstFrameTimeout(const Uuid& peer, const Uuid& session);
  void firstFrameTimedOut(const Uuid& peer, const Uuid& session);
  void scheduleAutomaticStop(const Uuid& peer, const Uuid& session);
  // Counts an accepted frame; reports the statistics of a closed window on
  // the calling thread.
  void recordFrame(const RemoteViewFrame& frame, const Uuid& peer);
  RemoteViewConnected connectedReport() const;

  // --- viewing side: frame receipt and recovery (receipt file) ---
  // One "QDD1" datagram from the video lane (its queue): reassembled for the
  // session viewed; losses ask for a key frame, then for the stream.
  void receiveDatagram(const Uuid& peer, const Bytes& datagram);
  // The recovery a loss noted by `assembler` asks for, clearing its flag.
  // Mutex held.
  std::optional<WireCommand> takeDatagramLoss(const Lock& held, const Uuid& peer, VideoDatagramAssembler& assembler);
  // kIncompleteFrameCheckDelay after a datagram left a frame incomplete:
  // frames still incomplete past their age limit count as a loss.
  void scheduleIncompleteCheck(const Uuid& peer, const Uuid& session);
  void checkIncompleteDatagrams(const Uuid& peer, const Uuid& session);
  // A whole frame from either lane, through the session check and the
  // decode-order gate to onFrame; key frames of a video codec are
  // acknowledged. `datagram`: reassembled from the video lane.
  void receiveFrame(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data, bool datagram);
  // 0.15 s after acknowledging key frame `sequence`: no datagram frame
  // since moves the session to the stream (once per session).
  void checkDatagramsAfterKeyFrame(const Uuid& peer, const Uuid& session, std::uint64_t sequence);
  // Whether `session` is the one viewed from `peer`. Mutex held.
  bool viewingLocked(const Lock& held, const Uuid& peer, const Uuid& session) const;

  // --- sharing side: cursor publishing (cursor file) ---
  // The peer's current outgoing session when it draws its own cursor and
  // the peer is still allowed to view. Mutex held.
  std::optional<Uuid> cursorSession(const Lock& held, const Uuid& peer) const;
  void publishCursor(const RemoteCursorAppearance& appearance, const Uuid& peer, const std::optional<Uuid>& matching);

  // --- endings (endings file) ---
  // Ends `session` in whichever role of `peer` holds it; nothing when none does.
  void stopView(const Uuid& peer, const Uuid& session);
  // The peer's "viewEnd".
  void endLocal(const Uuid& peer, const Uuid& session);
  // The view lane lost the peer: every session with it ends (on the lane's
  // queue).
  void closed(const Uuid& peer);
  // Drops the per-session state of `session` (cancelling its frame
  // delivery) and, when `receiving`, the peer's receive state. Mutex held.
  void retireVideoSession(const Lock& held, const Uuid& peer, const std::optional<Uuid>& session, bool receiving);
  // Removes every session of `peer` in both roles. Mutex held.
  Removed removeAll(const Lock& held, const Uuid& peer);
  // Reports on the main queue that viewing `peer` ended, unless a new
  // request or session began meanwhile.
  void viewEnded(const Uuid& peer);

  const std::shared_ptr<const DeviceIdentity> identity_;
  const Options options_;
  Services services_;
  Logger logger_{std::string(kLogCategory)};
  std::shared_ptr<PeerTransport> transport_;
  std::shared_ptr<PeerTransport> datagramTransport_;

  mutable std::mutex mutex_;
  // Sharer.
  std::set<Uuid> sharing_;
  std::map<Uuid, Uuid> shareGrants_;
  std::map<Uuid, Outgoing> outgoing_;
  std::map<Uuid, Uuid> sending_;
  std::map<Uuid, std::shared_ptr<RemoteFrameDelivery>> frameDeliveries_;
  std::set<Uuid> binarySessions_;
  std::map<Uuid, std::uint64_t> keyFrameAcknowledgements_;
  std::set<Uuid> orderedVideoSessions_;
  // Sessions whose viewer takes partial frames: their frames carry the
  // changed part of the picture as content rectangle.
  std::set<Uuid> partialFrameSessions_;
  std::map<Uuid, std::map<std::uint64_t, PresentationTime>> presentationTimes_;
  std::set<Uuid> clientCursorSessions_;
  std::map<Uuid, RemoteCursorAppearance> lastSentCursor_;
  // Viewer.
  std::map<Uuid, Uuid> requested_;
  std::map<Uuid, Incoming> incoming_;
  std::map<Uuid, Uuid> receivedFirstFrame_;
  std::map<Uuid, RemoteViewRateCounter> rateCounters_;
  std::map<Uuid, std::int64_t> decodeFailures_;
  std::map<Uuid, std::int64_t> datagramLossCounts_;
  std::set<Uuid> receivedViaDatagram_;
  // The latest frame reassembled from datagrams that passed the decode order.
  struct DatagramArrival {
    double uptime = 0;
    std::uint64_t sequence = 0;
  };
  std::map<Uuid, DatagramArrival> lastDatagramArrival_;
  std::map<Uuid, VideoDatagramAssembler> datagramAssemblers_;
  // Peers with a check of incomplete datagram frames scheduled.
  std::set<Uuid> incompleteChecks_;
  std::map<Uuid, VideoDecodeOrder> decodeOrder_;
  // Both.
  std::set<Uuid> udpPeers_;
  std::set<Uuid> tcpSessions_;
  // session -> the peer's channel epoch its messages carry.
  std::map<Uuid, Uuid> sessionEpochs_;
};

}  // namespace quandrel
