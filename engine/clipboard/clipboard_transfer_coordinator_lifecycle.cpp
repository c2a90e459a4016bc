// How transfers end other than by a ready: cancellation of one transfer,
// expiry of idle ones, loss of a peer's lane; and the paste requests that
// wait for a transfer to arrive before a paste goes on.

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/clipboard/clipboard_transfer_coordinator.h"

namespace quandrel {

// Drops `transfer` where it belongs to `peer`, in either direction, and
// fails the peer's paste request bound to it. Sends nothing: callers that
// must tell the peer do so themselves.
void ClipboardTransferCoordinator::cancel(const Uuid& transfer, const Uuid& peer) {
  if (auto entry = sending_.find(transfer); entry != sending_.end() && entry->second.peer == peer) {
    sendingRevisions_.erase(transfer);
    eraseOutgoing(entry);
  }
  if (auto entry = receiving_.find(transfer); entry != receiving_.end() && entry->second.peer == peer)
    receiving_.erase(entry);
  updateExpiryTimer();
  // The transfer is gone already, so the failed request sends no cancel.
  finishPaste(peer, std::nullopt, transfer, false);
}

// Outgoing transfers expire after 8 s with a write handed to the lane and
// not confirmed, else after the time-out without progress; incoming ones
// after the time-out without an accepted chunk. The peer hears
// "clipboardCancel" for each, outgoing ones first.
void ClipboardTransferCoordinator::expireTransfers(double now) {
  std::vector<std::pair<Uuid, Uuid>> expired;  // transfer, peer
  for (auto entry = sending_.begin(); entry != sending_.end();) {
    const auto& outgoing = entry->second;
    const bool idle = outgoing.waitingSince ? now - *outgoing.waitingSince >= kWriteStallLimit
                                            : now - outgoing.activity >= options_.transferTimeout;
    if (!idle) {
      ++entry;
      continue;
    }
    expired.emplace_back(entry->first, outgoing.peer);
    sendingRevisions_.erase(entry->first);
    eraseOutgoing(entry++);
  }
  for (auto entry = receiving_.begin(); entry != receiving_.end();) {
    if (now - entry->second.activity < options_.transferTimeout) {
      ++entry;
      continue;
    }
    expired.emplace_back(entry->first, entry->second.peer);
    entry = receiving_.erase(entry);
  }
  updateExpiryTimer();
  for (const auto& [transfer, peer] : expired) {
    record(DiagnosticCode::clipboardExpired, peer);
    sendCancel(peer, transfer);
  }
}

// The lane to `peer` closed: its epoch and every transfer with it are
// forgotten (nothing can be sent any more), its paste request fails. Its
// settings and its pending change stay, so that change is sent when the
// lane is ready again.
void ClipboardTransferCoordinator::closed(const Uuid& peer) {
  finishPaste(peer, std::nullopt, std::nullopt, false);
  epochs_.erase(peer);
  for (auto entry = sending_.begin(); entry != sending_.end();) {
    if (entry->second.peer == peer) {
      eraseOutgoing(entry++);
    } else {
      ++entry;
    }
  }
  std::erase_if(sendingRevisions_, [&](const auto& entry) { return !sending_.contains(entry.first); });
  std::erase_if(receiving_, [&](const auto& entry) { return entry.second.peer == peer; });
  updateExpiryTimer();
  postMain([peer](auto& c) {
    if (c.onDisconnected) c.onDisconnected(peer);
  });
}

void ClipboardTransferCoordinator::preparePasteOnQueue(const Uuid& peer, PasteCompletion completion) {
  finishPaste(peer, std::nullopt, std::nullopt, false);
  const Uuid token = Uuid::random();
  const auto kinds = outgoingKinds(peer);
  if (kinds.empty() || !epochs_.contains(peer)) return completePaste(std::move(completion), false);
  pasteRequests_[peer] = PasteRequest{token, std::nullopt, std::move(completion)};
  sendCurrentOnQueue(peer, kinds, 0, token);
  after(kPasteTimeout, [peer, token](auto& c) { c.finishPaste(peer, token, std::nullopt, false); });
}

// Ends the peer's paste request when it is the one meant: any request
// without `token` and `transfer`, else only the one with that token, or the
// one bound to that transfer.
void ClipboardTransferCoordinator::finishPaste(const Uuid& peer, std::optional<Uuid> token,
                                               std::optional<Uuid> transfer, bool success) {
  const auto found = pasteRequests_.find(peer);
  if (found == pasteRequests_.end()) return;
  if (token && found->second.token != *token) return;
  if (transfer && found->second.transfer != transfer) return;
  auto request = std::move(found->second);
  pasteRequests_.erase(found);
  // A failed request's transfer still held is dropped and cancelled at the
  // peer (once: a transfer already dropped was cancelled by whoever dropped it).
  if (!success && request.transfer) {
    sendingRevisions_.erase(*request.transfer);
    if (auto entry = sending_.find(*request.transfer); entry != sending_.end() && entry->second.peer == peer) {
      eraseOutgoing(entry);
      updateExpiryTimer();
      sendCancel(peer, *request.transfer);
    }
  }
  completePaste(std::move(request.completion), success);
}

// Paste completions run on the main queue, exactly once: also when the
// coordinator is released before they run.
void ClipboardTransferCoordinator::completePaste(PasteCompletion completion, bool success) {
  if (!completion) return;
  mainQueue().async([completion = std::move(completion), success] { completion(success); });
}

}  // namespace quandrel
