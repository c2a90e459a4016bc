// What the coordinator does with each clipboard message a peer sends: as
// the receiving side it admits offers, collects chunks and, on commit,
// verifies and publishes the state and confirms it; as the sending side it
// starts streaming on an accept and ends the transfer on a ready; either side
// drops a cancelled transfer. Every failure takes one rejection route: log,
// event, the transfer dropped here, "clipboardCancel" to the peer. Nothing
// else travels and no user text is shown.

#include <algorithm>
#include <utility>

#include "engine/clipboard/clipboard_publication.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/wire/wire_command.h"
#include "runtime/error.h"
#include "runtime/freed_memory.h"
#include "runtime/overloaded.h"

namespace quandrel {

namespace {

constexpr std::string_view kUnknownStage = "unknown";

std::string_view stageLabel(std::string_view kind) {
  switch (wireCommandFromRawValue(kind).value_or(WireCommand::hello)) {
    case WireCommand::clipboardOffer:
    case WireCommand::clipboardAccept:
    case WireCommand::clipboardChunk:
    case WireCommand::clipboardCommit:
    case WireCommand::clipboardReady:
    case WireCommand::clipboardCancel:
      return rawValue(*wireCommandFromRawValue(kind));
    default:
      return kUnknownStage;
  }
}

WireMessage reply(WireCommand kind, const Uuid& transfer) {
  WireMessage message(kind);
  message.transfer = transfer;
  return message;
}

}  // namespace

// Messages are handled one at a time in arrival order; while a commit is
// verified and published off this queue, later ones wait for it.
void ClipboardTransferCoordinator::receiveQueued(QueuedMessage queued) {
  if (!intake_->isCurrent(*queued.reservation)) return;
  if (committing_) {
    waiting_.push_back(std::move(queued));
    return;
  }
  receive(queued.peer, std::move(queued.message));
}

void ClipboardTransferCoordinator::endCommit() {
  committing_ = false;
  while (!committing_ && !waiting_.empty()) {
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    if (intake_->isCurrent(*next.reservation)) receive(next.peer, std::move(next.message));
  }
}

void ClipboardTransferCoordinator::receive(const Uuid& peer, WireMessage message) {
  if (!message.transfer) return;
  const Uuid transfer = *message.transfer;
  const std::string kind = message.kind;
  const auto epoch = message.epoch;
  try {
    auto parsed = ClipboardProtocolMessage::read(std::move(message));
    std::visit(Overloaded{
                   [&](ClipboardProtocolMessage::Offer& offer) {
                     receiveOffer(peer, epoch, transfer, std::move(offer.manifest));
                   },
                   [&](ClipboardProtocolMessage::Chunk& chunk) { receiveChunk(peer, epoch, transfer, chunk); },
                   [&](ClipboardProtocolMessage::Accept&) { receiveAccept(peer, epoch, transfer); },
                   [&](ClipboardProtocolMessage::Commit&) { receiveCommit(peer, epoch, transfer); },
                   [&](ClipboardProtocolMessage::Ready&) { receiveReady(peer, epoch, transfer); },
                   [&](ClipboardProtocolMessage::Cancel&) {
                     record(DiagnosticCode::clipboardCancelled, peer);
                     cancel(transfer, peer);
                   },
               },
               parsed.payload);
  } catch (const Error<ClipboardTransferError>& error) {
    reject(peer, kind, transfer, error.code());
  }
}

void ClipboardTransferCoordinator::reject(const Uuid& peer, std::string_view kind, const Uuid& transfer,
                                          std::optional<ClipboardTransferError> why) {
  logger_.notice("Clipboard receive rejected stage={}", {pub(stageLabel(kind))});
  record(DiagnosticCode::clipboardRejected, peer, why ? static_cast<std::int64_t>(*why) + 1 : 0);
  cancel(transfer, peer);
  sendCancel(peer, transfer);
}

bool ClipboardTransferCoordinator::epochMatches(const Uuid& peer, const std::optional<Uuid>& epoch) const {
  const auto known = epochs_.find(peer);
  return epoch && known != epochs_.end() && known->second == *epoch;
}

std::shared_ptr<PortableClipboardReceiver> ClipboardTransferCoordinator::receiverFor(const Uuid& transfer,
                                                                                   const Uuid& peer) const {
  const auto entry = receiving_.find(transfer);
  if (entry == receiving_.end() || entry->second.peer != peer) return nullptr;
  return entry->second.receiver;
}

void ClipboardTransferCoordinator::receiveOffer(const Uuid& peer, const std::optional<Uuid>& epoch,
                                                const Uuid& transfer, ClipboardTransferManifest manifest) {
  if (manifest.origin() != peer || !manifest.destinations().contains(localID_) ||
      !isSubset(manifest.kinds(), incomingKinds(peer)) || !epochMatches(peer, epoch))
    fail(ClipboardTransferError::revoked);
  auto receiver = std::make_shared<PortableClipboardReceiver>(std::move(manifest));
  const auto held = receiving_.find(transfer);
  if (held != receiving_.end() && held->second.peer != peer) fail(ClipboardTransferError::revoked);
  // One incoming transfer per peer: a new offer drops the older one.
  std::erase_if(receiving_, [&](const auto& entry) { return entry.second.peer == peer; });
  std::int64_t retained = 0;
  for (const auto& [id, entry] : receiving_) {
    for (const auto& descriptor : entry.receiver->manifest().representations()) retained += descriptor.size;
  }
  std::int64_t size = 0;
  for (const auto& descriptor : receiver->manifest().representations()) size += descriptor.size;
  if (receiving_.size() >= kMaximumTransfers || options_.retainedByteLimit - retained < size) {
    updateExpiryTimer();
    fail(ClipboardTransferError::oversized);
  }
  const auto representations = static_cast<std::int64_t>(receiver->manifest().representations().size());
  receiving_.emplace(transfer, Incoming{peer, std::move(receiver), now(), services_.pasteboard.changeCount()});
  updateExpiryTimer();
  logger_.notice("Clipboard offer accepted representations={}", {pub(representations)});
  record(DiagnosticCode::clipboardAccepted, peer, size);
  transport_->send(reply(WireCommand::clipboardAccept, transfer), peer);
}

void ClipboardTransferCoordinator::receiveChunk(const Uuid& peer, const std::optional<Uuid>& epoch,
                                                const Uuid& transfer, const ClipboardProtocolMessage::Chunk& chunk) {
  const auto receiver = receiverFor(transfer, peer);
  if (!receiver || !epochMatches(peer, epoch) || !isSubset(receiver->manifest().kinds(), incomingKinds(peer)))
    fail(ClipboardTransferError::revoked);
  receiver->append(chunk.data, chunk.representation, chunk.offset);
  receiving_.at(transfer).activity = now();
}

// A commit is verified and published on the receive queue; this queue
// decides between the steps, with every check made again after each hop.
void ClipboardTransferCoordinator::receiveCommit(const Uuid& peer, const std::optional<Uuid>& epoch,
                                                 const Uuid& transfer) {
  record(DiagnosticCode::clipboardCommitted, peer);
  const auto receiver = receiverFor(transfer, peer);
  if (!receiver || !epochMatches(peer, epoch) || !isSubset(receiver->manifest().kinds(), incomingKinds(peer)))
    fail(ClipboardTransferError::revoked);
  committing_ = true;
  Commit commit{peer, transfer, epoch, receiver, now(), run_};
  receiveQueue_->queue().async([weak = weak_from_this(), commit, &board = services_.pasteboard] {
    if (!live(weak)) return;
    std::variant<Snapshot, ClipboardTransferError> verified;
    try {
      verified = std::make_shared<const PortableClipboardSnapshot>(commit.receiver->assemble());
    } catch (const Error<ClipboardTransferError>& error) {
      verified = error.code();
    }
    const auto current = board.changeCount();
    bool sameSource = false;
    {
      const auto locked = board.lock();
      sameSource = ClipboardPublication::matches(locked, commit.peer, commit.receiver->manifest().sourceRevision());
    }
    if (auto self = live(weak)) {
      self->async([commit, verified = std::move(verified), current, sameSource](auto& c) {
        c.commitVerified(commit, verified, current, sameSource);
      });
    }
  });
}

void ClipboardTransferCoordinator::commitVerified(Commit commit,
                                                  std::variant<Snapshot, ClipboardTransferError> verified,
                                                  std::int64_t current, bool sameSource) {
  if (commit.run != run_) return;
  const auto refuse = [&](ClipboardTransferError why) {
    reject(commit.peer, rawValue(WireCommand::clipboardCommit), commit.transfer, why);
    endCommit();
  };
  if (const auto* error = std::get_if<ClipboardTransferError>(&verified)) return refuse(*error);
  const auto entry = receiving_.find(commit.transfer);
  if (entry == receiving_.end() || entry->second.receiver != commit.receiver) return refuse(ClipboardTransferError::revoked);
  // Any change of the pasteboard since the offer, a local copy or another
  // peer's clipboard, wins over this one, unless the pasteboard already shows
  // exactly this state of this peer.
  if (entry->second.revision != current && !sameSource) return refuse(ClipboardTransferError::revoked);
  if (!epochMatches(commit.peer, commit.epoch) ||
      !isSubset(commit.receiver->manifest().kinds(), incomingKinds(commit.peer)))
    return refuse(ClipboardTransferError::revoked);
  ++publishing_;
  // The pasteboard gets a copy made on the receive queue. Handing it the
  // received buffer instead would save that copy but keep a freed picture
  // resident while idle: the buffer comes from this queue's heap, whose top
  // the C library does not give back (releaseFreedMemory cannot reach it).
  receiveQueue_->queue().async([weak = weak_from_this(), commit, snapshot = std::get<Snapshot>(verified),
                                revision = entry->second.revision, &board = services_.pasteboard] {
    if (!live(weak)) return;
    std::variant<std::int64_t, ClipboardTransferError> written;
    try {
      written = snapshot->publish(board, revision);
    } catch (const Error<ClipboardTransferError>& error) {
      written = error.code();
    }
    if (auto self = live(weak)) {
      self->async([commit, snapshot, written](auto& c) { c.commitPublished(commit, snapshot, written); });
    }
  });
}

void ClipboardTransferCoordinator::commitPublished(Commit commit, Snapshot snapshot,
                                                   std::variant<std::int64_t, ClipboardTransferError> written) {
  --publishing_;
  settlePublication(commit, snapshot, written);
  // A large state came in pieces, each a buffer of its own on its way here:
  // once the copies have come to rest, their freed memory goes back.
  std::uint64_t bytes = 0;
  for (const auto& representation : snapshot->manifest().representations())
    bytes += static_cast<std::uint64_t>(representation.size);
  if (bytes >= kReleaseMemoryAfterBytes && !std::exchange(releaseScheduled_, true)) {
    after(kReleaseMemoryDelay, [](auto& c) {
      c.releaseScheduled_ = false;
      c.receiveQueue_->queue().async([] { releaseFreedMemory(); });
    });
  }
  // `poll` passes over every change while a publication is written: one that
  // someone else made meanwhile is taken now (its report came then).
  if (monitor_ && publishing_ == 0) poll(services_.pasteboard.changeCount());
}

void ClipboardTransferCoordinator::settlePublication(const Commit& commit, const Snapshot& snapshot,
                                                     const std::variant<std::int64_t, ClipboardTransferError>& written) {
  if (const auto* error = std::get_if<ClipboardTransferError>(&written)) {
    if (commit.run != run_) return;
    reject(commit.peer, rawValue(WireCommand::clipboardCommit), commit.transfer, *error);
    return endCommit();
  }
  // The publication's own change is not a local change.
  lastChangeCount_ = std::max(lastChangeCount_, std::get<std::int64_t>(written));
  if (commit.run != run_) return;
  const auto representations = static_cast<std::int64_t>(snapshot->manifest().representations().size());
  logger_.notice("Clipboard published representations={}", {pub(representations)});
  record(DiagnosticCode::clipboardPublished, commit.peer, representations);
  if (auto entry = receiving_.find(commit.transfer); entry != receiving_.end() && entry->second.peer == commit.peer)
    receiving_.erase(entry);
  updateExpiryTimer();
  transport_->send(reply(WireCommand::clipboardReady, commit.transfer), commit.peer);
  postMain([peer = commit.peer, kinds = snapshot->manifest().kinds()](auto& c) {
    if (c.onPublished) c.onPublished(peer, kinds);
  });
  const double milliseconds = (now() - commit.start) * 1000;
  if (milliseconds > kSlowCommitMilliseconds)
    logger_.notice("Clipboard commit slow ms={}; background lane", {pub(milliseconds)});
  status(ClipboardStatus::received);
  endCommit();
}

void ClipboardTransferCoordinator::receiveAccept(const Uuid& peer, const std::optional<Uuid>& epoch,
                                                 const Uuid& transfer) {
  if (!epochMatches(peer, epoch) || !currentSnapshot(transfer, peer)) fail(ClipboardTransferError::invalidSequence);
  auto& entry = sending_.at(transfer);
  // A repeated accept is ignored.
  if (entry.streaming) return;
  entry.streaming = true;
  record(DiagnosticCode::clipboardSending, peer);
  stream(transfer, peer);
}

void ClipboardTransferCoordinator::receiveReady(const Uuid& peer, const std::optional<Uuid>& epoch,
                                                const Uuid& transfer) {
  if (!epochMatches(peer, epoch) || !currentSnapshot(transfer, peer)) return;
  record(DiagnosticCode::clipboardReady, peer);
  finishPaste(peer, std::nullopt, transfer, true);
  const auto revision = sendingRevisions_.find(transfer);
  const auto pending = pendingRevisions_.find(peer);
  // The change that waited for this peer has arrived.
  if (sending_.contains(transfer) && revision != sendingRevisions_.end() && pending != pendingRevisions_.end() &&
      revision->second == pending->second)
    pendingRevisions_.erase(pending);
  sendingRevisions_.erase(transfer);
  cancel(transfer, peer);
  status(ClipboardStatus::shared);
}

}  // namespace quandrel
