// The offering side's stream of one accepted pull, on a worker thread: the
// walk of the offered items turned into messages, one at a time, each
// waiting until the lane has taken it, and with decisions, each entry
// waiting for the peer's word.

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/paste/demand_file_transfer.h"
#include "engine/paste/file_copy_failure.h"
#include "engine/paste/streaming_file_tree.h"
#include "runtime/error.h"

namespace quandrel {

class PasteStream {
  // The measured size of a selection, shared by the stream and its measurement.
  struct SizeEstimate {
    std::mutex lock;
    bool cancelled = false;
    std::optional<std::uint64_t> value;
  };

public:
  PasteStream(std::weak_ptr<DemandFileTransfer> engine, std::shared_ptr<PasteWorkers> workers,
              DemandFileTransfer::Send send, Scheduler& scheduler, DemandFileTransfer::Timing timing, Uuid transfer,
              Uuid peer, std::vector<std::string> urls, bool admitEntries)
      : engine_(std::move(engine)),
        workers_(std::move(workers)),
        send_(std::move(send)),
        scheduler_(scheduler),
        timing_(timing),
        transfer_(transfer),
        peer_(peer),
        urls_(std::move(urls)),
        admitEntries_(admitEntries),
        estimate_(std::make_shared<SizeEstimate>()) {}

  // Measures the selection's size; failures are dropped (the total stays unknown).
  void measure() {
    const auto estimate = estimate_;
    auto wanted = [this, estimate] {
      {
        std::lock_guard lock(estimate->lock);
        if (estimate->cancelled) return false;
      }
      return authorized();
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
          urls_,
          [this] {
            fresh_ = authorized();
            return fresh_;
          }, [this](const TransferEntry& entry) { return admit(entry); },
          [this](const TransferEntry& entry) {
            if (!admitEntries_) send(PasteMessage::Entry{entry, false});
          },
          [this](const Uuid& entry, ByteSpan piece, std::uint64_t offset) {
            send(PasteMessage::Chunk{entry, offset, Bytes(piece.begin(), piece.end())});
          },
          [this](const Uuid& entry, const std::string& digest) { send(PasteMessage::End{entry, digest}); });
      send(PasteMessage::Commit{});
    } catch (...) {
      failure = std::current_exception();
    }
    finish(failure);
  }

private:
  // The transfer still maps to the peer, which may still pull and is connected.
  bool authorized() {
    return ask([transfer = transfer_, peer = peer_](DemandFileTransfer& engine) {
      return engine.sendAuthorized(transfer, peer);
    });
  }

  // Runs `question` on the engine's queue and waits for its answer; false
  // when the engine is released first.
  bool ask(std::function<bool(DemandFileTransfer&)> question) {
    auto engine = DemandFileTransfer::live(engine_);
    if (!engine) return false;
    auto answer = std::make_shared<std::optional<bool>>();
    auto workers = workers_;
    engine->asyncOr(
        [question = std::move(question), answer, workers](DemandFileTransfer& self) {
          const bool yes = question(self);
          workers->update([&] { *answer = yes; });
        },
        [answer, workers] { workers->update([&] { *answer = false; }); });
    engine.reset();
    return workers_->waitUntil([&] { return answer->has_value(); }) && answer->value_or(false);
  }

  // Hands one message to the lane and waits until it has taken it.
  void send(PasteMessage::Payload payload) {
    // The walk's check made just before this message (before the piece was
    // read, say) stands for this one: one hop per piece instead of two.
    if (!std::exchange(fresh_, false) && !authorized()) fail(FileTransferError::revoked);
    PasteMessage message = PasteMessage::make(transfer_, std::move(payload));
    {
      std::lock_guard lock(estimate_->lock);
      message.totalBytes = estimate_->value;
    }
    struct Outcome {
      std::optional<bool> sent;
      bool expired = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto workers = workers_;
    auto timer = scheduler_.after(timing_.sendAcceptance, [outcome, workers] {
      workers->update([&] { outcome->expired = true; });
    });
    send_(peer_, message.toWire(), [outcome, workers](bool sent) { workers->update([&] { outcome->sent = sent; }); });
    const bool taken = workers_->waitUntil([&] { return outcome->sent.has_value() || outcome->expired; }) &&
                       outcome->sent.value_or(false);
    timer->cancel();
    if (!taken)
      throw FileCopyFailure(FileCopyFailure::Operation::transportSend, 0, FileTransferError::unavailable);
  }

  // Announces one entry and waits for the peer's decision about it.
  bool admit(const TransferEntry& entry) {
    if (!admitEntries_) return true;
    auto reply = std::make_shared<PasteWorkers::EntryReply>();
    auto deadline = std::make_shared<bool>(false);
    auto workers = workers_;
    const bool registered = ask([transfer = transfer_, peer = peer_, id = entry.id, reply](DemandFileTransfer& engine) {
      engine.entryReplies_.insert_or_assign(transfer, DemandFileTransfer::AwaitedReply{peer, id, reply});
      return true;
    });
    if (!registered) fail(FileTransferError::revoked);
    // The decision time runs from the registration, so it is armed before
    // the entry can be answered.
    auto timer = scheduler_.after(timing_.decision, [deadline, workers] { workers->update([&] { *deadline = true; }); });
    struct Disarm {
      std::shared_ptr<WorkItem> timer;
      ~Disarm() { timer->cancel(); }
    } disarm{timer};
    send(PasteMessage::Entry{entry, true});
    if (!authorized()) fail(FileTransferError::revoked);
    return awaitDecision(*reply, *deadline);
  }

  bool awaitDecision(PasteWorkers::EntryReply& reply, const bool& deadline) {
    while (true) {
      auto tick = std::make_shared<bool>(false);
      auto workers = workers_;
      auto poll = scheduler_.after(timing_.decisionPoll, [tick, workers] { workers->update([&] { *tick = true; }); });
      std::optional<PasteEntryDecision> value;
      bool expired = false;
      workers_->waitUntil([&] {
        value = reply.value;
        expired = deadline;
        return (value && value != PasteEntryDecision::wait) || reply.withdrawn || *tick ||
               (expired && !value);
      });
      poll->cancel();
      if (value == PasteEntryDecision::copy) return true;
      if (value == PasteEntryDecision::skip) return false;
      // "wait": the person is deciding; no time limit while the transfer lasts.
      if (!value && expired)
        throw FileCopyFailure(FileCopyFailure::Operation::entryReply, 0, FileTransferError::unavailable);
      if (!authorized()) fail(FileTransferError::revoked);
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
    engine->async([transfer, peer, failure](DemandFileTransfer& self) { self.streamFinished(transfer, peer, failure); });
    engine->async([transfer](DemandFileTransfer& self) { self.entryReplies_.erase(transfer); });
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
  std::shared_ptr<SizeEstimate> estimate_;
  // The walk has just found the transfer authorised and nothing was sent since.
  bool fresh_ = false;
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
                                     bool admitEntries) {
  auto stream = std::make_shared<PasteStream>(weak_from_this(), workers_, send_, scheduler(), timing_, transfer, peer,
                                              std::move(urls), admitEntries);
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
