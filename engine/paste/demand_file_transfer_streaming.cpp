// The offering side's stream of one accepted pull, on a worker thread: the
// walk of the offered items turned into messages, in order, a few of them
// waiting in the lane at a time, and with decisions, each entry waiting until
// the lane has taken it and for the peer's word.

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/paste/demand_file_transfer.h"
#include "engine/paste/file_copy_failure.h"
#include "engine/paste/streaming_file_tree.h"
#include "engine/wire/binary_paste_piece.h"
#include "runtime/error.h"

namespace quandrel {

class PasteStream {
  // The messages handed to the lane and not yet taken, shared with the
  // lane's completions and the acceptance timer; guarded by the workers' lock.
  // A message on its way to the lane.
  struct Outgoing {
    WireMessage wire;
    // A piece in its binary form, sent instead of `wire` (see `sendPieces`).
    std::optional<Bytes> piece;
    std::optional<Uuid> awaited;  // an entry that waits for a decision: its id
    std::shared_ptr<PasteWorkers::EntryReply> reply;
    bool commit = false;  // the last message: once the lane takes it, the stream has succeeded
    std::size_t cost = 0;  // its share of the workers' lane budget (PasteWorkers::laneCost)
  };
  struct SendWindow {
    std::deque<Outgoing> outbox;  // not yet taken up by the engine's queue
    bool posted = false;          // a turn of the queue will take up the outbox
    std::size_t outstanding = 0;  // in the outbox or the lane
    std::uint64_t taken = 0;      // messages answered for so far, taken or not
    std::uint64_t checked = 0;    // messages the queue found authorised as it handed them to the lane
    double lastCheck = -1;        // when it last did (engine clock), if ever
    bool revoked = false;         // the queue found the transfer no longer authorised
    bool refused = false;         // the lane did not take a message
    bool expired = false;         // the lane took nothing for the acceptance time
    bool watched = false;         // the acceptance timer is armed
    // The decision slot of the entry announced last, which the engine marks
    // withdrawn when it ends the send.
    std::shared_ptr<PasteWorkers::EntryReply> reply;
  };
  static constexpr std::size_t kLaneBytes = PasteWorkers::kLaneBytes;
  // With decisions, a stream holds up to this many messages back before it
  // hands them to the engine's queue (and at once whenever it waits): a
  // small file's piece, its end and the next entry go in one turn; a stream
  // that runs ahead of the decisions hands a few small files over at once.
  static constexpr std::size_t kHeldMessages = 3;
  static constexpr std::size_t kHeldAheadMessages = 24;
  // The measurement only sizes the selection and sends nothing: it goes on
  // while the queue found the transfer authorised at most this many seconds
  // ago, and asks only while the stream itself hands nothing over.
  static constexpr double kMeasureCheckAge = 0.1;

  // The stream's clock for decisions, shared with its two timers; guarded by
  // the workers' lock. A poll timer wakes a waiting stream every poll
  // interval, and a deadline timer watches the decision time of the entry
  // awaited; each is armed only by a wait that finds it unarmed, and the
  // deadline timer, firing for an entry answered since, arms itself again
  // for the rest of the time of the one awaited now. A stream that gets its
  // decisions quickly thus arms a few timers per second instead of two per
  // entry.
  struct DecisionClock {
    bool waiting = false;       // the stream waits for a decision
    std::uint64_t awaited = 0;  // entries announced with decisions so far
    double registered = 0;      // when the awaited entry was registered
    std::uint64_t expired = 0;  // the awaited count whose decision time ran out, if any
    std::uint64_t polls = 0;    // poll timer firings so far
    bool polling = false;       // the poll timer is armed
    bool watching = false;      // the deadline timer is armed
    bool ended = false;         // the stream ended: nothing is armed any more
    std::shared_ptr<WorkItem> poll;
    std::shared_ptr<WorkItem> deadline;
  };

  // The measured size of a selection, shared by the stream and its measurement.
  struct SizeEstimate {
    std::mutex lock;
    bool cancelled = false;
    std::optional<std::uint64_t> value;
  };

public:
  PasteStream(std::weak_ptr<DemandFileTransfer> engine, std::shared_ptr<PasteWorkers> workers,
              DemandFileTransfer::Send send, Scheduler& scheduler, DemandFileTransfer::Timing timing, Uuid transfer,
              Uuid peer, std::vector<std::string> urls, bool admitEntries,
              std::shared_ptr<PasteWorkers::AheadDecisions> ahead, bool binaryPieces)
      : engine_(std::move(engine)),
        workers_(std::move(workers)),
        send_(std::move(send)),
        scheduler_(scheduler),
        timing_(timing),
        transfer_(transfer),
        peer_(peer),
        urls_(std::move(urls)),
        admitEntries_(admitEntries),
        ahead_(std::move(ahead)),
        binaryPieces_(binaryPieces),
        estimate_(std::make_shared<SizeEstimate>()) {}

