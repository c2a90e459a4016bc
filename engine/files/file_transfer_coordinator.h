#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clipboard_source_revision.h"
#include "core/file_manifest_assembler.h"
#include "core/file_transfer_error.h"
#include "engine/clipboard/clipboard_message_intake.h"
#include "engine/files/lane_intake_order.h"
#include "engine/fileio/file_receiver.h"
#include "engine/fileio/file_snapshot.h"
#include "engine/files/file_transfer_message.h"
#include "engine/files/on_demand_paste_engine.h"
#include "engine/paste/file_transfer_progress.h"
#include "engine/transport/device_identity.h"
#include "engine/transport/peer_transport.h"
#include "engine/transport/trusted_peer.h"
#include "runtime/engine.h"
#include "runtime/logger.h"
#include "runtime/user_text.h"
#include "runtime/uuid.h"
#include "runtime/work_item.h"

namespace quandrel {

// The file lane ("_quandrel-file._tcp", port 42472) and everything on it:
// the capability exchange, the on-demand paste engine riding on the lane
// (every "paste…" message of the peer's current connection goes to it), and
// the push transfer of a selection in both roles. Sending: the selection is
// snapshotted (checksummed, private), its manifest offered inline (peers of
// file version 1) or uploaded in pieces (versions 2 and 3), and after the
// peer's "fileAccept" every file streams in pieces of 32 KiB, one message in
// flight, then "fileCommit". Receiving: the manifest is assembled, the offer
// accepted into a private folder under "<root>/Incoming", every file checked
// on arrival, and the committed items published; the last four committed
// transfers (10 GiB, the newest always) keep their files.
//
// In paste-only mode (the program's) every push message of a transfer is
// refused with one "fileCancel" "unavailable" and nothing is recorded.
//
// Failures: a refused or failed push transfer is answered with exactly one
// "fileCancel" carrying the failure word, a received cancel is never
// answered, and the person reads the word's text in a status and a `failed`
// progress event. Later messages of a transfer cancelled here are dropped.
//
// Threads: the public operations may be called from any thread (the owner
// uses the main queue) and return at once; all state lives on the queue
// "com.brightwerks.Quandrel.file-receive". Snapshots are made on
// "com.brightwerks.Quandrel.file-transfer". The lane's queue only reserves an
// incoming message's share of a bounded intake (blocking while 128 messages
// or 4 MiB are outstanding: the lane's back-pressure) and passes it to the
// coordinator's queue, where the lane posts its ready and closed reports
// too, from its own (CoordinatorLane): a message comes behind the ready
// report of its connection, so a peer's epoch is always recorded before its
// messages are handled, and none waits for the main queue. A paste message
// of a connection whose epoch is recorded goes straight to the paste engine's
// queue instead, within the same budget, unless earlier ones of that
// connection are still on their way by the coordinator's queue
// (LaneIntakeOrder). Every `onX` callback runs on the main queue, and so
// does `publish`. `isAllowed` and
// `canSend` may be called from any thread (the paste engine's permissions).
//
// Lifetime: an engine (runtime/engine.h). Owners call `stop` before letting
// go; letting go releases the lane, the paste engine and the worker queue.
class FileTransferCoordinator : public Engine<FileTransferCoordinator> {
public:
  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.file-receive";
  static constexpr std::string_view kTransferQueueLabel = "com.brightwerks.Quandrel.file-transfer";
  static constexpr std::string_view kLogCategory = "file-transfer";
  static constexpr std::string_view kServiceType = "_quandrel-file._tcp";
  static constexpr std::uint16_t kDefaultPort = 42472;
  static constexpr std::string_view kOutgoingFolder = "Outgoing";
  static constexpr std::string_view kIncomingFolder = "Incoming";
  // The paste engine's record of half-written files, under `root`.
  static constexpr std::string_view kPartialRecordsFolder = "Pasting";

  // Limits of the push transfer.
  static constexpr std::size_t kMaximumSending = 4;
  static constexpr std::size_t kMaximumReceiving = 4;
  static constexpr std::size_t kMaximumAnnounced = 4;
  static constexpr std::size_t kMaximumUploads = 2;
  static constexpr std::size_t kMaximumCancelled = 512;
  static constexpr std::size_t kMaximumCommittedTransfers = 4;
  static constexpr std::uint64_t kMaximumCommittedBytes = 10737418240;  // 10 GiB
  static constexpr std::size_t kPieceBytes = 32768;
  static constexpr double kSendTimeout = 8;
  static constexpr double kAcceptDeadline = 30;
  static constexpr double kReceiveProgressInterval = 0.15;  // uptime seconds
  static constexpr double kSendStatusInterval = 0.5;        // wall-clock seconds

