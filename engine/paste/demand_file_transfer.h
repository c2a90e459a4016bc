#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clipboard_source_revision.h"
#include "core/file_transfer_error.h"
#include "core/transfer_entry.h"
#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/paste/direct_file_receiver.h"
#include "engine/paste/file_transfer_progress.h"
#include "engine/paste/paste_failure.h"
#include "engine/paste/paste_items_report.h"
#include "engine/paste/paste_message.h"
#include "engine/paste/paste_progress_reporter.h"
#include "engine/paste/paste_pull_window.h"
#include "engine/paste/paste_workers.h"
#include "engine/wire/wire_message.h"
#include "runtime/engine.h"
#include "runtime/exclusive_engine_queue.h"
#include "runtime/uuid.h"

namespace quandrel {

// The time limits of the paste engine, in seconds of uptime; the defaults are the product's.
struct PasteTiming {
  double inactivity = 30;        // a pull with no activity for this long fails
  double inactivityCheck = 15;   // period of the inactivity checks after the first
  double sendAcceptance = 15;    // a stream waits this long for the lane to take a message
  double decision = 30;          // and this long for the peer's decision about an entry
  double decisionPoll = 0.5;     // while waiting, the stream re-checks its authorisation this often
  double completion = 30;        // after "pasteCommit", the wait for "pasteComplete"
};

// The on-demand paste engine, on both ends of a pull.
//
// Offering side: copying files offers them to each allowed peer by name only
// (`advertise`); when the peer asks for the current offer ("pasteRequest"),
// worker threads walk the items straight from the disk and stream them entry
// by entry ("pasteEntry", "pasteChunk", "pasteEnd", "pasteCommit"), waiting
// for the peer's decision about every entry when it announced decisions.
//
// Pasting side: keeps each peer's current offer with the connection epoch it
// came under and reports it (`onOffer`); `paste` pulls an offer into a
// folder through a `DirectFileReceiver`, asks the person once per pull what
// to do with existing items (`conflict` progress, `resolveConflict`), and
// commits (how many of the copied items arrived, `onComplete`, "pasteComplete").
//
// Every failure ends the transfer on this side through one path: its record
// goes, its writer is cancelled (completed items stay), one "pasteCancel"
// with the failure word goes to the peer and a `failed` progress event with
// the word's text is reported. A received "pasteCancel" is never answered.
//
// Threads: all tables live on the engine's queue. Public operations are queued
// there and return at once, except `receive`, which runs there synchronously
// (the file lane's receive queue waits, so a pull needs no buffering). Streams
// run on worker threads and reach the tables only by hops onto the queue. A
// synchronous hop onto an idle queue runs on the caller's thread, exclusively
// with the queue's work (ExclusiveEngineQueue): a received piece is written,
// and a stream's message handed to the lane, without waking the queue's thread.
// `onOffer`, `onProgress` and `onComplete` arrive on the main queue in the
// order they were raised. The owner's last handle releases the engine: workers
// are woken and joined, nothing is called afterwards.
class DemandFileTransfer final : public Engine<DemandFileTransfer> {
public:
  // Hands one message to the peer's file lane (which stamps the epoch).
  // `completion`, when given, is called exactly once, on any thread, with
  // whether the lane took the message.
  using Send = std::function<void(const Uuid& peer, WireMessage message, std::function<void(bool sent)> completion)>;
  // Whether a transfer with `peer` may start or go on under `epoch`: file
  // transfer is allowed and the epoch is the peer's current connection
  // epoch. Called on the engine's queue.
  using Allowed = std::function<bool(const Uuid& peer, const std::optional<Uuid>& epoch)>;
  // Whether the peer has a current connection. Called on the engine's queue.
  using CanSend = std::function<bool(const Uuid& peer)>;

  // A peer's current offer, as shown on the pasteboard.
  struct Offer {
    Uuid id;
    std::vector<std::string> names;  // at most the first 16 offered names
    std::optional<ClipboardSourceRevision> sourceRevision;
    friend bool operator==(const Offer&, const Offer&) = default;
  };

