// The sharing machine's side of a viewer's keyboard and pointer: the focus
// a viewer asks for ("appFocus", granted with an input lease of the
// window-scoped input receiver), its end ("appBlur", the lease's end, this
// machine taking its input back), and the viewer's numbered input, checked
// by the input router and posted by the receiver. At most one viewer holds
// the focus at a time.

#include <utility>

#include "engine/input/native_input_receiver.h"
#include "engine/remoteapps/remote_application_coordinator.h"

namespace quandrel {

// --- the focus ---

void RemoteApplicationCoordinator::receiveFocusRequest(const Uuid& peer, const WireMessage& message) {
  const auto stream = message.lease ? streams_.find(*message.lease) : streams_.end();
  if (stream == streams_.end() || stream->second->peer != peer || !inputAllowed_.contains(peer) || !nativeWindows_) {
    return deny(peer, message.lease);
  }
  const Uuid session = *message.lease;
  if (focused_ && focused_->first != peer) return send(reply(WireCommand::appFocusUnavailable, session), peer);
  const auto current = nativeWindows_->current(stream->second->window, false, std::nullopt);
  if (!current) return stopStream(session);
  logger_.notice("Shared document focus requested bundle={} window={}",
                 {pub(current->bundleID), pub(static_cast<std::int64_t>(current->id))});
  const Uuid ticket = Uuid::random();
  focusIntent_ = std::pair(session, ticket);
  if (focused_ == std::pair(peer, session) && nativeWindows_->isFocused(*current, std::nullopt)) {
    return send(reply(WireCommand::appFocused, session), peer);
  }
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  const std::weak_ptr<Stream> streamed = stream->second;
  nativeWindows_->raise(
      *current,
      [weak, session, ticket] {
        auto self = weak.lock();
        return self && self->focusIntentIs(session, ticket);
      },
      [weak, peer, session, ticket, streamed](bool raised) {
        if (auto self = weak.lock()) self->focusRaised(peer, session, ticket, streamed, raised);
      });
}

bool RemoteApplicationCoordinator::focusIntentIs(const Uuid& session, const Uuid& ticket) const {
  return focusIntent_ == std::pair(session, ticket);
}

bool RemoteApplicationCoordinator::isStream(const Uuid& session, const std::weak_ptr<Stream>& stream) const {
  const auto found = streams_.find(session);
  return found != streams_.end() && found->second == stream.lock();
}

// The owner may first take this machine's own controllers' input back
// (onIncomingFocus); the lease is asked for only then.
void RemoteApplicationCoordinator::focusRaised(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                                               const std::weak_ptr<Stream>& stream, bool raised) {
  if (!isStream(session, stream) || !focusIntentIs(session, ticket)) return;
  const auto epoch = epochs_.find(peer);
  if (!raised || !inputAllowed_.contains(peer) || epoch == epochs_.end()) {
    return send(reply(WireCommand::appFocusUnavailable, session), peer);
  }
  blurIncoming(false);
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  MainQueue& main = services_.mainQueue;
  auto proceed = [weak, &main, peer, session, ticket, stream, epoch = epoch->second] {
    main.async([weak, peer, session, ticket, stream, epoch] {
      if (auto self = weak.lock()) self->requestLease(peer, session, ticket, stream, epoch);
    });
  };
  if (onIncomingFocus) return onIncomingFocus(std::move(proceed));
  proceed();
}

void RemoteApplicationCoordinator::requestLease(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                                                const std::weak_ptr<Stream>& stream, const Uuid& epoch) {
  if (!isStream(session, stream) || !focusIntentIs(session, ticket)) return;
  const auto recorded = epochs_.find(peer);
  if (recorded == epochs_.end() || recorded->second != epoch || !inputAllowed_.contains(peer)) return;
  const auto receiver = inputReceiver();
  if (!receiver) return send(reply(WireCommand::appFocusUnavailable, session), peer);
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  receiver->begin(peer, epoch, session, false, DesktopDeparturePolicy{.hideCursor = false, .clearFocus = false},
                  [weak, peer, session, ticket, stream](bool granted) {
                    if (auto self = weak.lock()) self->leaseAnswered(peer, session, ticket, stream, granted);
                  });
}

void RemoteApplicationCoordinator::leaseAnswered(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                                                 const std::weak_ptr<Stream>& stream, bool granted) {
  if (!isStream(session, stream) || !focusIntentIs(session, ticket)) return;
  if (!granted) return send(reply(WireCommand::appFocusUnavailable, session), peer);
  setFocused(std::pair(peer, session));
  send(reply(WireCommand::appFocused, session), peer);
}

void RemoteApplicationCoordinator::receiveBlurRequest(const Uuid& peer, const WireMessage& message) {
  if (!message.lease) return;
  const auto stream = streams_.find(*message.lease);
  if (stream != streams_.end() && stream->second->peer == peer && focusIntent_ &&
      focusIntent_->first == *message.lease) {
    focusIntent_.reset();
  }
  if (focused_ == std::pair(peer, *message.lease)) blurIncoming(false);
}

// The receiver ends the lease on its queue, lifting every key and button
// the viewer still holds.
void RemoteApplicationCoordinator::blurIncoming(bool cancelIntent) {
  if (inputRouter_) inputRouter_->cancelPending();
  if (cancelIntent) focusIntent_.reset();
  if (focused_ && receiver_) {
    if (const auto epoch = epochs_.find(focused_->first); epoch != epochs_.end()) {
      receiver_->end(focused_->first, epoch->second, focused_->second);
    }
  }
  setFocused(std::nullopt);
}

void RemoteApplicationCoordinator::yieldIncomingInput(std::function<void()> completion) {
  if (inputRouter_) inputRouter_->cancelPending();
  focusIntent_.reset();
  const auto epoch = focused_ ? epochs_.find(focused_->first) : epochs_.end();
  if (epoch == epochs_.end()) {
    if (completion) completion();
    return;
  }
  const auto [peer, session] = *focused_;
  setFocused(std::nullopt);
  send(reply(WireCommand::appBlurred, session), peer);
  if (receiver_) return receiver_->end(peer, epoch->second, session, std::move(completion));
  if (completion) completion();
}

void RemoteApplicationCoordinator::setFocused(std::optional<std::pair<Uuid, Uuid>> focused) {
  focused_ = std::move(focused);
  if (!focused_ && !cursorOwnership_) return;
  if (auto* ownership = cursorOwnership()) ownership->focus(focused_ ? std::optional(focused_->second) : std::nullopt);
}

// Made at the first focus; the person here using their own pointer or
// keyboard takes the input back from the viewer.
SharedAppCursorOwnership* RemoteApplicationCoordinator::cursorOwnership() {
  if (cursorOwnership_ || !services_.makeCursorPresentation) return cursorOwnership_.get();
  auto presentation = services_.makeCursorPresentation();
  if (!presentation) return nullptr;
  cursorOwnership_ = SharedAppCursorOwnership::make(std::move(presentation));
  cursorOwnership_->onLocalActivity = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->logger_.notice("Shared input yielded: local activity", {});
    self->yieldIncomingInput(nullptr);
  };
  return cursorOwnership_.get();
}

