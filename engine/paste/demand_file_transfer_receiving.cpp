// The receiving side of the paste engine: every message of the paste family,
// handled in arrival order on the engine's queue.

#include <exception>
#include <utility>
#include <variant>

#include "engine/paste/demand_file_transfer.h"
#include "engine/paste/paste_failure_words.h"
#include "runtime/error.h"
#include "runtime/overloaded.h"

namespace quandrel {

namespace {

using Phase = FileTransferProgress::Phase;

}  // namespace

void DemandFileTransfer::receiveOrdered(const Uuid& peer, WireMessage wire) {
  auto read = PasteMessage::read(std::move(wire));
  if (!read) return;
  const PasteMessage& message = *read;
  if (std::holds_alternative<PasteMessage::Clear>(message.payload)) {
    incoming_.erase(peer);
    postMain([peer](DemandFileTransfer& self) {
      if (self.onOffer) self.onOffer(peer, std::nullopt);
    });
    return;
  }
  if (!message.transfer) return;
  const Uuid transfer = *message.transfer;
  std::visit(Overloaded{
                 [&](const PasteMessage::Offer& offer) { receiveOffer(peer, message, offer); },
                 [&](const PasteMessage::Request& request) { receiveRequest(peer, transfer, request); },
                 [&](const PasteMessage::EntryReply& reply) { receiveEntryReply(peer, transfer, reply); },
                 [&](const PasteMessage::Cancel& cancel) { receiveCancel(peer, transfer, cancel); },
                 [&](const PasteMessage::Complete&) { endSendByPeer(transfer, peer); },
                 [&](const PasteMessage::Unusable& unusable) {
                   // A request that cannot name an offer is refused like any
                   // refused request; the rest belongs to a running pull.
                   if (unusable.failure == FileTransferError::revoked) {
                     if (!sending_.contains(transfer)) fail(transfer, peer, FileTransferError::revoked);
                     return;
                   }
                   if (unusable.failure) receiveStreaming(peer, message);
                 },
                 [&](const auto&) { receiveStreaming(peer, message); },
             },
             message.payload);
}

void DemandFileTransfer::receiveOffer(const Uuid& peer, const PasteMessage& message,
                                      const PasteMessage::Offer& offer) {
  // `read` has already dropped offers without an epoch or with unusable names.
  if (!allowed_(peer, message.epoch) || !message.epoch) return;
  incoming_.insert_or_assign(
      peer, IncomingOffer{offer.id, *message.epoch, offer.names, offer.itemCount, offer.leftOut, offer.cut});
  postMain([peer, shown = Offer{offer.id, offer.names, offer.sourceRevision}](DemandFileTransfer& self) {
    if (self.onOffer) self.onOffer(peer, shown);
  });
}

void DemandFileTransfer::receiveRequest(const Uuid& peer, const Uuid& transfer,
                                        const PasteMessage::Request& request) {
  // A second request for a transfer already being sent is refused without
  // touching that send: failing it would end the running stream, and a
  // "pasteCancel" to its own requester would cancel the pull it is serving.
  if (sending_.contains(transfer)) {
    if (sending_.at(transfer) != peer) sendMessage(peer, PasteMessage::cancel(transfer, paste_failure_words::kCancelled));
    return;
  }
  const auto offer = outgoing_.find(peer);
  if (!canSend_(peer) || !sendAllowed_.contains(peer) || sending_.size() >= kMaximumSends || offer == outgoing_.end() ||
      offer->second.id != request.offer)
    return fail(transfer, peer, FileTransferError::revoked);
  sending_.emplace(transfer, peer);
  record(DiagnosticCode::filePasteReceived, peer, 0, transfer);
  startStream(transfer, peer, offer->second.urls, request.admitEntries);
}

void DemandFileTransfer::receiveEntryReply(const Uuid& peer, const Uuid& transfer,
                                           const PasteMessage::EntryReply& reply) {
  const auto awaited = entryReplies_.find(transfer);
  if (awaited == entryReplies_.end() || awaited->second.peer != peer || awaited->second.entry != reply.entry) return;
  if (const auto send = sending_.find(transfer); send == sending_.end() || send->second != peer) return;
  if (!workers_->deliver(*awaited->second.reply, reply.decision, sendAuthorized(transfer, peer))) return;
  const std::int64_t value =
      reply.decision == PasteEntryDecision::copy ? 1 : reply.decision == PasteEntryDecision::skip ? 2 : 0;
  record(DiagnosticCode::fileDecisionReceived, peer, value, transfer);
}

void DemandFileTransfer::receiveCancel(const Uuid& peer, const Uuid& transfer, const PasteMessage::Cancel& cancel) {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> ended;  // bytes, total
  if (const auto found = receiving_.find(transfer); found != receiving_.end() && found->second.peer == peer) {
    found->second.writer->cancel();
    ended.emplace(found->second.writer->bytes(), found->second.total);
    receiving_.erase(found);
  }
  endSendByPeer(transfer, peer);
  if (!ended) return;
  reporter_.forget(transfer);
  const std::optional<std::string_view> word =
      cancel.failure ? std::optional<std::string_view>(*cancel.failure) : std::nullopt;
  progress(transfer, peer, Phase::failed, ended->first, PasteFailure::text(word), ended->second);
}

void DemandFileTransfer::receiveStreaming(const Uuid& peer, const PasteMessage& message) {
  const Uuid transfer = *message.transfer;
  const auto found = receiving_.find(transfer);
  if (found == receiving_.end() || found->second.peer != peer) return;
  Receiving& r = found->second;
  if (!message.epoch || *message.epoch != r.epoch || !allowed_(peer, message.epoch))
    return fail(transfer, peer, FileTransferError::revoked);
  if (r.pending) return fail(transfer, peer, FileTransferError::invalidSequence);
  if (const auto* unusable = std::get_if<PasteMessage::Unusable>(&message.payload))
    return fail(transfer, peer, unusable->failure.value_or(FileTransferError::invalidSequence));
  if (message.totalBytes && *message.totalBytes != r.total) {
    r.total = *message.totalBytes;
    reporter_.forget(transfer);
  }
  if (std::holds_alternative<PasteMessage::Commit>(message.payload)) return commitPull(peer, transfer, r);
  // `applyStreaming` answers false once the transfer has ended (failed or
  // waiting for the person); `r` may then be gone.
  if (!applyStreaming(peer, transfer, r, message)) return;
  progress(transfer, peer, Phase::transferring, r.writer->bytes(), FileTransferText::copying, r.total);
  r.last = now();
}

bool DemandFileTransfer::applyStreaming(const Uuid& peer, const Uuid& transfer, Receiving& r,
                                        const PasteMessage& message) {
  try {
    if (const auto* entry = std::get_if<PasteMessage::Entry>(&message.payload))
      return admitEntry(peer, transfer, r, *entry);
    if (const auto* chunk = std::get_if<PasteMessage::Chunk>(&message.payload)) {
      if (r.writer->bytes() == 0) record(DiagnosticCode::fileFirstChunk, peer, 0, transfer);
      r.writer->append(chunk->data, chunk->entry, chunk->offset);
      return true;
    }
    if (const auto* end = std::get_if<PasteMessage::End>(&message.payload)) {
      r.writer->end(end->entry, end->digest);
      return true;
    }
  } catch (...) {
    fail(transfer, peer, PasteFailure::of(std::current_exception()));
    return false;
  }
  // Offers, requests and the other kinds of the offering side have no place in a pull.
  fail(transfer, peer, FileTransferError::invalidSequence);
  return false;
}

bool DemandFileTransfer::admitEntry(const Uuid& peer, const Uuid& transfer, Receiving& r,
                                    const PasteMessage::Entry& entry) {
  bool copy = false;
  try {
    copy = r.writer->admit(entry.entry);
  } catch (const Error<FileTransferError>& error) {
    if (error.code() != FileTransferError::destinationExists || !entry.decisions) throw;
    // The first existing item of the pull: the offering side waits while the person decides.
    r.pending = entry.entry;
    r.last = now();
    reply(transfer, peer, entry.entry.id, PasteEntryDecision::wait, false);
    record(DiagnosticCode::fileConflict, peer, 0, transfer);
    reporter_.forget(transfer);
    // The question names the existing items: the one waiting first, then
    // those of the offer's names that exist in the folder too.
    std::vector<std::string> existing{entry.entry.path.empty() ? std::string() : entry.entry.path.front()};
    for (auto& name : r.writer->existing(r.report.offeredNames()))
      if (name != existing.front()) existing.push_back(std::move(name));
    progress(transfer, peer, Phase::conflict, r.writer->bytes(), FileTransferText::conflict, r.total,
             [&existing](FileTransferProgress& event) { fillExisting(event, existing); });
    return false;
  }
  r.report.admitted(entry.entry, copy);
  if (entry.decisions)
    reply(transfer, peer, entry.entry.id, copy ? PasteEntryDecision::copy : PasteEntryDecision::skip, false);
  return true;
}

void DemandFileTransfer::commitPull(const Uuid& peer, const Uuid& transfer, Receiving& r) {
  std::vector<std::string> items;
  try {
    items = r.writer->commit();
  } catch (...) {
    return fail(transfer, peer, PasteFailure::of(std::current_exception()));
  }
  const std::uint64_t bytes = r.writer->bytes();
  const PasteItemsReport report = std::move(r.report);
  receiving_.erase(transfer);
  record(DiagnosticCode::filePasteComplete, peer, 0, transfer);
  // The person is told how many items arrived, and which did not and why:
  // a copy that lost items never reads as complete.
  FileTransferProgress outcome;
  report.fillReady(outcome);
  progress(transfer, peer, Phase::ready, bytes, outcome.message, bytes,
           [&report](FileTransferProgress& event) { report.fillReady(event); });
  postMain([peer, items = std::move(items)](DemandFileTransfer& self) {
    if (self.onComplete) self.onComplete(peer, items);
  });
  sendMessage(peer, PasteMessage::make(transfer, PasteMessage::Complete{}));
}

void DemandFileTransfer::reply(const Uuid& transfer, const Uuid& peer, const Uuid& entry,
                               PasteEntryDecision decision, bool conflictResolution) {
  auto completion = [weak = weak_from_this(), transfer, peer, conflictResolution](bool sent) {
    auto self = live(weak);
    if (!self) return;
    if (conflictResolution) self->recorder_.record(DiagnosticCode::fileDecisionSent, peer, 0, sent ? 1 : 0, transfer);
    if (sent) return;
    self->async([transfer, peer](DemandFileTransfer& engine) {
      const auto found = engine.receiving_.find(transfer);
      if (found != engine.receiving_.end() && found->second.peer == peer)
        engine.fail(transfer, peer, FileTransferError::unavailable);
    });
  };
  sendMessage(peer, PasteMessage::make(transfer, PasteMessage::EntryReply{entry, decision}), std::move(completion));
}

}  // namespace quandrel