  // Measures the selection's size; failures are dropped (the total stays unknown).
  void measure() {
    const auto estimate = estimate_;
    std::uint64_t lastChecked = 0;
    auto wanted = [this, estimate, &lastChecked] {
      {
        std::lock_guard lock(estimate->lock);
        if (estimate->cancelled) return false;
      }
      return recentlyAuthorized(lastChecked, false, kMeasureCheckAge);
    };
    try {
      const auto total = StreamingFileTree::measure(urls_, wanted);
      std::lock_guard lock(estimate->lock);
      if (!estimate->cancelled) estimate->value = total;
    } catch (...) {
    }
  }

  void run() {
    std::exception_ptr failure;
    try {
      StreamingFileTree::send(
          urls_, [this] { return recentlyAuthorized(lastChecked_, std::exchange(decisionChecked_, false)); },
          [this](const TransferEntry& entry) { return ahead_ ? admitAhead(entry) : admit(entry); },
          [this](const TransferEntry& entry) {
            fileSize_ = entry.size;
            if (!admitEntries_) send(PasteMessage::Entry{entry, false});
          },
          [this](const Uuid& entry, ByteSpan piece, std::uint64_t offset) {
            if (ahead_ && !roomAheadForPiece(entry, piece.size())) return false;
            // Only a file in one piece is held back: a larger one streams as before.
            const bool whole = offset == 0 && piece.size() == fileSize_;
            if (ahead_ && binaryPieces_) {
              sendPiece(entry, piece, offset, whole);
            } else {
              send(PasteMessage::Chunk{entry, offset, Bytes(piece.begin(), piece.end())}, std::nullopt, nullptr, whole);
            }
            return true;
          },
          [this](const Uuid& entry, const std::string& digest) {
            if (ahead_ && skippedAhead(entry)) return;
            send(PasteMessage::End{entry, digest});
          });
      // The commit goes once every entry is decided: what the person still
      // decides about goes before it, and the peer's answer to the commit
      // comes within its time.
      if (ahead_) awaitAhead([this] { return ahead_->window.allDecided(); });
      send(PasteMessage::Commit{});
      drain();
    } catch (...) {
      failure = std::current_exception();
    }
    flush();
    if (watch_) watch_->cancel();
    stopDecisionClock();
    finish(failure);
  }

private:
  // The transfer still maps to the peer, which may still pull and is connected.
  bool authorized() {
    return ask([transfer = transfer_, peer = peer_](DemandFileTransfer& engine) {
      return engine.sendAuthorized(transfer, peer);
    });
  }

  // Whether the transfer is still authorised, as the engine's queue found
  // when it last handed one of the stream's messages to the lane, with a hop
  // onto the queue to ask only when it has looked at none since the last
  // question and none waits for it to look. No is known at once when the
  // queue refused a message or the engine ended the send (it withdraws the
  // last entry's decision slot). A large file or a tree of small files thus
  // costs no hop per piece or per item: the check runs where each message
  // is handed over anyway, and nothing goes out before it. `lastChecked` is
  // the caller's own record of the count of checks it last saw (the walk and
  // the measurement ask apart). `fresh`: the queue found the transfer
  // authorised when it delivered the decision the caller acted on last.
  // `age`: when positive, a check of the queue at most this many seconds
  // old will do.
  bool recentlyAuthorized(std::uint64_t& lastChecked, bool fresh = false, double age = 0) {
    std::uint64_t checked = 0;
    double lastCheck = -1;
    bool revoked = false;
    bool waiting = false;
    workers_->waitUntil([&] {
      checked = window_->checked;
      lastCheck = window_->lastCheck;
      revoked = window_->revoked || (window_->reply && window_->reply->withdrawn);
      waiting = !window_->outbox.empty();
      return true;
    });
    if (revoked) return false;
    if (std::exchange(lastChecked, checked) != checked || fresh || waiting) return true;
    if (age > 0 && lastCheck >= 0 && scheduler_.now() - lastCheck <= age) return true;
    return authorized();
  }