void RemoteApplicationCoordinator::activationChanged() {
  if (!focused_ || !nativeWindows_) return;
  const auto stream = streams_.find(focused_->second);
  if (stream == streams_.end() || !nativeWindows_->anotherApplicationActive(stream->second->window)) return;
  logger_.notice("Shared input yielded: another application became active", {});
  yieldIncomingInput(nullptr);
}

// Made at the first lease and kept in step with the rights and connections
// from then on.
std::shared_ptr<NativeInputReceiver> RemoteApplicationCoordinator::inputReceiver() {
  if (receiver_ || !services_.makeInputReceiver) return receiver_;
  receiver_ = services_.makeInputReceiver();
  if (!receiver_) return nullptr;
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  NativeInputReceiver::Callbacks callbacks;
  callbacks.onLeaseEnded = [weak](const Uuid& peer, const Uuid& lease) {
    if (auto self = weak.lock()) self->leaseEnded(peer, lease);
  };
  callbacks.onPointerApplied = [weak](const Uuid& peer, const Uuid& lease) {
    if (auto self = weak.lock()) self->pointerApplied(peer, lease);
  };
  receiver_->setCallbacks(std::move(callbacks));
  receiver_->setAuthorization(inputAllowed_);
  for (const auto& [peer, epoch] : epochs_) receiver_->connected(peer, epoch);
  return receiver_;
}

// --- the viewer's input ---

