#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clipboard_kind.h"
#include "core/clipboard_transfer_error.h"
#include "engine/clipboard/clipboard_message_intake.h"
#include "engine/clipboard/clipboard_protocol_message.h"
#include "engine/clipboard/clipboard_status.h"
#include "engine/clipboard/pasteboard_access.h"
#include "engine/clipboard/pasteboard_observation.h"
#include "engine/clipboard/portable_clipboard_receiver.h"
#include "engine/clipboard/portable_clipboard_snapshot.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/trusted_peer.h"
#include "platform/image_codec.h"
#include "runtime/engine.h"
#include "runtime/logger.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// Clipboard sharing with paired devices, over a lane of its own
// ("_quandrel-clip._tcp"). Per peer the owner says which kinds go out (on
// every local copy, "continuously", or only before a paste) and which kinds
// are accepted. A local copy is captured, offered with "clipboardOffer",
// streamed in chunks of 32 KiB once the peer accepts, one message in flight
// at a time, and committed; the peer verifies it, publishes it on its
// pasteboard stamped with its source, and confirms with "clipboardReady".
// The coordinator never sends its own publications back: it marks itself
// publishing around its pasteboard writes and takes the change count they
// produce as already handled.
//
// Failures stay local: a refused message is answered with "clipboardCancel"
// alone, its reason goes to the log and the `clipboardRejected` event, and no
// user text is shown for it. The local clipboard is never lost: nothing is
// written before a received state is complete and verified, a state older
// than what the pasteboard shows of the same peer never replaces it, a local
// change made during a transfer wins over it, and a refused write leaves the
// pasteboard as it was.
//
// Threads: the public operations may be called from any thread (the owner
// calls them on the main queue) and return at once; all state lives on the
// queue "com.brightwerks.Quandrel.clipboard-transfer", where every decision is
// made. Capture runs on "com.brightwerks.Quandrel.clipboard-snapshot", the
// verification and publication of a received state on
// "com.brightwerks.Quandrel.clipboard-receive"; neither touches the state.
// The lane's queue only reserves each incoming message's share of the intake
// budget (blocking while 128 messages or 4 MiB are outstanding) and passes it
// to the coordinator's queue, where messages are handled one at a time in
// arrival order; the lane posts its ready and closed reports to that queue
// too, from its own, so a message comes behind the ready report of its
// connection and before its closed report without waiting for the main
// queue (CoordinatorLane). Every `onX` callback and every paste completion
// is posted to the main queue.
//
// Lifetime: an engine (runtime/engine.h). Owners stop it before letting go;
// letting go of the last handle also stops the intake, so no lane queue
// stays blocked, releases the lane and joins the worker queues.
class ClipboardTransferCoordinator : public Engine<ClipboardTransferCoordinator> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.clipboard-transfer";
  static constexpr std::string_view kSnapshotQueueLabel = "com.brightwerks.Quandrel.clipboard-snapshot";
  static constexpr std::string_view kReceiveQueueLabel = "com.brightwerks.Quandrel.clipboard-receive";
  static constexpr std::string_view kLogCategory = "clipboard-performance";
  static constexpr std::string_view kServiceType = "_quandrel-clip._tcp";
  static constexpr std::uint16_t kDefaultPort = 42473;

  // Construction limits and the workspace's values.
  static constexpr std::int64_t kMinimumRetainedBytes = 67108864;   // 64 MiB
  static constexpr std::int64_t kWorkspaceRetainedBytes = 134217728;  // 128 MiB
  static constexpr double kWorkspaceTransferTimeout = 30;

  // Sending.
  static constexpr std::size_t kChunkBytes = 32768;
  // Chunks handed to the lane at once: four in their JSON form stay within
  // its 256 KiB bound beside its other messages, and the lane writes the
  // next while a confirmation comes back.
  static constexpr std::size_t kChunksInFlight = 4;
  // After a received state of at least this size is published, and this
  // many seconds of uptime, the memory freed on its way goes back to the
  // system (releaseFreedMemory).
  static constexpr std::uint64_t kReleaseMemoryAfterBytes = 1024 * 1024;
  static constexpr double kReleaseMemoryDelay = 2;
  static constexpr std::int64_t kOfferFrameLimit = 65536;
  // Transfers held at once in each direction.
  static constexpr std::size_t kMaximumTransfers = 32;
  static constexpr double kRetryStep = 0.15;  // retry n waits n * 0.15 s
  static constexpr int kUnavailableRetries = 6;
  static constexpr int kEmptyRetries = 3;
  // Expiry: the timer's period, and how long a handed-over write may stay
  // unconfirmed.
  static constexpr double kExpiryInterval = 5;
  static constexpr double kWriteStallLimit = 8;
  static constexpr double kPasteTimeout = 5;
  static constexpr double kSlowCommitMilliseconds = 100;

  using Kinds = std::set<ClipboardKind>;
  using PasteCompletion = std::function<void(bool ready)>;

  struct Options {
    bool loopbackOnly = false;
    std::uint16_t listenPort = kDefaultPort;
    // Declared bytes held for outgoing transfers, and separately for
    // incoming ones; at least 64 MiB.
    std::int64_t retainedByteLimit = kWorkspaceRetainedBytes;
    // Seconds without progress after which a transfer expires; above 0.
    double transferTimeout = kWorkspaceTransferTimeout;
  };

  // What the coordinator uses of the rest of the program; every reference
  // outlives it. The lane is made from `lane` (its queue and the
  // coordinator's three come from `lane.makeQueue`, callbacks go to
  // `lane.mainQueue`, events to `lane.recorder`).
  struct Services {
    PeerTransport::Services lane;
    PasteboardAccess& pasteboard;
    PasteboardObserver& observer;
    // Converts images that are not PNG; null: only PNG images are shared.
    std::shared_ptr<platform::ImageCodec> imageCodec;
  };

  // Made but not started. A retained limit below 64 MiB or a time-out that
  // is not above 0 is a programming error that ends the process.
  static std::shared_ptr<ClipboardTransferCoordinator> make(std::shared_ptr<const DeviceIdentity> identity,
                                                            Options options, Services services);

  // Re-arms the intake after a stop, starts the lane, applies the monitor rule.
  void start();
  // Refuses and discards incoming work (queued work too), forgets every
  // transfer and every per-peer setting, answers pending paste requests with
  // false (sending nothing), removes the monitor and the expiry timer and
  // stops the lane. The owner sets the peers' kinds again after `start`.
  void stop();
  void updateTrust(std::vector<TrustedPeer> peers);
  // Connects to `peer` at an IPv4 address text and port; other text is ignored.
  void connect(const TrustedPeer& peer, const std::string& host, std::uint16_t port);
  // A known address of a paired peer (stored at pairing): its lane is dialled
  // there at the default port too, so it connects without discovery.
  void setFallbackEndpoint(const TrustedPeer& peer, const std::string& host);

  // The kinds that may go to `peer` ("files" removed), and whether on every
  // local change. A changed setting cancels the peer's outgoing transfers
  // and fails its paste request; an unchanged one cancels only transfers of
  // kinds no longer allowed.
  void setOutgoing(const Uuid& peer, Kinds kinds, bool continuously);
  // The kinds accepted from `peer` ("files" removed); incoming transfers of
  // other kinds are cancelled.
  void setIncoming(const Uuid& peer, Kinds kinds);
  // Pushes the current clipboard to `peer` now, whatever its mode; without
  // outgoing kinds reports "Clipboard sharing to this computer is off".
  void sendCurrent(const Uuid& peer);
  // Pushes the current clipboard to `peer` for a paste there; `completion`
  // (main queue, exactly once) gets true once the peer has published it, or
  // when there is nothing to send; false when it cannot be sent, fails, or
  // after 5 s. A second request for the peer fails the first.
  void preparePaste(const Uuid& peer, PasteCompletion completion);

  // The clipboard lane, for the owner's own callbacks on it (set before
  // `start`; the coordinator keeps onLaneReady, onLaneClosed and
  // onRealtimeMessage).
  PeerTransport& transport() const { return *transport_; }

  // Callbacks, all on the main queue; set them before `start`.
  std::function<void(ClipboardStatus status)> onStatus;
  std::function<void(const Uuid& peer)> onConnected;
  std::function<void(const Uuid& peer)> onDisconnected;
  std::function<void(const Uuid& peer, const Kinds& kinds)> onPublished;

  // Tests: the tables as they are on the coordinator's queue.
  struct Inspection {
    std::set<Uuid> sending;
    std::set<Uuid> receiving;
    std::map<Uuid, std::int64_t> pendingRevisions;
    std::set<Uuid> pasteRequests;
    bool expiryTimer = false;
    bool monitor = false;
    // What incoming messages hold of the intake budget.
    std::int64_t intakeCount = 0;
    std::int64_t intakeBytes = 0;
  };
  void inspect(std::function<void(const Inspection&)> reply);