  // Runs `question` on the engine's queue (on this thread when the queue is
  // idle) and waits for its answer; false when the engine is released first.
  bool ask(std::function<bool(DemandFileTransfer&)> question) {
    flush();
    auto engine = DemandFileTransfer::live(engine_);
    if (!engine) return false;
    auto answer = std::make_shared<std::optional<bool>>();
    auto workers = workers_;
    engine->runHereOrQueue(
        [question = std::move(question), answer, workers](DemandFileTransfer& self) {
          const bool yes = question(self);
          workers->update([&] { *answer = yes; });
        },
        [answer, workers] { workers->update([&] { *answer = false; }); });
    engine.reset();
    return workers_->waitUntil([&] { return answer->has_value(); }) && answer->value_or(false);
  }

  // Hands one message to the lane through the engine's queue, which first
  // checks that the transfer is still authorised (and, for an entry that
  // waits for a decision, registers `awaited` before the entry goes out).
  // Messages of all streams worth up to `kLaneBytes` may be on their way at
  // once: the walk reads, hashes and encodes the next pieces while the lane
  // carries the earlier ones, in order. With decisions the stream holds a
  // few `holdable` ones back (`kHeldMessages`) until it waits: entries,
  // ends, and the piece of a file in one piece. A revoked transfer, a
  // refused message or a lane that takes nothing for the acceptance time
  // fails the stream at its next send or wait (`drain`).
  void send(PasteMessage::Payload payload, std::optional<Uuid> awaited = std::nullopt,
            std::shared_ptr<PasteWorkers::EntryReply> reply = nullptr, bool holdable = true) {
    PasteMessage message = PasteMessage::make(transfer_, std::move(payload));
    {
      std::lock_guard lock(estimate_->lock);
      message.totalBytes = estimate_->value;
    }
    const bool commit = std::holds_alternative<PasteMessage::Commit>(message.payload);
    Outgoing outgoing{std::move(message).toWire(), std::nullopt, awaited, std::move(reply), commit};
    outgoing.cost = PasteWorkers::laneCost(outgoing.wire);
    hand(std::move(outgoing), holdable);
  }

  // A piece in its binary form (the pasting side asked for version 3).
  void sendPiece(const Uuid& entry, ByteSpan data, std::uint64_t offset, bool holdable) {
    std::optional<std::uint64_t> total;
    {
      std::lock_guard lock(estimate_->lock);
      total = estimate_->value;
    }
    auto record = BinaryPastePiece::encode(transfer_, entry, offset, data, total);
    if (!record) fail(FileTransferError::invalidSequence);
    const std::size_t cost = record->size() + 1024;
    hand(Outgoing{WireMessage(WireCommand::pasteChunk), std::move(record), std::nullopt, nullptr, false, cost},
         holdable);
  }

  // Puts one message in the outbox (see `send`).
  void hand(Outgoing outgoing, bool holdable) {
    reserveLaneBytes(outgoing.cost);
    auto engine = DemandFileTransfer::live(engine_);
    if (!engine) {
      workers_->updateWaking([&] {
        workers_->laneBytes -= outgoing.cost;
        return true;
      });
      fail(FileTransferError::revoked);
    }
    bool post = false;
    workers_->updateWaking([&] {
      ++window_->outstanding;
      window_->outbox.push_back(std::move(outgoing));
      const std::size_t held = ahead_ ? kHeldAheadMessages : kHeldMessages;
      post = !window_->posted && (!admitEntries_ || !holdable || window_->outbox.size() >= held);
      if (post) window_->posted = true;
      return false;
    });
    watchWindow();
    if (post) postHandOver(*engine);
  }

  // Takes `cost` of the lanes' budget in the same step that finds it free,
  // so that streams on other threads never take the same room twice. A full
  // budget is left to drain by half, so the stream wakes once per few pieces
  // rather than once per piece; a message larger than the whole budget goes
  // alone.
  void reserveLaneBytes(std::size_t cost) {
    while (true) {
      bool reserved = false;
      workers_->updateWaking([&] {
        reserved = workers_->laneBytes == 0 || workers_->laneBytes + cost <= kLaneBytes;
        if (reserved) workers_->laneBytes += cost;
        return false;
      });
      if (reserved) return;
      awaitWindow([this] { return workers_->laneBytes <= kLaneBytes / 2; });
    }
  }

