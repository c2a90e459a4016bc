// The outgoing road: a local change, a request to send now, a lane that
// becomes ready or a paste request becomes a send to one peer; the capture
// off this queue with bounded retries; admission against the limits; the
// offer; and, once the peer accepts, the chunks and the commit, one message
// in flight at a time. Every check that a send is still wanted is made again
// after each hop, because settings, lanes and the pasteboard change meanwhile.

#include <algorithm>

#include "core/frame_decoder.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "engine/wire/wire_command.h"
#include "runtime/error.h"

namespace quandrel {

// A change seen by the monitor goes to every peer that takes every change.
// The coordinator's own publications are not changes: while one is written
// nothing is sent, and its change count is then taken as handled.
void ClipboardTransferCoordinator::poll(std::int64_t change) {
  if (publishing_ > 0 || change <= lastChangeCount_) return;
  lastChangeCount_ = change;
  std::vector<std::pair<Uuid, Kinds>> targets;
  for (const auto& [peer, kinds] : outgoing_) {
    if (continuous_.contains(peer) && !kinds.empty()) targets.emplace_back(peer, kinds);
  }
  for (const auto& [peer, kinds] : targets) {
    record(DiagnosticCode::clipboardObserved, peer);
    sendCurrentOnQueue(peer, kinds, 0, std::nullopt);
  }
}

void ClipboardTransferCoordinator::sendCurrentOnQueue(const Uuid& peer, const Kinds& kinds, int attempt,
                                                      std::optional<Uuid> pasteToken) {
  const auto change = services_.pasteboard.changeCount();
  const auto generation = outgoingGenerations_.find(peer);
  if (kinds.empty() || outgoingKinds(peer) != kinds || generation == outgoingGenerations_.end()) return;
  // The change still to reach a peer that takes every change; resent when
  // its lane becomes ready while the pasteboard still shows it.
  if (!pasteToken && continuous_.contains(peer)) pendingRevisions_[peer] = change;
  capture(Send{peer, kinds, generation->second, change, pasteToken, attempt});
}

void ClipboardTransferCoordinator::capture(Send send) {
  snapshotQueue_->queue().async([weak = weak_from_this(), send, &board = services_.pasteboard,
                                 codec = services_.imageCodec, origin = localID_] {
    if (!live(weak)) return;
    CaptureResult result = ClipboardTransferError::revoked;
    const bool moved = board.changeCount() != send.change;
    if (!moved) {
      try {
        result = std::make_shared<const PortableClipboardSnapshot>(
            PortableClipboardSnapshot::capture(board, codec.get(), origin, send.kinds, {send.peer}));
      } catch (const Error<ClipboardTransferError>& error) {
        result = error.code();
      }
    }
    if (auto self = live(weak)) {
      self->async([send, result = std::move(result), moved](auto& c) {
        if (moved) return c.changeMoved(send);
        c.decide(send, result);
      });
    }
  });
}

void ClipboardTransferCoordinator::decide(Send send, CaptureResult result) {
  if (services_.pasteboard.changeCount() != send.change) return changeMoved(send);
  if (!outgoingMatches(send.peer, send.kinds, send.generation)) return;
  if (const auto* error = std::get_if<ClipboardTransferError>(&result)) {
    const bool again = (*error == ClipboardTransferError::unavailable && send.attempt < kUnavailableRetries) ||
                       (*error == ClipboardTransferError::invalidManifest && !send.pasteToken &&
                        send.attempt < kEmptyRetries);
    if (!again) return sendFailed(send, *error);
    after((send.attempt + 1) * kRetryStep, [send](auto& c) { c.retry(send); });
    return;
  }
  sendSnapshot(send, std::get<Snapshot>(result));
}

void ClipboardTransferCoordinator::retry(Send send) {
  if (services_.pasteboard.changeCount() != send.change) return changeMoved(send);
  if (!outgoingMatches(send.peer, send.kinds, send.generation)) return;
  sendCurrentOnQueue(send.peer, send.kinds, send.attempt + 1, send.pasteToken);
}

// The pasteboard changed under a send. A send for a continuous peer is
// dropped: the change has a send of its own. A send for a paste request is
// made again from the new clipboard with the same token, for as long as the
// request waits (at most its 5 s): dropping it would leave the paste to fail
// by time-out, which ends the pointer route.
void ClipboardTransferCoordinator::changeMoved(const Send& send) {
  if (!send.pasteToken) return;
  const auto request = pasteRequests_.find(send.peer);
  if (request == pasteRequests_.end() || request->second.token != *send.pasteToken || request->second.transfer)
    return;
  if (!outgoingMatches(send.peer, send.kinds, send.generation)) return;
  sendCurrentOnQueue(send.peer, send.kinds, 0, send.pasteToken);
}

bool ClipboardTransferCoordinator::outgoingMatches(const Uuid& peer, const Kinds& kinds, const Uuid& generation) const {
  const auto current = outgoingGenerations_.find(peer);
  return outgoingKinds(peer) == kinds && outgoing_.contains(peer) && current != outgoingGenerations_.end() &&
         current->second == generation;
}

void ClipboardTransferCoordinator::sendFailed(const Send& send, ClipboardTransferError error) {
  if (error == ClipboardTransferError::invalidManifest) {
    // Nothing that may go to this peer: a paste may proceed at once.
    record(DiagnosticCode::clipboardUnavailable, send.peer);
    if (send.pasteToken) finishPaste(send.peer, send.pasteToken, std::nullopt, true);
    return;
  }
  record(DiagnosticCode::clipboardUnsupported, send.peer);
  logger_.notice("Clipboard snapshot rejected: size or unsupported representation");
  status(ClipboardStatus::unsupported);
  if (send.pasteToken) finishPaste(send.peer, send.pasteToken, std::nullopt, false);
}

void ClipboardTransferCoordinator::sendSnapshot(const Send& send, Snapshot snapshot) {
  const auto& manifest = snapshot->manifest();
  const auto representations = static_cast<std::int64_t>(manifest.representations().size());
  record(DiagnosticCode::clipboardSnapshot, send.peer, representations);
  const bool image = snapshot->holdsImage();
  if (image) record(DiagnosticCode::clipboardImageSnapshot, send.peer);
  logger_.notice("Clipboard snapshot representations={} image={}", {pub(representations), pub(image ? "true" : "false")});
  WireMessage offer(WireCommand::clipboardOffer);
  offer.transfer = manifest.id();
  offer.clipboardManifest = manifest;
  try {
    WireMessage framed = offer;
    framed.epoch = Uuid::random();
    FrameDecoder::encode(framed.encodeJson(), kOfferFrameLimit);
  } catch (const Error<FrameError>&) {
    return sendFailed(send, ClipboardTransferError::oversized);
  } catch (const json::EncodeError&) {
    return sendFailed(send, ClipboardTransferError::oversized);
  }
  std::vector<Uuid> replaced;
  if (!admit(send, snapshot, replaced)) return;
  for (const auto& transfer : replaced) sendCancel(send.peer, transfer);
  record(DiagnosticCode::clipboardOffered, send.peer, snapshot->totalBytes());
  sendChecked(std::move(offer), manifest.id(), send.peer, [transfer = manifest.id(), peer = send.peer](auto& c, bool sent) {
    if (!sent) c.cancel(transfer, peer);
  });
}

// Admission under the limits: the send is still current, and holding it
// keeps within 32 transfers to other peers and the retained bytes. A new
// transfer replaces the one held for the same peer. Refusal is silent.
bool ClipboardTransferCoordinator::admit(const Send& send, const Snapshot& snapshot, std::vector<Uuid>& replaced) {
  const auto generation = outgoingGenerations_.find(send.peer);
  if (generation == outgoingGenerations_.end() || generation->second != send.generation) return false;
  auto request = pasteRequests_.find(send.peer);
  if (send.pasteToken && (request == pasteRequests_.end() || request->second.token != *send.pasteToken)) return false;
  if (!isSubset(snapshot->manifest().kinds(), outgoingKinds(send.peer))) return false;
  const auto epoch = epochs_.find(send.peer);
  if (epoch == epochs_.end()) return false;
  std::size_t others = 0;
  std::int64_t otherBytes = 0;
  for (const auto& [transfer, entry] : sending_) {
    if (entry.peer == send.peer) {
      replaced.push_back(transfer);
    } else {
      ++others;
      otherBytes += entry.snapshot->totalBytes();
    }
  }
  if (others >= kMaximumTransfers || snapshot->totalBytes() > options_.retainedByteLimit - otherBytes) return false;
  for (const auto& transfer : replaced) {
    sendingRevisions_.erase(transfer);
    eraseOutgoing(sending_.find(transfer));
  }
  const Uuid id = snapshot->manifest().id();
  sending_.emplace(id, Outgoing{send.peer, epoch->second, snapshot, now()});
  // A paste waits for the newest clipboard on its way to the peer: a
  // transfer that replaces the one it waited for takes over the wait.
  if (request != pasteRequests_.end() &&
      (send.pasteToken || (request->second.transfer &&
                           std::find(replaced.begin(), replaced.end(), *request->second.transfer) != replaced.end())))
    request->second.transfer = id;
  sendingRevisions_[id] = send.change;
  updateExpiryTimer();
  return true;
}

ClipboardTransferCoordinator::Snapshot ClipboardTransferCoordinator::currentSnapshot(const Uuid& transfer,
                                                                                   const Uuid& peer) const {
  const auto entry = sending_.find(transfer);
  if (entry == sending_.end() || entry->second.peer != peer) return nullptr;
  const auto epoch = epochs_.find(peer);
  if (epoch == epochs_.end() || epoch->second != entry->second.epoch) return nullptr;
  if (!isSubset(entry->second.snapshot->manifest().kinds(), outgoingKinds(peer))) return nullptr;
  return entry->second.snapshot;
}

// Hands `message` of an outgoing transfer to the lane, which writes it only
// while the transfer is still current; `done` runs on this queue with
// whether it was written.
void ClipboardTransferCoordinator::sendChecked(WireMessage message, const Uuid& transfer, const Uuid& peer,
                                               std::function<void(ClipboardTransferCoordinator&, bool)> done) {
  const auto entry = sending_.find(transfer);
  auto current = entry != sending_.end() ? entry->second.current : std::make_shared<std::atomic<bool>>(false);
  transport_->send(
      std::move(message), peer, [current] { return current->load(); },
      [weak = weak_from_this(), done = std::move(done)](bool sent) {
        if (auto self = live(weak)) self->async([done, sent](auto& c) { done(c, sent); });
      });
}

void ClipboardTransferCoordinator::stream(const Uuid& transfer, const Uuid& peer) {
  async([transfer, peer](auto& c) { c.sendNextChunk(transfer, peer); });
}

// Representation 0 from offset 0 in steps of 32 KiB, then representation 1,
// and so on, then the commit; up to `kChunksInFlight` of them handed to the
// lane and not yet confirmed written, in order.
void ClipboardTransferCoordinator::sendNextChunk(const Uuid& transfer, const Uuid& peer) {
  const auto snapshot = currentSnapshot(transfer, peer);
  if (!snapshot) return;
  const auto& descriptors = snapshot->manifest().representations();
  Outgoing& outgoing = sending_.at(transfer);
  while (outgoing.inFlight < kChunksInFlight && !outgoing.commitHanded) {
    std::optional<WireMessage> message;
    const std::size_t representation = outgoing.nextRepresentation;
    if (representation < descriptors.size()) {
      const auto payload = snapshot->payloads().find(descriptors[representation].id);
      if (payload == snapshot->payloads().end()) return cancel(transfer, peer);
      const Bytes& bytes = payload->second;
      const std::size_t offset = outgoing.nextOffset;
      if (offset >= bytes.size()) {
        ++outgoing.nextRepresentation;
        outgoing.nextOffset = 0;
        continue;
      }
      const std::size_t end = std::min(offset + kChunkBytes, bytes.size());
      message.emplace(WireCommand::clipboardChunk);
      message->clipboardRepresentation = descriptors[representation].id;
      message->offset = offset;
      message->data = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
      outgoing.nextOffset = end;
    } else {
      message.emplace(WireCommand::clipboardCommit);
      outgoing.commitHanded = true;
    }
    message->transfer = transfer;
    if (outgoing.inFlight++ == 0) outgoing.waitingSince = now();
    sendChecked(std::move(*message), transfer, peer, [transfer, peer](auto& c, bool sent) {
      if (!sent) return c.cancel(transfer, peer);
      const auto entry = c.sending_.find(transfer);
      if (entry == c.sending_.end()) return;
      Outgoing& confirmed = entry->second;
      confirmed.activity = c.now();
      // The stall limit runs from the last confirmation while writes remain.
      if (--confirmed.inFlight > 0) {
        confirmed.waitingSince = confirmed.activity;
      } else {
        confirmed.waitingSince.reset();
      }
      c.sendNextChunk(transfer, peer);
    });
  }
}

}  // namespace quandrel
