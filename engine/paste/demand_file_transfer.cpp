#include "engine/paste/demand_file_transfer.h"

#include <exception>
#include <future>
#include <utility>

#include "engine/paste/offered_selection.h"
#include "engine/paste/partial_file_record.h"
#include "engine/paste/paste_failure_words.h"
#include "runtime/error.h"
#include "runtime/logger.h"

namespace quandrel {

namespace {

using Phase = FileTransferProgress::Phase;

const Logger& pasteEngineLogger() {
  static const Logger log("paste");
  return log;
}

}  // namespace

std::shared_ptr<DemandFileTransfer> DemandFileTransfer::make(std::unique_ptr<EngineQueue> queue, MainQueue& mainQueue,
                                                             DiagnosticRecorder& recorder, Send send, Allowed allowed,
                                                             CanSend canSend, Timing timing,
                                                             std::filesystem::path partialRecords) {
  auto exclusive = std::make_unique<ExclusiveEngineQueue>(std::move(queue));
  ExclusiveEngineQueue& section = *exclusive;
  auto engine = adopt(std::shared_ptr<DemandFileTransfer>(
      new DemandFileTransfer(std::move(exclusive), section, mainQueue, recorder, std::move(send), std::move(allowed),
                             std::move(canSend), timing, std::move(partialRecords))));
  engine->async([](DemandFileTransfer& self) { self.removeLeftovers(); });
  return engine;
}

DemandFileTransfer::DemandFileTransfer(std::unique_ptr<EngineQueue> queue, ExclusiveEngineQueue& exclusive,
                                       MainQueue& mainQueue, DiagnosticRecorder& recorder, Send send, Allowed allowed,
                                       CanSend canSend, Timing timing, std::filesystem::path partialRecords)
    : Engine(std::move(queue), mainQueue),
      exclusive_(exclusive),
      recorder_(recorder),
      send_(std::move(send)),
      allowed_(std::move(allowed)),
      canSend_(std::move(canSend)),
      timing_(timing),
      partialRecords_(std::move(partialRecords)),
      workers_(std::make_shared<PasteWorkers>()) {}

// Before any pull of this run: the files that pulls of an earlier run were
// writing when the program died.
void DemandFileTransfer::removeLeftovers() {
  if (partialRecords_.empty()) return;
  const std::size_t removed = PartialFileRecord::removeLeftovers(partialRecords_);
  if (removed > 0) pasteEngineLogger().notice("Removed {} partial files of pastes that never finished", {pub(removed)});
}

void DemandFileTransfer::releaseOnQueue() {
  // Work that callers run on their own threads may be under way.
  exclusive_.runExclusively([this] {
    workers_->close();
    // Writers go now: a file being written is removed, nothing else.
    receiving_.clear();
  });
}

void DemandFileTransfer::runHereOrQueue(const std::function<void(DemandFileTransfer&)>& work,
                                        const std::function<void()>& otherwise) {
  const bool ran = exclusive_.runHere([&] {
    if (isReleased()) {
      otherwise();
    } else {
      work(*this);
    }
  });
  if (!ran) asyncOr(work, otherwise);
}

void DemandFileTransfer::releaseOffQueue() { workers_->join(); }

// --- public operations: queued ---

void DemandFileTransfer::allowSending(const Uuid& peer, bool allowed) {
  async([peer, allowed](DemandFileTransfer& self) {
    if (allowed) {
      self.sendAllowed_.insert(peer);
      return;
    }
    self.sendAllowed_.erase(peer);
    self.outgoing_.erase(peer);
    std::vector<Uuid> ended;
    for (const auto& [transfer, to] : self.sending_)
      if (to == peer) ended.push_back(transfer);
    for (const auto& transfer : ended) self.endSend(transfer, peer);
    self.sendMessage(peer, PasteMessage::clear());
  });
}

void DemandFileTransfer::advertise(std::vector<std::string> urls, const Uuid& peer,
                                   std::optional<ClipboardSourceRevision> sourceRevision, bool cut) {
  async([urls = std::move(urls), peer, sourceRevision, cut](DemandFileTransfer& self) {
    self.advertiseOnQueue(urls, peer, sourceRevision, cut);
  });
}

void DemandFileTransfer::advertiseOnQueue(const std::vector<std::string>& urls, const Uuid& peer,
                                          const std::optional<ClipboardSourceRevision>& sourceRevision, bool cut) {
  if (!sendAllowed_.contains(peer) || !canSend_(peer)) return;
  // A selection that cannot be offered still replaces the earlier one: the
  // peer must not go on pasting files that are no longer the copied ones.
  if (urls.empty() || urls.size() > PasteMessage::kMaximumOfferedItems) return withdrawOffer(peer);
  auto selection = OfferedSelection::of(urls);
  for (const auto& item : selection.leftOut) {
    pasteEngineLogger().notice("A copied item is not offered ({}): {}",
                               {pub(PasteMessage::reasonWord(item.reason)), priv(item.name)});
  }
  if (selection.urls.empty()) return withdrawOffer(peer);
  const Uuid id = Uuid::random();
  PasteMessage offer = PasteMessage::clear();
  try {
    offer = PasteMessage::offer(id, selection.names, sourceRevision, std::move(selection.leftOut), cut);
  } catch (const Error<FileTransferError>&) {
    return withdrawOffer(peer);
  }
  outgoing_.insert_or_assign(peer, OutgoingOffer{id, std::move(selection.urls)});
  sendMessage(peer, offer);
}

void DemandFileTransfer::withdrawOffer(const Uuid& peer) {
  outgoing_.erase(peer);
  sendMessage(peer, PasteMessage::clear());
}

void DemandFileTransfer::paste(const Uuid& peer, const Uuid& offer, std::string destination) {
  async([peer, offer, destination = std::move(destination)](DemandFileTransfer& self) {
    self.pasteOnQueue(peer, offer, destination);
  });
}

void DemandFileTransfer::pasteOnQueue(const Uuid& peer, const Uuid& offer, const std::string& destination) {
  const Uuid transfer = Uuid::random();
  progress(transfer, peer, Phase::transferring, 0, FileTransferText::copying, 0);
  const auto found = incoming_.find(peer);
  if (found == incoming_.end() || found->second.id != offer || !allowed_(peer, found->second.epoch) ||
      receiving_.size() >= kMaximumPulls)
    return fail(transfer, peer, FileTransferError::revoked);
  const Uuid epoch = found->second.epoch;
  std::unique_ptr<DirectFileReceiver> writer;
  try {
    writer = std::make_unique<DirectFileReceiver>(
        destination,
        [weak = weak_from_this(), peer, epoch] {
          auto self = live(weak);
          return self && self->allowed_(peer, epoch);
        },
        partialRecords_, kPlacementThreads);
  } catch (...) {
    return fail(transfer, peer, PasteFailure::of(std::current_exception()));
  }
  const IncomingOffer& pulled = found->second;
  receiving_.emplace(transfer, Receiving{peer, epoch, std::move(writer), now(), 0, std::nullopt,
                                         PasteItemsReport(pulled.names, pulled.itemCount, pulled.leftOut, pulled.cut)});
  record(DiagnosticCode::filePasteRequested, peer, 0, transfer);
  sendMessage(peer, PasteMessage::request(transfer, offer));
  scheduleTimeoutCheck(transfer, timing_.inactivity);
}

void DemandFileTransfer::scheduleTimeoutCheck(const Uuid& transfer, double seconds) {
  after(seconds, [transfer](DemandFileTransfer& self) { self.checkTimeout(transfer); });
}

void DemandFileTransfer::checkTimeout(const Uuid& transfer) {
  const auto found = receiving_.find(transfer);
  if (found == receiving_.end()) return;
  if (!found->second.pending && now() - found->second.last >= timing_.inactivity)
    return fail(transfer, found->second.peer, FileTransferError::unavailable);
  scheduleTimeoutCheck(transfer, timing_.inactivityCheck);
}

void DemandFileTransfer::resolveConflict(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) {
  async([transfer, peer, choice](DemandFileTransfer& self) { self.resolveOnQueue(transfer, peer, choice); });
}

void DemandFileTransfer::resolveOnQueue(const Uuid& transfer, const Uuid& peer, FileConflictChoice choice) {
  const auto found = receiving_.find(transfer);
  if (found == receiving_.end() || found->second.peer != peer || !found->second.pending) return;
  Receiving& r = found->second;
  const std::int64_t value = choice == FileConflictChoice::overwriteAll ? 1 : choice == FileConflictChoice::skipAll ? 2 : 3;
  record(DiagnosticCode::fileConflictResolved, peer, value, transfer);
  if (choice == FileConflictChoice::cancel || !allowed_(peer, r.epoch))
    return fail(transfer, peer, FileTransferError::revoked);
  r.writer->setConflictChoice(choice);
  const TransferEntry entry = *r.pending;
  bool copy = false;
  try {
    copy = r.writer->admit(entry);
  } catch (...) {
    return fail(transfer, peer, PasteFailure::of(std::current_exception()));
  }
  r.pending.reset();
  r.report.admitted(entry, copy);
  if (!copy) noteSkipped(r, entry);
  r.last = now();
  reporter_.forget(transfer);
  progress(transfer, peer, Phase::transferring, r.writer->bytes(), FileTransferText::copying, r.total);
  reply(transfer, peer, entry.id, copy ? PasteEntryDecision::copy : PasteEntryDecision::skip, true);
  replayHeld(transfer, peer);
}

void DemandFileTransfer::cancel(const Uuid& transfer, const Uuid& peer) {
  async([transfer, peer](DemandFileTransfer& self) { self.fail(transfer, peer, FileTransferError::revoked); });
}

void DemandFileTransfer::connected(const Uuid& peer, const Uuid& epoch) {
  async([peer, epoch](DemandFileTransfer& self) {
    std::vector<Uuid> stale;
    for (const auto& [transfer, r] : self.receiving_)
      if (r.peer == peer && r.epoch != epoch) stale.push_back(transfer);
    for (const auto& transfer : stale) self.fail(transfer, peer, FileTransferError::unavailable);
    const auto offer = self.incoming_.find(peer);
    if (offer == self.incoming_.end() || offer->second.epoch == epoch) return;
    self.incoming_.erase(offer);
    self.postMain([peer](DemandFileTransfer& s) {
      if (s.onOffer) s.onOffer(peer, std::nullopt);
    });
  });
}

void DemandFileTransfer::disconnected(const Uuid& peer) {
  async([peer](DemandFileTransfer& self) { self.disconnectedOnQueue(peer); });
}

void DemandFileTransfer::forbidden(const Uuid& peer) {
  async([peer](DemandFileTransfer& self) {
    self.disconnectedOnQueue(peer);
    self.sendMessage(peer, PasteMessage::clear());
  });
}

void DemandFileTransfer::disconnectedOnQueue(const Uuid& peer) {
  outgoing_.erase(peer);
  incoming_.erase(peer);
  std::vector<Uuid> sends;
  for (const auto& [transfer, to] : sending_)
    if (to == peer) sends.push_back(transfer);
  for (const auto& transfer : sends) endSend(transfer, peer);
  std::vector<Uuid> pulls;
  for (const auto& [transfer, r] : receiving_)
    if (r.peer == peer) pulls.push_back(transfer);
  for (const auto& transfer : pulls) fail(transfer, peer, FileTransferError::unavailable);
  postMain([peer](DemandFileTransfer& s) {
    if (s.onOffer) s.onOffer(peer, std::nullopt);
  });
}

bool DemandFileTransfer::receive(const Uuid& peer, WireMessage message) {
  if (!PasteMessage::isPasteKind(message.kind)) return false;
  // On this thread when the queue is idle (the piece is written where it
  // was received); else queued behind the work that waits, and awaited.
  if (exclusive_.runHere([&] {
        if (!isReleased()) receiveOrdered(peer, std::move(message));
      }))
    return true;
  std::promise<void> handled;
  asyncOr(
      [&](DemandFileTransfer& self) {
        self.receiveOrdered(peer, std::move(message));
        handled.set_value();
      },
      [&] { handled.set_value(); });
  handled.get_future().wait();
  return true;
}

void DemandFileTransfer::post(const Uuid& peer, WireMessage message, std::shared_ptr<const void> keep) {
  if (!PasteMessage::isPasteKind(message.kind)) return;
  async([peer, message = std::move(message), keep = std::move(keep)](DemandFileTransfer& self) mutable {
    self.receiveOrdered(peer, std::move(message));
    keep.reset();
  });
}

// --- failure, progress, sending ---

void DemandFileTransfer::fail(Uuid transfer, Uuid peer, FileTransferError error) {
  fail(transfer, peer, PasteFailure::of(error));
}

void DemandFileTransfer::fail(Uuid transfer, Uuid peer, const PasteFailure& failure) {
  std::uint64_t bytes = 0;
  if (const auto found = receiving_.find(transfer); found != receiving_.end() && found->second.peer == peer) {
    found->second.writer->cancel();
    bytes = found->second.writer->bytes();
    receiving_.erase(found);
  }
  endSend(transfer, peer);
  for (const auto& diagnostic : failure.diagnostics)
    recorder_.record(DiagnosticCode::filePasteFailed, peer, diagnostic.lane, diagnostic.value, transfer);
  sendMessage(peer, PasteMessage::cancel(transfer, failure.word));
  progress(transfer, peer, Phase::failed, bytes, PasteFailure::text(failure.word), 0);
}

bool DemandFileTransfer::endSend(const Uuid& transfer, const Uuid& peer) {
  const auto found = sending_.find(transfer);
  if (found == sending_.end() || found->second != peer) return false;
  sending_.erase(found);
  if (const auto awaited = entryReplies_.find(transfer); awaited != entryReplies_.end()) {
    auto reply = awaited->second.reply;
    workers_->update([&] { reply->withdrawn = true; });
  }
  if (const auto ahead = aheadDecisions_.find(transfer); ahead != aheadDecisions_.end())
    workers_->withdraw(*ahead->second.decisions);
  return true;
}

void DemandFileTransfer::progress(const Uuid& transfer, const Uuid& peer, Phase phase, std::uint64_t bytes,
                                  FileTransferText message, std::uint64_t total,
                                  const std::function<void(FileTransferProgress&)>& details) {
  auto event = reporter_.report(transfer, peer, phase, bytes, message, total, now());
  if (!event) return;
  if (details) details(*event);
  postMain([event = std::move(*event)](DemandFileTransfer& self) {
    if (self.onProgress) self.onProgress(event);
  });
}

void DemandFileTransfer::record(DiagnosticCode code, const Uuid& peer, std::int64_t value, const Uuid& transfer) {
  recorder_.record(code, peer, 0, value, transfer);
}

void DemandFileTransfer::sendMessage(const Uuid& peer, const PasteMessage& message,
                                     std::function<void(bool)> completion) {
  send_(peer, message.toWire(), std::move(completion));
}

}  // namespace quandrel