  // Hands what the stream holds back to the engine's queue, before it waits.
  void flush() {
    bool post = false;
    workers_->updateWaking([&] {
      post = !window_->posted && !window_->outbox.empty();
      if (post) window_->posted = true;
      return false;
    });
    if (!post) return;
    if (auto engine = DemandFileTransfer::live(engine_)) {
      postHandOver(*engine);
    } else {
      dropOutbox(window_, workers_);
    }
  }

  // Has the engine's queue hand the outbox to the lane (see `handOver`): on
  // this thread when the queue is idle, so a piece is encoded for the lane
  // while it is still in this core's cache.
  void postHandOver(DemandFileTransfer& engine) {
    auto window = window_;
    auto workers = workers_;
    engine.runHereOrQueue([window, workers, transfer = transfer_,
                    peer = peer_](DemandFileTransfer& self) { handOver(self, window, workers, transfer, peer); },
                   [window, workers] { dropOutbox(window, workers); });
  }

  // The engine is released: the messages of the outbox never go out, and the
  // transfer counts as revoked.
  static void dropOutbox(const std::shared_ptr<SendWindow>& window, const std::shared_ptr<PasteWorkers>& workers) {
    std::deque<Outgoing> dropped;
    workers->update([&] {
      dropped.swap(window->outbox);
      window->posted = false;
      window->outstanding -= dropped.size();
      for (const Outgoing& message : dropped) workers->laneBytes -= message.cost;
      window->taken += dropped.size();
      window->revoked = true;
    });
  }

  // On the engine's queue, or exclusively with it: hands every message of
  // the outbox to the lane, each after checking that the transfer is still
  // authorised. Several messages queued meanwhile go in one turn.
  static void handOver(DemandFileTransfer& self, const std::shared_ptr<SendWindow>& window,
                       const std::shared_ptr<PasteWorkers>& workers, const Uuid& transfer, const Uuid& peer) {
    std::deque<Outgoing> outgoing;
    workers->updateWaking([&] {
      outgoing.swap(window->outbox);
      window->posted = false;
      return false;
    });
    const double now = self.now();
    const auto settle = [window, workers](std::size_t cost, bool sent, bool revoked) {
      workers->updateWaking([&] {
        --window->outstanding;
        workers->laneBytes -= cost;
        ++window->taken;
        window->refused = window->refused || (!sent && !revoked);
        window->revoked = window->revoked || revoked;
        // Streams wait for the budget to drain by half, or their own messages
        // wholly; a stream waiting for a decision is not woken for either.
        return !sent ||
               (workers->windowWaiters > 0 && (window->outstanding == 0 || workers->laneBytes <= kLaneBytes / 2));
      });
    };
    for (Outgoing& message : outgoing) {
      const std::size_t cost = message.cost;
      if (!self.sendAuthorized(transfer, peer)) {
        settle(cost, false, true);
        continue;
      }
      workers->updateWaking([&] {
        ++window->checked;
        window->lastCheck = now;
        return false;
      });
      if (message.awaited)
        self.entryReplies_.insert_or_assign(transfer,
                                            DemandFileTransfer::AwaitedReply{peer, *message.awaited, message.reply});
      if (message.piece) {
        self.sendPieces(peer, std::move(*message.piece), [settle, cost](bool sent) { settle(cost, sent, false); });
        continue;
      }
      if (!message.commit) {
        self.send_(peer, std::move(message.wire), [settle, cost](bool sent) { settle(cost, sent, false); });
        continue;
      }
      // The success is noted on the queue as soon as the lane has taken the
      // commit, before the stream itself wakes to end.
      self.send_(
          peer, std::move(message.wire), [settle, cost, engine = self.weak_from_this(), transfer, peer](bool sent) {
            settle(cost, sent, false);
            if (auto live = DemandFileTransfer::live(engine); live && sent)
              live->async([transfer, peer](DemandFileTransfer& self) { self.streamFinished(transfer, peer, nullptr); });
          });
    }
  }

  // Waits until the lane has taken every message handed to it.
  void drain() {
    awaitWindow([this] { return window_->outstanding == 0; });
  }

  // Waits until `enough` holds (evaluated under the workers' lock); throws
  // when one of the stream's messages was refused or the lane stalled.
  void awaitWindow(const std::function<bool()>& enough) {
    flush();
    while (true) {
      bool failed = false;
      bool revoked = false;
      bool unwatched = false;
      workers_->updateWaking([&] {
        ++workers_->windowWaiters;
        return false;
      });
      const bool ready = workers_->waitUntil([&] {
        failed = window_->refused || window_->expired;
        revoked = window_->revoked;
        const bool done = enough();
        unwatched = !done && !window_->watched && window_->outstanding > 0;
        return failed || revoked || unwatched || done;
      });
      workers_->updateWaking([&] {
        --workers_->windowWaiters;
        return false;
      });
      if (revoked) fail(FileTransferError::revoked);
      if (!ready || failed)
        throw FileCopyFailure(FileCopyFailure::Operation::transportSend, 0, FileTransferError::unavailable);
      if (!unwatched) return;
      watchWindow();
    }
  }