  using Timing = PasteTiming;

  static constexpr std::size_t kMaximumPulls = 4;
  static constexpr std::size_t kMaximumSends = 4;
  // Threads of each pull that make its small files (see DirectFileReceiver):
  // one, beside the queue; the walk's files come folder by folder, and more
  // threads only contend for the one folder they all make files in.
  static constexpr std::size_t kPlacementThreads = 1;

  static constexpr std::string_view kQueueLabel = "com.brightwerks.Quandrel.paste";

  // `recorder` outlives the engine. Callbacks are unset: set them before the
  // first operation. Pulls record in `partialRecords` where their
  // half-written files are (PartialFileRecord; nothing is recorded when it is
  // empty), and the engine's first work on its queue removes what pulls of
  // an earlier run left there.
  static std::shared_ptr<DemandFileTransfer> make(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue,
                                                  DiagnosticRecorder& recorder, Send send, Allowed allowed,
                                                  CanSend canSend, Timing timing = {},
                                                  std::filesystem::path partialRecords = {});

  // Lets `peer` pull from this machine, or stops it: its offer is forgotten,
  // its running sends end, and "pasteClear" is sent (also when no offer was out).
  void allowSending(const Uuid& peer, bool allowed);

  // Replaces this machine's offer to `peer` with the copied locations
  // `urls`, sending "pasteOffer" with the first 16 names and the count, the
  // items left out (OfferedSelection: no local file, a name a paste cannot
  // carry, a name taken by an earlier item) with why, and whether the person
  // cut them (`cut`; they are copied all the same, and nothing is deleted).
  // Nothing is sent to a peer that may not pull or has no connection. An
  // empty list, more than 512 items, or a selection of which no item can be
  // offered withdraws the earlier offer with "pasteClear": the peer never
  // keeps a stale selection.
  void advertise(std::vector<std::string> urls, const Uuid& peer, std::optional<ClipboardSourceRevision> sourceRevision,
                 bool cut = false);

  // Pulls the peer's offer `offer` into the folder `destination` (a file
  // URL). Reports "Copying files…" at once; a pull that cannot start (no
  // such current offer, its epoch no longer valid, 4 pulls running, the
  // folder unusable) fails through the failure path.
  void paste(const Uuid& peer, const Uuid& offer, std::string destination);

  // The person's answer to the existing items of a pull that waits for it;
  // ignored for a pull that does not wait or belongs to another peer.
  void resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice);

  // Ends one transfer as cancelled, held or not: "pasteCancel" "cancelled"
  // goes to the peer and a `failed` event is reported in any case.
  void cancel(const Uuid& transfer, const Uuid& peer);

  // The peer's file lane became ready under `epoch`: an offer or pull of an
  // earlier connection can no longer go on, so it is forgotten (the offer,
  // with `onOffer` and no offer) or failed (pulls, as interrupted).
  void connected(const Uuid& peer, const Uuid& epoch);
  // The peer's channel closed, or file transfer with it is forbidden: both
  // offers are forgotten, its sends end, its pulls fail as interrupted, and
  // `onOffer` reports no offer.
  void disconnected(const Uuid& peer);
  // File transfer with the peer is forbidden: everything ends as on a closed
  // channel, and this machine's offer is withdrawn with "pasteClear".
  void forbidden(const Uuid& peer);

  // Takes a received message whose kind begins with "paste" and handles it on
  // the engine's queue before returning (true): on the calling thread when the
  // queue is idle, exclusively with the queue's work; false, doing nothing, for
  // any other kind. Must not be called on the engine's queue's thread from
  // outside the engine's own work, nor while holding a lock that `allowed` or
  // `canSend` take.
  bool receive(const Uuid& peer, WireMessage message);
  // The same, handled later on the engine's queue in the order of the
  // messages received or posted before it, without waiting: the caller's
  // thread goes on decoding the next one while this one is written. `keep`
  // (its share of the caller's budget) is let go once it has been handled,
  // or when the engine is released.
  void post(const Uuid& peer, WireMessage message, std::shared_ptr<const void> keep);

