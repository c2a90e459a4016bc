// Workspace entries, departure policies and keyboard layout delivery of the
// input receiver.

#include <cmath>

#include "engine/input/native_input_receiver.h"
#include "engine/wire/records/keyboard_layout.h"
#include "engine/wire/records/native_input_codec.h"

namespace quandrel {

bool NativeInputReceiver::isCurrentWorkspaceEntry(const Uuid& peer, const WireMessage& message) {
  if (message.command() != WireCommand::controlInput || !message.entry) return false;
  if (!message.input || message.input->type != NativeInputCodec::kMouseMoved) return false;
  if (!NativeInputCodec::valid(*message.input)) return false;
  if (!workspacePeers_.contains(peer) || !epochMatches(peer, message.epoch)) return false;
  if (!message.lease || !message.sequence || !leases_.contains(peer)) return false;
  if (!accessCheck()) return false;
  if (activeController_ && !workspacePeers_.contains(*activeController_)) return false;
  return wouldAccept(peer, message);
}

void NativeInputReceiver::verifyEntry(EntryCheck check) {
  const double delay = check.attempt == 0 ? kFirstEntryCheck : kNextEntryCheck;
  after(delay, [check = std::move(check)](NativeInputReceiver& self) mutable { self.checkEntry(std::move(check)); });
}

void NativeInputReceiver::checkEntry(EntryCheck check) {
  if (pendingEntryVerification_ != check.generation) return;
  if (!epochMatches(check.peer, check.epoch) || activeController_ != check.peer) return;
  if (!leaseMatches(check.peer, check.lease) || !authorized_.contains(check.peer) || !accessCheck()) return;
  const auto position = services_.cursor.location();
  const bool landed = position && std::abs(position->x - check.event.location.x) <= kEntryTolerance &&
                      std::abs(position->y - check.event.location.y) <= kEntryTolerance;
  if (landed) {
    pendingEntryVerification_.reset();
    logger_.notice("Pointer entry verified peer={}", {pub(check.peer.toString())});
    check.accepted(check.token);
    return;
  }
  if (check.attempt < kLastEntryAttempt) {
    post(check.event);
    ++check.attempt;
    verifyEntry(std::move(check));
    return;
  }
  pendingEntryVerification_.reset();
  logger_.notice("Pointer entry not applied; awaiting bounded controller retry");
}

void NativeInputReceiver::setDeparturePolicy(DesktopDeparturePolicy policy, const Uuid& peer, const Uuid& epoch,
                                             const Uuid& lease) {
  async([=](NativeInputReceiver& self) { self.setDeparturePolicyOnQueue(policy, peer, epoch, lease); });
}

void NativeInputReceiver::setDeparturePolicyOnQueue(DesktopDeparturePolicy policy, const Uuid& peer,
                                                    const Uuid& epoch, const Uuid& lease) {
  if (!epochMatches(peer, epoch) || !leaseMatches(peer, lease)) return;
  if (!workspacePeers_.contains(peer) || !authorized_.contains(peer)) return;
  departurePolicies_[peer] = policy;
  if (callbacks_.onDeparturePolicyChanged) {
    postMain([peer, policy](NativeInputReceiver& self) { self.callbacks_.onDeparturePolicyChanged(peer, policy); });
  }
}

void NativeInputReceiver::withKeyboardLayout(const Uuid& peer, const WireMessage& message,
                                             std::function<void()> work) {
  // A peer's identifier is only ever compared and handed to the selection
  // route, which matches it against the enabled layouts.
  if (!message.keyboardLayoutID || !KeyboardLayout::validIdentifier(*message.keyboardLayoutID) ||
      !wouldAccept(peer, message) || !shouldSelectLayout(peer, message, *message.keyboardLayoutID)) {
    work();
    return;
  }
  const std::string id = *message.keyboardLayoutID;
  selectingLayout_ = true;
  auto ticket = std::make_shared<KeyboardLayoutSelectionTicket>(now() + kLayoutSelectionLifetime);
  const std::uint64_t generation = layoutOwnershipGeneration_;
  layoutSelection_ = std::make_pair(peer, ticket);
  auto stillWanted = [ticket, weak = weak_from_this()] {
    auto self = live(weak);
    return self && ticket->isStillWanted(self->scheduler().now());
  };
  auto completion = [weak = weak_from_this(), peer, message, id, generation,
                     work = std::move(work)](bool applied) mutable {
    if (auto self = live(weak)) {
      self->async([=, work = std::move(work)](NativeInputReceiver& receiver) mutable {
        receiver.finishLayoutSelection(peer, message, id, generation, applied, std::move(work));
      });
    }
  };
  if (services_.selectLayout) {
    services_.selectLayout(id, std::move(stillWanted), std::move(completion));
  } else {
    completion(false);
  }
}

bool NativeInputReceiver::shouldSelectLayout(const Uuid& peer, const WireMessage& message, const std::string& id) {
  const double time = now();
  if (!message.entry) {
    if (layoutDelivery_.selected == id) return false;
    if (layoutDelivery_.failed == id && time < layoutDelivery_.retryAfter) return false;
  }
  if (!epochMatches(peer, message.epoch) || !leaseMatches(peer, message.lease)) return false;
  if (!authorized_.contains(peer) || !accessCheck()) return false;
  if (activeController_ == peer) return true;
  const bool wouldActivate = workspacePeers_.contains(peer) && message.entry && message.input &&
                             message.input->type == NativeInputCodec::kMouseMoved &&
                             NativeInputCodec::valid(*message.input) &&
                             (!activeController_ || workspacePeers_.contains(*activeController_));
  return wouldActivate;
}

void NativeInputReceiver::finishLayoutSelection(const Uuid& peer, const WireMessage& message, const std::string& id,
                                                std::uint64_t generation, bool applied, std::function<void()> work) {
  selectingLayout_ = false;
  layoutSelection_.reset();
  const bool current = authorized_.contains(peer) && accessCheck() && epochMatches(peer, message.epoch) &&
                       leaseMatches(peer, message.lease);
  if (current && layoutOwnershipGeneration_ == generation) {
    layoutDelivery_.completed(id, applied, now());
    logger_.notice("Keyboard layout selection completed applied={}", {pub(applied ? "true" : "false")});
    if (callbacks_.onLayoutResult) callbacks_.onLayoutResult(peer, *message.lease, applied);
    work();
  } else if (current) {
    // The active input this selection was made for was given up meanwhile:
    // the message's number is used up by a deactivation instead.
    WireMessage deactivation(WireCommand::controlDeactivate, message.epoch, message.sequence, std::nullopt,
                             message.lease);
    apply({.peer = peer, .message = std::move(deactivation)});
  }
  drain();
}

}  // namespace quandrel