// Only the focused viewer's input on its current connection counts; the
// rest is dropped without a word.
void RemoteApplicationCoordinator::receiveInput(const Uuid& peer, const WireMessage& message) {
  if (!focused_ || focused_->first != peer || message.lease != focused_->second || !inputRouter_) return;
  const auto epoch = epochs_.find(peer);
  if (epoch == epochs_.end() || message.epoch != epoch->second || !inputAllowed_.contains(peer)) return;
  const Uuid session = focused_->second;
  const auto stream = streams_.find(session);
  if (stream == streams_.end()) return;
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  const std::weak_ptr<Stream> streamed = stream->second;
  auto isCurrent = [weak, streamed, peer, session, epoch = epoch->second] {
    auto self = weak.lock();
    if (!self || !self->isStream(session, streamed) || self->focused_ != std::pair(peer, session)) return false;
    const auto now = self->epochs_.find(peer);
    return now != self->epochs_.end() && now->second == epoch && self->inputAllowed_.contains(peer);
  };
  const auto diagnosed = services_.diagnostics ? services_.diagnostics->liveGeneration(peer, services_.scheduler.now())
                                               : std::nullopt;
  const bool accepted = inputRouter_->submit(message, stream->second->window,
                                             diagnosed ? inputTiming(peer, *diagnosed) : nullptr, std::move(isCurrent),
                                             [weak, peer, diagnosed](std::optional<WireMessage> validated) {
                                               if (auto self = weak.lock())
                                                 self->deliverInput(peer, std::move(validated), diagnosed);
                                             });
  if (accepted) return;
  logger_.notice("Shared input yielded: validation queue full", {});
  yieldIncomingInput(nullptr);
}

SharedWindowInputRouter::Timing RemoteApplicationCoordinator::inputTiming(const Uuid& peer,
                                                                          const Uuid& generation) const {
  SharedWindowDiagnostics* diagnostics = services_.diagnostics;
  Scheduler& clock = services_.scheduler;
  return [diagnostics, &clock, peer, generation](double waitMS, double checkMS, double deliveryMS) {
    const double now = clock.now();
    diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::validationQueue, waitMS, now);
    diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::targetCheck, checkMS, now);
    diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::deliveryQueue, deliveryMS, now);
  };
}

// Of a peer under diagnostics, one message every 0.1 s at most has its
// posting timed too.
void RemoteApplicationCoordinator::deliverInput(const Uuid& peer, std::optional<WireMessage> message,
                                                std::optional<Uuid> diagnosed) {
  if (!message) {
    logger_.notice("Shared input yielded: window target or validation deadline failed", {});
    return yieldIncomingInput(nullptr);
  }
  if (!receiver_) return;
  const double now = services_.scheduler.now();
  const auto last = lastDiagnosticInputAt_.find(peer);
  const bool timed = diagnosed &&
                     now - (last == lastDiagnosticInputAt_.end() ? -1.0 : last->second) >= kNativeTimingInterval;
  message->inputTiming = timed;
  if (!timed) return receiver_->receive(peer, std::move(*message));
  lastDiagnosticInputAt_[peer] = now;
  SharedWindowDiagnostics* diagnostics = services_.diagnostics;
  Scheduler& clock = services_.scheduler;
  receiver_->receive(
      peer, std::move(*message), nullptr, nullptr,
      [diagnostics, &clock, peer, generation = *diagnosed](double queueMS, double applyMS) {
        const double at = clock.now();
        diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::nativeQueue, queueMS, at);
        diagnostics->recordInputTiming(peer, generation, SharedInputTimingStage::nativeApply, applyMS, at);
      });
}

void RemoteApplicationCoordinator::leaseEnded(const Uuid& peer, const Uuid& lease) {
  if (focused_ != std::pair(peer, lease)) return;
  if (inputRouter_) inputRouter_->cancelPending();
  setFocused(std::nullopt);
  send(reply(WireCommand::appBlurred, lease), peer);
}

// Samples coalesce: one read per session 12 ms after the first pointer
// event, and only a changed shape is sent.
void RemoteApplicationCoordinator::pointerApplied(const Uuid& peer, const Uuid& lease) {
  if (pendingCursorSamples_.contains(lease) || !services_.sampleCursor) return;
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  pendingCursorSamples_[lease] = services_.scheduler.after(kCursorSampleDelay, [weak, peer, lease] {
    if (auto self = weak.lock()) self->sampleCursor(peer, lease);
  });
}

void RemoteApplicationCoordinator::sampleCursor(const Uuid& peer, const Uuid& lease) {
  pendingCursorSamples_.erase(lease);
  if (focused_ != std::pair(peer, lease)) return;
  const auto last = lastSentCursors_.find(lease);
  const std::optional<RemoteCursorAppearance> previous = last == lastSentCursors_.end() ? std::nullopt
                                                                                        : std::optional(last->second);
  const auto sample = services_.sampleCursor(previous);
  if (!sample || sample == previous) return;
  lastSentCursors_[lease] = *sample;
  WireMessage message = reply(WireCommand::appCursor, lease);
  message.cursorAppearance = *sample;
  send(std::move(message), peer);
}

void RemoteApplicationCoordinator::forgetStreamInput(const Uuid& session) {
  lastSentCursors_.erase(session);
  if (const auto sample = pendingCursorSamples_.find(session); sample != pendingCursorSamples_.end()) {
    sample->second->cancel();
    pendingCursorSamples_.erase(sample);
  }
  if (focused_ && focused_->second == session) blurIncoming(true);
}

}  // namespace quandrel