  // Main-queue callbacks; unset ones are skipped.
  std::function<void(const Uuid& peer, const std::optional<Offer>& offer)> onOffer;
  std::function<void(const FileTransferProgress& progress)> onProgress;
  // A pull from `peer` committed; `items` are the file URLs of the placed top-level items.
  std::function<void(const Uuid& peer, const std::vector<std::string>& items)> onComplete;

  // Hands one binary paste piece ("QDP1", BinaryPastePiece) to the peer's
  // file lane; `completion` as for `Send`. When set (before the first
  // operation), a stream to a pasting side that asked for version 3 sends
  // file content this way instead of as "pasteChunk" messages; the
  // receiving lane hands such pieces back as "pasteChunk" messages.
  using SendBinary = std::function<void(const Uuid& peer, Bytes record, std::function<void(bool sent)> completion)>;
  SendBinary sendPieces;

private:
  friend class Engine<DemandFileTransfer>;
  friend class PasteStream;

  struct Receiving {
    Uuid peer;
    Uuid epoch;
    std::unique_ptr<DirectFileReceiver> writer;
    double last = 0;
    std::uint64_t total = 0;
    std::optional<TransferEntry> pending;  // waits for the person's choice
    // The copied items that arrived, and how the copy ends.
    PasteItemsReport report;
    // The offering side runs ahead of the decisions (entries of version 3):
    // what was skipped, and what came while `pending` waits.
    bool windowed = false;
    PastePullWindow window;
  };
  struct IncomingOffer {
    Uuid id;
    Uuid epoch;
    std::vector<std::string> names;
    std::optional<std::uint64_t> itemCount;
    std::vector<PasteMissingItem> leftOut;
    bool cut = false;
  };
  struct OutgoingOffer {
    Uuid id;
    std::vector<std::string> urls;
  };
  struct AwaitedReply {
    Uuid peer;
    Uuid entry;
    std::shared_ptr<PasteWorkers::EntryReply> reply;
  };
  // The decisions of a stream that runs ahead of them.
  struct AwaitedDecisions {
    Uuid peer;
    std::shared_ptr<PasteWorkers::AheadDecisions> decisions;
  };

  DemandFileTransfer(std::unique_ptr<EngineQueue> queue, ExclusiveEngineQueue& exclusive, MainQueue& mainQueue,
                     DiagnosticRecorder& recorder, Send send, Allowed allowed, CanSend canSend, Timing timing,
                     std::filesystem::path partialRecords);
  void removeLeftovers();
  void releaseOnQueue();
  void releaseOffQueue();
  // Runs `work` on the calling thread when the engine's queue is idle, else
  // queues it (`asyncOr`). `otherwise` replaces it for a released engine,
  // exactly once.
  void runHereOrQueue(const std::function<void(DemandFileTransfer&)>& work, const std::function<void()>& otherwise);

  // Operations on the queue.
  void advertiseOnQueue(const std::vector<std::string>& urls, const Uuid& peer,
                        const std::optional<ClipboardSourceRevision>& sourceRevision, bool cut);
  void withdrawOffer(const Uuid& peer);
  void pasteOnQueue(const Uuid& peer, const Uuid& offer, const std::string& destination);
  void resolveOnQueue(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice);
  void disconnectedOnQueue(const Uuid& peer);
  void checkTimeout(const Uuid& transfer);
  void scheduleTimeoutCheck(const Uuid& transfer, double seconds);