  // Arms the acceptance timer unless it is armed or nothing waits in the
  // lane. One timer watches the whole window: when it fires and no message
  // was taken since it was armed, the lane stalled; otherwise it lets the
  // next wait arm it again. A message is thus taken within one to two
  // acceptance times, and a stream that keeps the lane busy arms a timer
  // once per acceptance time instead of once per message.
  void watchWindow() {
    std::optional<std::uint64_t> taken;
    workers_->updateWaking([&] {
      if (window_->watched || window_->outstanding == 0) return false;
      window_->watched = true;
      taken = window_->taken;
      return false;
    });
    if (!taken) return;
    auto window = window_;
    auto workers = workers_;
    if (watch_) watch_->cancel();
    watch_ = scheduler_.after(timing_.sendAcceptance, [window, workers, taken = *taken] {
      workers->update([&] {
        window->watched = false;
        // Messages the stream still holds back were never offered to the lane.
        const std::size_t held = window->posted ? 0 : window->outbox.size();
        window->expired = window->expired || (window->outstanding > held && window->taken == taken);
      });
    });
  }

  // Announces one entry and waits for the peer's decision about it. The
  // decision time runs from the registration, so the clock is read and the
  // deadline timer armed before the entry can be answered. The wait does not
  // first wait for the lane to take the entry: a refused or stalled message
  // or a revoked transfer ends it all the same.
  bool admit(const TransferEntry& entry) {
    if (!admitEntries_) return true;
    auto reply = std::make_shared<PasteWorkers::EntryReply>();
    workers_->updateWaking([&] {
      window_->reply = reply;
      return false;
    });
    const std::uint64_t awaited = beginDecisionWait();
    const WaitEnd endWait{*this};
    send(PasteMessage::Entry{entry, true}, entry.id, reply);
    return awaitDecision(*reply, awaited);
  }

  // Ends a wait marked on the stream's clock (`waiting`) when it leaves
  // scope, however the wait ends.
  struct WaitEnd {
    PasteStream& stream;
    ~WaitEnd() {
      stream.workers_->updateWaking([&] {
        stream.clock_->waiting = false;
        return false;
      });
    }
  };

  // Marks the stream as waiting for the next entry's decision, registered
  // now, and arms the clock's timers where unarmed; the entry's count.
  std::uint64_t beginDecisionWait() {
    const double now = scheduler_.now();
    std::uint64_t awaited = 0;
    bool watch = false;
    workers_->updateWaking([&] {
      awaited = ++clock_->awaited;
      clock_->registered = now;
      clock_->waiting = true;
      watch = !std::exchange(clock_->watching, true);
      return false;
    });
    if (watch) watchDecision(engine_, clock_, workers_, timing_.decision, timing_.decision);
    armPoll();
    return awaited;
  }

  // Arms the deadline timer `delay` from now. On the engine's queue when it
  // fires: the awaited entry's decision time ran out, or the timer waits for
  // the rest of it, or (no entry waits) the next wait arms it again.
  static void watchDecision(const std::weak_ptr<DemandFileTransfer>& engine,
                            const std::shared_ptr<DecisionClock>& clock, const std::shared_ptr<PasteWorkers>& workers,
                            double decision, double delay) {
    auto live = DemandFileTransfer::live(engine);
    if (!live) return;
    auto timer = live->scheduler().after(delay, [engine, clock, workers, decision] {
      auto self = DemandFileTransfer::live(engine);
      if (!self) return;
      const double now = self->scheduler().now();
      std::optional<double> left;
      workers->update([&] {
        clock->watching = false;
        if (clock->ended || !clock->waiting) return;
        const double remaining = clock->registered + decision - now;
        if (remaining <= 0) {
          clock->expired = clock->awaited;
          return;
        }
        clock->watching = true;
        left = remaining;
      });
      if (left) watchDecision(engine, clock, workers, decision, *left);
    });
    keepTimer(clock, workers, clock->deadline, std::move(timer));
  }