  // Makes the committed items of a push transfer available to the person
  // (absolute paths of the top-level items); true when published. Main queue.
  using Publish = std::function<bool(const std::vector<std::filesystem::path>& items)>;

  struct Options {
    // Folder of the push transfer's working folders; made if missing and
    // forced to 0700.
    std::filesystem::path root;
    bool loopbackOnly = false;
    std::uint16_t listenPort = kDefaultPort;
    // Refuse incoming push transfers; only on-demand paste receives files.
    bool pasteOnly = true;
    // None: nothing can be published, so every received push transfer fails.
    Publish publish;
  };

  struct Services {
    PeerTransport::Services lane;
    OnDemandPasteEngine::Factory makePasteEngine;
  };

  // Made but not started. Throws the file system's error
  // (std::filesystem::filesystem_error) when `root` cannot be made or set to
  // 0700; no lane exists then.
  static std::shared_ptr<FileTransferCoordinator> make(std::shared_ptr<const DeviceIdentity> identity, Options options,
                                                       Services services);

  void start();
  // Ends every push transfer (incoming ones report `failed`), tells the
  // paste engine every peer is gone and stops the lane. The history of
  // committed transfers and the cancelled list stay; the owner allows its
  // peers again after the next `start`.
  void stop();
  void updateTrust(std::vector<TrustedPeer> peers);
  // Connects to `peer` at an IPv4 address text and port; other text is ignored.
  void connect(const TrustedPeer& peer, const std::string& host, std::uint16_t port);
  // A known address of a paired peer (stored at pairing): its lane is dialled
  // there at the default port too, so it connects without discovery.
  void setFallbackEndpoint(const TrustedPeer& peer, const std::string& host);

  // Grants or withdraws receiving files from `peer`. Withdrawing cancels the
  // peer's incoming push transfers and uploads and, when the peer was
  // allowed, tells it with a peer-wide "fileCancel" and ends its pastes
  // (the engine tells it with "pasteClear").
  void allow(const Uuid& peer, bool value);
  // Passed to the paste engine.
  void allowSending(const Uuid& peer, bool value);
  void advertise(const std::vector<std::string>& sources, const Uuid& peer,
                 const std::optional<ClipboardSourceRevision>& sourceRevision, bool cut = false);
  void paste(const Uuid& peer, const Uuid& offer, const std::string& folder);
  void resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice);
  // The person cancels one row: a push transfer of this machine ends here
  // (its row shows "File transfer stopped safely") and the peer gets
  // "fileCancel"; any other identifier goes to the paste engine.
  void cancelTransfer(const Uuid& transfer, const Uuid& peer);
  // Starts a push transfer of `sources` (file URLs) to `peer`.
  void send(std::vector<std::string> sources, const Uuid& peer);

  // Any thread: files from `peer` are accepted and `epoch` is the one
  // recorded for its current connection.
  bool isAllowed(const Uuid& peer, const std::optional<Uuid>& epoch) const;
  // Any thread: the peer's file lane is up.
  bool canSend(const Uuid& peer) const;

  // Which of `sizes` (history, oldest first) to drop from the front so that
  // at most `maxCount` stay and their sum stays within `maxBytes`; the newest
  // always stays.
  static std::size_t historyEvictionCount(std::span<const std::uint64_t> sizes, std::size_t maxCount,
                                          std::uint64_t maxBytes);

  // Callbacks, all on the main queue; set them before `start`.
  // The file lane's status line, with byte counts written out where it has them.
  std::function<void(const UserText<FileTransferText>& status)> onStatus;
  std::function<void(const Uuid& peer, const std::vector<std::filesystem::path>& items)> onReady;
  std::function<void(const Uuid& peer)> onConnected;
  std::function<void(const Uuid& peer)> onDisconnected;
  std::function<void(const FileTransferProgress& progress)> onProgress;
  std::function<void(const Uuid& peer, const std::optional<Uuid>& offer, const std::vector<std::string>& names)>
      onSelection;
  std::function<void(const Uuid& peer, const std::optional<Uuid>& offer,
                     const std::optional<ClipboardSourceRevision>& revision)>
      onClipboardSelection;
  std::function<void(const Uuid& peer, const std::vector<std::string>& items)> onPasted;