  // Receiving (demand_file_transfer_receiving.cpp).
  void receiveOrdered(const Uuid& peer, WireMessage message);
  void receiveOffer(const Uuid& peer, const PasteMessage& message, const PasteMessage::Offer& offer);
  void receiveRequest(const Uuid& peer, const Uuid& transfer, const PasteMessage::Request& request);
  void receiveEntryReply(const Uuid& peer, const Uuid& transfer, const PasteMessage::EntryReply& reply);
  void receiveCancel(const Uuid& peer, const Uuid& transfer, const PasteMessage::Cancel& cancel);
  void receiveStreaming(const Uuid& peer, PasteMessage&& message);
  // After the person's choice: the messages of a windowed pull held while it waited, in order.
  void replayHeld(const Uuid& transfer, const Uuid& peer);
  // Notes what a windowed pull skips, so that what belongs to it is left out too.
  static void noteSkipped(Receiving& r, const TransferEntry& entry);
  bool applyStreaming(const Uuid& peer, const Uuid& transfer, Receiving& r, const PasteMessage& message);
  bool admitEntry(const Uuid& peer, const Uuid& transfer, Receiving& r, const PasteMessage::Entry& entry);
  void commitPull(const Uuid& peer, const Uuid& transfer, Receiving& r);
  void reply(const Uuid& transfer, const Uuid& peer, const Uuid& entry, PasteEntryDecision decision,
             bool conflictResolution);

  // Failure and progress. `fail` takes its ids by value: callers often name
  // them inside the record it removes.
  void fail(Uuid transfer, Uuid peer, const PasteFailure& failure);
  void fail(Uuid transfer, Uuid peer, FileTransferError error);
  // `details` completes the event (a paste's `ready` and `conflict`).
  void progress(const Uuid& transfer, const Uuid& peer, FileTransferProgress::Phase phase, std::uint64_t bytes,
                FileTransferText message, std::uint64_t total,
                const std::function<void(FileTransferProgress&)>& details = {});
  void record(DiagnosticCode code, const Uuid& peer, std::int64_t value, const Uuid& transfer);
  void sendMessage(const Uuid& peer, const PasteMessage& message, std::function<void(bool)> completion = {});
  // Removes the send entry of `transfer` (when it is `peer`'s) and wakes its stream.
  bool endSend(const Uuid& transfer, const Uuid& peer);
  // The same, for an end the peer asked for.
  void endSendByPeer(const Uuid& transfer, const Uuid& peer);
  // The last act of a stream, on the queue: its failure, if any, goes
  // through the failure path unless the peer had ended the transfer.
  void streamFinished(const Uuid& transfer, const Uuid& peer, const std::exception_ptr& failure);

  // Streaming (demand_file_transfer_streaming.cpp).
  void startStream(const Uuid& transfer, const Uuid& peer, std::vector<std::string> urls,
                   const PasteMessage::Request& request);
  // The stream may go on: the transfer still maps to the peer, which may
  // still pull and is connected.
  bool sendAuthorized(const Uuid& transfer, const Uuid& peer) const;
  bool sendAuthorizedPeer(const Uuid& transfer, const Uuid& peer) const;

  // The engine's queue (owned by the engine), whose work callers' threads
  // may run.
  ExclusiveEngineQueue& exclusive_;
  DiagnosticRecorder& recorder_;
  Send send_;
  Allowed allowed_;
  CanSend canSend_;
  Timing timing_;
  std::filesystem::path partialRecords_;
  std::shared_ptr<PasteWorkers> workers_;

  std::map<Uuid, OutgoingOffer> outgoing_;
  std::map<Uuid, IncomingOffer> incoming_;
  std::map<Uuid, Receiving> receiving_;
  std::map<Uuid, Uuid> sending_;
  std::map<Uuid, AwaitedReply> entryReplies_;
  std::map<Uuid, AwaitedDecisions> aheadDecisions_;
  std::set<Uuid> sendAllowed_;
  // Transfers whose stream still runs, and those of them the peer itself
  // ended ("pasteCancel", "pasteComplete"): a stream stopped that way ends
  // quietly, since a received cancel is never answered.
  std::set<Uuid> streaming_;
  std::set<Uuid> endedByPeer_;
  PasteProgressReporter reporter_;
};

}  // namespace quandrel