private:
  friend class Engine<ClipboardTransferCoordinator>;
  friend class CoordinatorLane;
  using Snapshot = std::shared_ptr<const PortableClipboardSnapshot>;
  using CaptureResult = std::variant<Snapshot, ClipboardTransferError>;
  using Reservation = std::shared_ptr<ClipboardMessageIntake::Reservation>;

  // A send before admission, carried from step to step.
  struct Send {
    Uuid peer;
    Kinds kinds;
    Uuid generation;  // the peer's outgoing generation when it started
    std::int64_t change = 0;  // the change count it carries
    std::optional<Uuid> pasteToken;
    int attempt = 0;
  };
  struct Outgoing {
    Uuid peer;
    Uuid epoch;  // the peer's lane epoch at admission
    Snapshot snapshot;
    double activity = 0;  // uptime of the admission or of the last confirmed write
    bool streaming = false;
    std::optional<double> waitingSince;  // uptime a write was handed over, until confirmed
    // Streaming: where the next chunk starts, the writes handed to the lane
    // and not confirmed yet, and whether the commit has been handed over.
    std::size_t nextRepresentation = 0;
    std::size_t nextOffset = 0;
    std::size_t inFlight = 0;
    bool commitHanded = false;
    // Read by the lane just before each write: still current.
    std::shared_ptr<std::atomic<bool>> current = std::make_shared<std::atomic<bool>>(true);
  };
  struct Incoming {
    Uuid peer;
    std::shared_ptr<PortableClipboardReceiver> receiver;
    double activity = 0;       // uptime of the admission or of the last accepted chunk
    std::int64_t revision = 0;  // the pasteboard's change count at admission
  };
  struct PasteRequest {
    Uuid token;
    std::optional<Uuid> transfer;
    PasteCompletion completion;
  };
  struct QueuedMessage {
    Uuid peer;
    WireMessage message;
    Reservation reservation;
  };
  // A commit between its verification and its publication.
  struct Commit {
    Uuid peer;
    Uuid transfer;
    std::optional<Uuid> epoch;
    std::shared_ptr<PortableClipboardReceiver> receiver;
    double start = 0;
    std::uint64_t run = 0;
  };

  ClipboardTransferCoordinator(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services);
  void wireLane();
  void releaseOnQueue();
  void releaseOffQueue();

  // --- state, settings, monitor, timers (coordinator file) ---
  static bool isSubset(const Kinds& kinds, const Kinds& of);
  void startOnQueue();
  void stopOnQueue();
  void setOutgoingOnQueue(const Uuid& peer, Kinds kinds, bool continuously);
  void setIncomingOnQueue(const Uuid& peer, Kinds kinds);
  Kinds outgoingKinds(const Uuid& peer) const;
  Kinds incomingKinds(const Uuid& peer) const;
  void refreshMonitor();
  void status(ClipboardStatus status);
  void record(DiagnosticCode code, const Uuid& peer, std::int64_t value = 0);
  void updateExpiryTimer();
  void scheduleExpiry();
  void sendCancel(const Uuid& peer, const Uuid& transfer);
  // Outgoing entries: the current flag follows the entry, its epoch and kinds.
  void eraseOutgoing(std::map<Uuid, Outgoing>::iterator entry);
  void refreshCurrentFlags();

  // --- lane events and intake ---
  bool intake(const Uuid& peer, const WireMessage& message);
  void laneReady(const Uuid& peer, const Uuid& epoch);

  // --- sending (sending file) ---
  void poll(std::int64_t change);
  void sendCurrentOnQueue(const Uuid& peer, const Kinds& kinds, int attempt, std::optional<Uuid> pasteToken);
  void capture(Send send);
  void decide(Send send, CaptureResult result);
  void retry(Send send);
  void changeMoved(const Send& send);
  bool outgoingMatches(const Uuid& peer, const Kinds& kinds, const Uuid& generation) const;
  void sendFailed(const Send& send, ClipboardTransferError error);
  void sendSnapshot(const Send& send, Snapshot snapshot);
  bool admit(const Send& send, const Snapshot& snapshot, std::vector<Uuid>& replaced);
  Snapshot currentSnapshot(const Uuid& transfer, const Uuid& peer) const;
  void sendChecked(WireMessage message, const Uuid& transfer, const Uuid& peer,
                   std::function<void(ClipboardTransferCoordinator&, bool)> done);
  void stream(const Uuid& transfer, const Uuid& peer);
  void sendNextChunk(const Uuid& transfer, const Uuid& peer);

  // --- receiving (receiving file) ---
  void receiveQueued(QueuedMessage queued);
  void receive(const Uuid& peer, WireMessage message);
  void reject(const Uuid& peer, std::string_view kind, const Uuid& transfer, std::optional<ClipboardTransferError> why);
  bool epochMatches(const Uuid& peer, const std::optional<Uuid>& epoch) const;
  std::shared_ptr<PortableClipboardReceiver> receiverFor(const Uuid& transfer, const Uuid& peer) const;
  void receiveOffer(const Uuid& peer, const std::optional<Uuid>& epoch, const Uuid& transfer,
                    ClipboardTransferManifest manifest);
  void receiveChunk(const Uuid& peer, const std::optional<Uuid>& epoch, const Uuid& transfer,
                    const ClipboardProtocolMessage::Chunk& chunk);
  void receiveCommit(const Uuid& peer, const std::optional<Uuid>& epoch, const Uuid& transfer);
  void commitVerified(Commit commit, std::variant<Snapshot, ClipboardTransferError> verified, std::int64_t current,
                      bool sameSource);
  void commitPublished(Commit commit, Snapshot snapshot, std::variant<std::int64_t, ClipboardTransferError> written);
  void settlePublication(const Commit& commit, const Snapshot& snapshot,
                         const std::variant<std::int64_t, ClipboardTransferError>& written);
  void endCommit();
  void receiveAccept(const Uuid& peer, const std::optional<Uuid>& epoch, const Uuid& transfer);
  void receiveReady(const Uuid& peer, const std::optional<Uuid>& epoch, const Uuid& transfer);

  // --- cancellation, expiry, lane loss, paste requests (lifecycle file) ---
  void cancel(const Uuid& transfer, const Uuid& peer);
  void expireTransfers(double now);
  void closed(const Uuid& peer);
  void preparePasteOnQueue(const Uuid& peer, PasteCompletion completion);
  void finishPaste(const Uuid& peer, std::optional<Uuid> token, std::optional<Uuid> transfer, bool success);
  void completePaste(PasteCompletion completion, bool success);

  const std::shared_ptr<const DeviceIdentity> identity_;
  const Uuid localID_;
  const Options options_;
  Services services_;
  Logger logger_{std::string(kLogCategory)};
  std::shared_ptr<PeerTransport> transport_;
  std::unique_ptr<EngineQueue> snapshotQueue_;
  std::unique_ptr<EngineQueue> receiveQueue_;
  // Shared with the lane's queue.
  std::shared_ptr<ClipboardMessageIntake> intake_ = std::make_shared<ClipboardMessageIntake>();
  bool releaseScheduled_ = false;

  std::map<Uuid, Uuid> epochs_;
  std::map<Uuid, Kinds> outgoing_;
  std::set<Uuid> continuous_;
  std::map<Uuid, PasteRequest> pasteRequests_;
  std::map<Uuid, Uuid> outgoingGenerations_;
  std::map<Uuid, Kinds> incoming_;
  std::map<Uuid, Outgoing> sending_;
  std::map<Uuid, Incoming> receiving_;
  std::map<Uuid, std::int64_t> pendingRevisions_;
  std::map<Uuid, std::int64_t> sendingRevisions_;
  std::shared_ptr<WorkItem> expiryTimer_;
  std::unique_ptr<PasteboardObservation> monitor_;
  std::int64_t lastChangeCount_ = 0;
  // Received states being written: counted from just before the write until
  // its handling ends. While any is, local changes are not sent.
  int publishing_ = 0;
  // Counts stops: work begun in an earlier run finds a later one.
  std::uint64_t run_ = 0;
  // While a commit is verified and published off this queue, later messages
  // wait here, so that messages are still handled one at a time in order.
  bool committing_ = false;
  std::deque<QueuedMessage> waiting_;
};

}  // namespace quandrel