  // Tests: the tables as they are on the coordinator's queue.
  struct Inspection {
    std::map<Uuid, std::int64_t> fileVersions;
    std::set<Uuid> preparing, sending, waitingForAccept, announced, manifests, receiving;
    std::vector<std::filesystem::path> committed;  // folders of the history, oldest first
    std::size_t cancelled = 0;
  };
  void inspect(std::function<void(const Inspection&)> reply);

private:
  friend class Engine<FileTransferCoordinator>;
  friend class CoordinatorLane;
  using Reservation = std::shared_ptr<ClipboardMessageIntake::Reservation>;
  // The kinds that belong to the paste engine begin with this.
  static constexpr std::string_view kPastePrefix = "paste";

  struct Outgoing {
    Uuid peer;
    std::shared_ptr<FileSnapshot> snapshot;  // none while it is made
    // Read by the snapshot's authorize check on the transfer queue.
    std::shared_ptr<std::atomic<bool>> current = std::make_shared<std::atomic<bool>>(true);
    std::int64_t version = 1;
    bool waitingForAccept = false;
  };
  struct Upload {
    Uuid peer;
    FileManifestAssembler assembler;
  };
  struct Incoming {
    Uuid peer;
    std::shared_ptr<FileReceiver> receiver;
  };
  struct Committed {
    std::shared_ptr<FileReceiver> receiver;
    std::uint64_t bytes = 0;
  };
  struct ReceivedProgress {
    std::uint64_t bytes = 0;
    std::optional<double> time;  // uptime of the last event
  };
  struct QueuedMessage {
    Uuid peer;
    WireMessage message;
    Reservation reservation;
    // A paste message's place in its connection's order (see LaneIntakeOrder).
    std::shared_ptr<LaneIntakeOrder::Ticket> ticket;
  };
  // The transfers of one peer, noted when its lane closes or everything stops.
  struct Dropped {
    std::vector<std::shared_ptr<FileSnapshot>> snapshots;
    std::vector<std::shared_ptr<FileReceiver>> receivers;
    std::set<Uuid> incoming;  // announced, uploading or receiving
  };
  struct Stream;

  FileTransferCoordinator(std::shared_ptr<const DeviceIdentity> identity, Options options, Services services);
  void wireLane();
  void releaseOnQueue();
  void releaseOffQueue();
  bool intake(const Uuid& peer, const WireMessage& message);
  void binaryIntake(const Uuid& peer, const Bytes& record);
  // The lane's queue: hands one received message on (see intake).
  void take(const Uuid& peer, WireMessage message);

  // --- lifecycle (coordinator file) ---
  void laneReady(const Uuid& peer, const Uuid& epoch);
  void laneClosed(const Uuid& peer);
  void stopOnQueue();
  void allowOnQueue(const Uuid& peer, bool value);
  void cancelTransferOnQueue(const Uuid& transfer, const Uuid& peer);
  Dropped dropPeer(const std::optional<Uuid>& peer);
  void discard(Dropped dropped);
  // Local clean-up of one push transfer of `peer`, recorded as cancelled;
  // sends nothing and reports nothing.
  void cancel(const Uuid& transfer, const Uuid& peer);
  bool isCancelled(const Uuid& transfer, const Uuid& peer) const;
  bool ownsTransfer(const Uuid& transfer, const Uuid& peer) const;
  std::optional<Uuid> epochOf(const Uuid& peer) const;
  void status(UserText<FileTransferText> text);
  void progress(const Uuid& transfer, const Uuid& peer, FileTransferProgress::Phase phase, std::uint64_t bytes,
                std::uint64_t total, FileTransferText message);
  void sendCancel(const Uuid& peer, std::optional<Uuid> transfer, std::optional<std::string_view> word);
  void sendMessage(const FileTransferMessage& message, const Uuid& peer);