  // Arms the poll timer unless it is armed or no decision is awaited.
  void armPoll() {
    bool arm = false;
    workers_->updateWaking([&] {
      arm = clock_->waiting && !clock_->ended && !std::exchange(clock_->polling, true);
      return false;
    });
    if (!arm) return;
    auto timer = scheduler_.after(timing_.decisionPoll, [clock = clock_, workers = workers_] {
      workers->update([&] {
        clock->polling = false;
        ++clock->polls;
      });
    });
    keepTimer(clock_, workers_, clock_->poll, std::move(timer));
  }

  // Stores `timer` in `slot` of the clock, cancelling it at once when the stream has ended.
  static void keepTimer(const std::shared_ptr<DecisionClock>& clock, const std::shared_ptr<PasteWorkers>& workers,
                        std::shared_ptr<WorkItem>& slot, std::shared_ptr<WorkItem> timer) {
    bool ended = false;
    workers->updateWaking([&] {
      ended = clock->ended;
      if (!ended) slot = timer;
      return false;
    });
    if (ended) timer->cancel();
  }

  void stopDecisionClock() {
    std::shared_ptr<WorkItem> poll;
    std::shared_ptr<WorkItem> deadline;
    workers_->updateWaking([&] {
      clock_->ended = true;
      poll = std::exchange(clock_->poll, nullptr);
      deadline = std::exchange(clock_->deadline, nullptr);
      return false;
    });
    if (poll) poll->cancel();
    if (deadline) deadline->cancel();
  }

  // Waits for the decision about the entry counted `awaited`, re-checking
  // the authorisation at every poll; "wait" lifts the time limit.
  bool awaitDecision(PasteWorkers::EntryReply& reply, std::uint64_t awaited) {
    flush();
    std::uint64_t seenPolls = 0;
    workers_->updateWaking([&] {
      seenPolls = clock_->polls;
      return false;
    });
    while (true) {
      std::optional<PasteEntryDecision> value;
      bool authorizedWithIt = false;
      bool withdrawn = false;
      bool expired = false;
      bool polled = false;
      bool failed = false;
      bool revoked = false;
      bool unwatched = false;
      const bool open = workers_->waitUntil([&] {
        value = reply.value;
        authorizedWithIt = reply.authorized;
        withdrawn = reply.withdrawn;
        expired = clock_->expired == awaited;
        polled = clock_->polls != seenPolls;
        seenPolls = clock_->polls;
        failed = window_->refused || window_->expired;
        revoked = window_->revoked;
        unwatched = !window_->watched && window_->outstanding > 0;
        return (value && value != PasteEntryDecision::wait) || withdrawn || polled || (expired && !value) || failed ||
               revoked || unwatched;
      });
      if (revoked) fail(FileTransferError::revoked);
      if (failed) throw FileCopyFailure(FileCopyFailure::Operation::transportSend, 0, FileTransferError::unavailable);
      if (value == PasteEntryDecision::copy || value == PasteEntryDecision::skip) {
        decisionChecked_ = authorizedWithIt;
        return value == PasteEntryDecision::copy;
      }
      // "wait": the person is deciding; no time limit while the transfer lasts.
      if (!value && expired)
        throw FileCopyFailure(FileCopyFailure::Operation::entryReply, 0, FileTransferError::unavailable);
      if (unwatched) watchWindow();
      if (!polled && !withdrawn && open) continue;
      // Closed workers: the engine is being released, and the check below ends the stream.
      if (open) armPoll();
      if (!authorized()) fail(FileTransferError::revoked);
    }
  }

  // Ahead of the decisions: announces one entry once the window has room
  // for it, and answers that it is to be sent, unless it lies inside a
  // folder the peer skipped (then it is left out without a word).
  bool admitAhead(const TransferEntry& entry) {
    bool inside = false;
    workers_->waitUntil([&] {
      inside = ahead_->window.inSkippedFolder(entry.path);
      return true;
    });
    if (inside) return false;
    awaitAhead([this] { return ahead_->window.roomForEntry(); });
    // The decision time runs from the announcement: the clock is read and
    // the deadline watched before the entry can be answered.
    const double now = scheduler_.now();
    bool watch = false;
    workers_->updateWaking([&] {
      ahead_->window.announced(entry, now);
      watch = !std::exchange(clock_->watching, true);
      return false;
    });
    if (watch) watchAhead(engine_, clock_, workers_, ahead_, timing_.decision, timing_.decision);
    send(PasteMessage::Entry{entry, false, true});
    return true;
  }