  // --- receiving (receiving file) ---
  void receiveQueued(QueuedMessage queued);
  void receive(const Uuid& peer, WireMessage message);
  void receivePush(const Uuid& peer, WireMessage message);
  void dispatch(const Uuid& peer, const Uuid& transfer, WireMessage&& message);
  void peerWideCancel(const Uuid& peer);
  void receiveCancel(const Uuid& peer, const Uuid& transfer, const std::optional<std::string>& word);
  void failReceived(const Uuid& peer, const Uuid& transfer, const std::exception_ptr& error);
  void requireAllowed(const Uuid& peer, const std::optional<Uuid>& epoch) const;
  void receivePreparing(const Uuid& peer, const Uuid& transfer);
  void receiveManifestStart(const Uuid& peer, const Uuid& transfer, std::uint64_t length);
  void receiveManifestChunk(const Uuid& peer, const Uuid& transfer, const FileTransferMessage::ManifestChunk& chunk);
  void receiveManifestEnd(const Uuid& peer, const Uuid& transfer, const std::optional<Uuid>& epoch);
  void accept(FileManifest manifest, const Uuid& transfer, const Uuid& peer, const std::optional<Uuid>& epoch);
  std::pair<std::shared_ptr<FileReceiver>, Uuid> requireReceiver(const Uuid& transfer, const Uuid& peer) const;
  void receiveChunk(const Uuid& peer, const Uuid& transfer, const FileTransferMessage::Chunk& chunk);
  void receiveCommit(const Uuid& peer, const Uuid& transfer);
  void published(const Uuid& peer, const Uuid& transfer, std::shared_ptr<FileReceiver> receiver, bool ok);
  void keepCommitted(std::shared_ptr<FileReceiver> receiver, std::uint64_t bytes);
  void endPublishing();

  // --- sending (sending file) ---
  void sendOnQueue(std::vector<std::string> sources, const Uuid& peer);
  void prepared(const Uuid& transfer, const Uuid& peer, std::shared_ptr<FileSnapshot> snapshot,
                std::exception_ptr error);
  void offer(const Uuid& transfer, const Uuid& peer);
  void acceptDeadline(const Uuid& transfer, const Uuid& peer);
  void receiveAccept(const Uuid& peer, const Uuid& transfer);
  void receiveReady(const Uuid& peer, const Uuid& transfer);
  bool isSending(const Uuid& transfer, const Uuid& peer) const;
  void streamNext(std::shared_ptr<Stream> stream);
  void streamPiece(std::shared_ptr<Stream> stream);
  // Hands `message` to the lane and calls `then` on this queue with whether
  // it was handed to an open channel of the peer within 8 s; exactly once.
  void sendChecked(WireMessage message, const Uuid& peer, std::function<void(FileTransferCoordinator&, bool)> then);
  void failSending(const Uuid& transfer, const Uuid& peer, const std::exception_ptr& error, bool preparing);
  void sendStatus(std::uint64_t bytes, std::uint64_t total);

  const std::shared_ptr<const DeviceIdentity> identity_;
  const Options options_;
  Services services_;
  Logger logger_{std::string(kLogCategory)};
  std::shared_ptr<PeerTransport> transport_;
  std::shared_ptr<OnDemandPasteEngine> demand_;
  std::unique_ptr<EngineQueue> transferQueue_;
  std::shared_ptr<ClipboardMessageIntake> intake_ = std::make_shared<ClipboardMessageIntake>();
  LaneIntakeOrder pasteOrder_;

  // Read from any thread (permissions of the paste engine), written here.
  mutable std::mutex gateLock_;
  std::map<Uuid, Uuid> remoteEpochs_;  // guarded by gateLock_
  std::set<Uuid> allowed_;             // guarded by gateLock_

  std::map<Uuid, std::int64_t> fileVersions_;
  std::map<Uuid, Outgoing> sending_;  // from the start of preparation until "fileReady"
  std::map<Uuid, Uuid> announced_;
  std::map<Uuid, Upload> manifests_;
  std::map<Uuid, Incoming> receiving_;
  std::deque<Committed> committed_;
  std::deque<std::pair<Uuid, Uuid>> cancelled_;  // (transfer, peer), oldest first
  std::map<Uuid, ReceivedProgress> receivedProgress_;
  double lastSendStatus_ = -1e18;  // wall-clock seconds of the last sending status
  // While a commit is published on the main queue, later messages wait here.
  bool publishing_ = false;
  // Counts stops: a publication begun before a stop does not end a later one.
  std::uint64_t run_ = 0;
  std::deque<QueuedMessage> waiting_;
};

}  // namespace quandrel