  // Arms the deadline timer `delay` from now. On the engine's queue when it
  // fires: the oldest undecided entry's time ran out (the stream wakes to
  // fail), or the timer waits for the rest of the time of the one oldest
  // now, or (nothing undecided, or the person is asked) the next
  // announcement or wait arms it again.
  static void watchAhead(const std::weak_ptr<DemandFileTransfer>& engine, const std::shared_ptr<DecisionClock>& clock,
                         const std::shared_ptr<PasteWorkers>& workers,
                         const std::shared_ptr<PasteWorkers::AheadDecisions>& ahead, double decision, double delay) {
    auto live = DemandFileTransfer::live(engine);
    if (!live) return;
    auto timer = live->scheduler().after(delay, [engine, clock, workers, ahead, decision] {
      auto self = DemandFileTransfer::live(engine);
      if (!self) return;
      const double now = self->scheduler().now();
      std::optional<double> left;
      workers->update([&] {
        clock->watching = false;
        const auto deadline = ahead->window.deadline(decision);
        if (clock->ended || !deadline) return;
        if (*deadline <= now) {
          ++clock->polls;
          return;
        }
        clock->watching = true;
        left = *deadline - now;
      });
      if (left) watchAhead(engine, clock, workers, ahead, decision, *left);
    });
    keepTimer(clock, workers, clock->deadline, std::move(timer));
  }

  // Ahead of the decisions: whether the next `bytes` of the file `entry` are
  // to be sent (false once the peer skipped it: the rest of it stays
  // unread), waiting while the window has no room for them.
  bool roomAheadForPiece(const Uuid& entry, std::size_t bytes) {
    bool room = false;
    workers_->waitUntil([&] {
      room = ahead_->window.skippedFile(entry) || ahead_->window.roomForContent();
      return true;
    });
    if (!room) awaitAhead([&] { return ahead_->window.skippedFile(entry) || ahead_->window.roomForContent(); });
    if (skippedAhead(entry)) return false;
    workers_->updateWaking([&] {
      ahead_->window.sent(bytes);
      return false;
    });
    return true;
  }

  bool skippedAhead(const Uuid& entry) {
    bool skipped = false;
    workers_->waitUntil([&] {
      skipped = ahead_->window.skippedFile(entry);
      return true;
    });
    return skipped;
  }

  // Waits until `enough` (evaluated under the workers' lock) holds about the
  // decisions. The oldest undecided entry's decision time runs meanwhile
  // ("wait" lifts it), checked at every poll of the authorisation; a
  // refused or stalled message, a revoked transfer or an ended send end it.
  void awaitAhead(const std::function<bool()>& enough) {
    // Most of the time there is room: nothing held back is handed over for it.
    bool done = false;
    workers_->waitUntil([&] {
      done = enough() && !ahead_->withdrawn;
      return true;
    });
    if (done) return;
    flush();
    std::uint64_t seenPolls = 0;
    workers_->updateWaking([&] {
      seenPolls = clock_->polls;
      clock_->waiting = true;
      return false;
    });
    const WaitEnd endWait{*this};
    while (true) {
      bool done = false;
      bool withdrawn = false;
      bool expired = false;
      bool polled = false;
      bool failed = false;
      bool revoked = false;
      bool unwatched = false;
      const bool open = workers_->waitUntil([&] {
        done = enough();
        withdrawn = ahead_->withdrawn;
        const auto deadline = ahead_->window.deadline(timing_.decision);
        expired = deadline && scheduler_.now() >= *deadline;
        polled = clock_->polls != seenPolls;
        seenPolls = clock_->polls;
        failed = window_->refused || window_->expired;
        revoked = window_->revoked;
        unwatched = !window_->watched && window_->outstanding > 0;
        return done || withdrawn || expired || polled || failed || revoked || unwatched;
      });
      if (revoked || withdrawn || !open) fail(FileTransferError::revoked);
      if (failed) throw FileCopyFailure(FileCopyFailure::Operation::transportSend, 0, FileTransferError::unavailable);
      if (done) return;
      if (expired) throw FileCopyFailure(FileCopyFailure::Operation::entryReply, 0, FileTransferError::unavailable);
      if (unwatched) watchWindow();
      armPoll();
      // A decision time that runs again after a "wait" was answered.
      std::optional<double> delay;
      workers_->updateWaking([&] {
        const auto deadline = ahead_->window.deadline(timing_.decision);
        if (deadline && !clock_->watching && !clock_->ended) {
          clock_->watching = true;
          delay = std::max(0.0, *deadline - scheduler_.now());
        }
        return false;
      });
      if (delay) watchAhead(engine_, clock_, workers_, ahead_, timing_.decision, *delay);
      if (polled && !authorized()) fail(FileTransferError::revoked);
    }
  }

  void finish(const std::exception_ptr& failure) {
    {
      std::lock_guard lock(estimate_->lock);
      estimate_->cancelled = true;
    }
    auto engine = DemandFileTransfer::live(engine_);
    if (!engine) return;
    const Uuid transfer = transfer_;
    const Uuid peer = peer_;
    // A stream that succeeded was ended by the lane's taking its commit (see `handOver`).
    if (failure)
      engine->async(
          [transfer, peer, failure](DemandFileTransfer& self) { self.streamFinished(transfer, peer, failure); });
    engine->async([transfer](DemandFileTransfer& self) {
      self.entryReplies_.erase(transfer);
      self.aheadDecisions_.erase(transfer);
    });
  }

  std::weak_ptr<DemandFileTransfer> engine_;
  std::shared_ptr<PasteWorkers> workers_;
  DemandFileTransfer::Send send_;
  Scheduler& scheduler_;
  DemandFileTransfer::Timing timing_;
  Uuid transfer_;
  Uuid peer_;
  std::vector<std::string> urls_;
  bool admitEntries_;
  // The decisions of a stream that runs ahead of them (requests of version
  // 3); none for the others.
  std::shared_ptr<PasteWorkers::AheadDecisions> ahead_;
  // Pieces go in their binary form (with `ahead_` only).
  bool binaryPieces_;
  std::shared_ptr<SizeEstimate> estimate_;
  // `SendWindow::checked` when the walk last asked for authorisation (on the
  // stream's thread only).
  std::uint64_t lastChecked_ = 0;
  // The size of the file the walk sends now (on the stream's thread only).
  std::uint64_t fileSize_ = 0;
  std::shared_ptr<SendWindow> window_ = std::make_shared<SendWindow>();
  std::shared_ptr<WorkItem> watch_;  // the acceptance timer last armed
  std::shared_ptr<DecisionClock> clock_ = std::make_shared<DecisionClock>();
  // The queue found the transfer authorised with the decision the walk acts
  // on now (on the stream's thread only).
  bool decisionChecked_ = false;
};

void DemandFileTransfer::streamFinished(const Uuid& transfer, const Uuid& peer, const std::exception_ptr& failure) {
  streaming_.erase(transfer);
  const bool endedByPeer = endedByPeer_.erase(transfer) > 0;
  if (failure) {
    if (!endedByPeer) fail(transfer, peer, PasteFailure::of(failure));
    return;
  }
  after(timing_.completion, [transfer, peer](DemandFileTransfer& self) {
    if (self.sendAuthorizedPeer(transfer, peer)) self.fail(transfer, peer, FileTransferError::unavailable);
  });
}

void DemandFileTransfer::endSendByPeer(const Uuid& transfer, const Uuid& peer) {
  if (endSend(transfer, peer) && streaming_.contains(transfer)) endedByPeer_.insert(transfer);
}

void DemandFileTransfer::startStream(const Uuid& transfer, const Uuid& peer, std::vector<std::string> urls,
                                     const PasteMessage::Request& request) {
  std::shared_ptr<PasteWorkers::AheadDecisions> ahead;
  if (request.admitEntries && request.windowed) {
    ahead = std::make_shared<PasteWorkers::AheadDecisions>();
    aheadDecisions_.insert_or_assign(transfer, AwaitedDecisions{peer, ahead});
  }
  auto stream = std::make_shared<PasteStream>(weak_from_this(), workers_, send_, scheduler(), timing_, transfer, peer,
                                              std::move(urls), request.admitEntries, std::move(ahead),
                                              static_cast<bool>(sendPieces));
  streaming_.insert(transfer);
  workers_->spawn([stream] { stream->measure(); });
  workers_->spawn([stream] { stream->run(); });
}

bool DemandFileTransfer::sendAuthorized(const Uuid& transfer, const Uuid& peer) const {
  return sendAuthorizedPeer(transfer, peer) && sendAllowed_.contains(peer) && canSend_(peer);
}

bool DemandFileTransfer::sendAuthorizedPeer(const Uuid& transfer, const Uuid& peer) const {
  const auto found = sending_.find(transfer);
  return found != sending_.end() && found->second == peer;
}

}  // namespace quandrel
