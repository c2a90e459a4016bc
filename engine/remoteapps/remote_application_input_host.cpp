// The input host: a viewer's focus request, its grant with an input lease,
// its end, the viewer's numbered input on its way to the receiver, and the
// pointer shape sent back.

#include "engine/remoteapps/remote_application_input_host.h"

#include <utility>

#include "engine/input/native_input_receiver.h"

namespace quandrel {

std::shared_ptr<RemoteApplicationInputHost> RemoteApplicationInputHost::make(Services services) {
  return std::shared_ptr<RemoteApplicationInputHost>(new RemoteApplicationInputHost(std::move(services)));
}

RemoteApplicationInputHost::RemoteApplicationInputHost(Services services) : services_(std::move(services)) {
  if (const auto& windows = services_.host->nativeWindows()) {
    Scheduler& clock = services_.scheduler;
    inputRouter_ = SharedWindowInputRouter::make({
        .worker = services_.validationQueue,
        .mainQueue = services_.mainQueue,
        .now = [&clock] { return clock.now(); },
        .windows = windows,
    });
  }
}

RemoteApplicationInputHost::~RemoteApplicationInputHost() {
  for (const auto& [session, sample] : pendingCursorSamples_) sample->cancel();
}

// --- peers and rights ---

void RemoteApplicationInputHost::authorize(const std::set<Uuid>& input) {
  if (focused_ && !input.contains(focused_->first)) blurIncoming(true);
  if (receiver_) receiver_->setAuthorization(input);
}

void RemoteApplicationInputHost::connected(const Uuid& peer, const Uuid& epoch) {
  if (receiver_) receiver_->connected(peer, epoch);
}

void RemoteApplicationInputHost::disconnected(const Uuid& peer) {
  if (receiver_) receiver_->disconnected(peer);
}

void RemoteApplicationInputHost::close(const Uuid& peer) {
  if (focused_ && focused_->first == peer) blurIncoming(true);
}

void RemoteApplicationInputHost::stop() {
  blurIncoming(true);
  if (receiver_) receiver_->stop(false);
}

RemoteApplicationInputHost::Inspection RemoteApplicationInputHost::inspect() const {
  return Inspection{.focused = focused_, .receiving = receiver_ != nullptr};
}

// --- the focus ---

void RemoteApplicationInputHost::receiveFocusRequest(const Uuid& peer, const WireMessage& message) {
  RemoteApplicationHost& host = *services_.host;
  const auto stream = message.lease ? host.stream(*message.lease) : nullptr;
  const auto& windows = host.nativeWindows();
  if (!stream || stream->peer != peer || !host.mayOperate(peer) || !windows) return host.deny(peer, message.lease);
  const Uuid session = *message.lease;
  if (focused_ && focused_->first != peer) {
    return send(RemoteAppMessenger::reply(WireCommand::appFocusUnavailable, session), peer);
  }
  const auto current = windows->current(stream->window, false, std::nullopt);
  if (!current) return host.stopStream(session);
  logger_.notice("Shared document focus requested bundle={} window={}",
                 {pub(current->bundleID), pub(static_cast<std::int64_t>(current->id))});
  const Uuid ticket = Uuid::random();
  focusIntent_ = std::pair(session, ticket);
  if (focused_ == std::pair(peer, session) && windows->isFocused(*current, std::nullopt)) {
    return send(RemoteAppMessenger::reply(WireCommand::appFocused, session), peer);
  }
  const std::weak_ptr<RemoteApplicationInputHost> weak = weak_from_this();
  const std::weak_ptr<const Stream> streamed = stream;
  windows->raise(
      *current,
      [weak, session, ticket] {
        auto self = weak.lock();
        return self && self->focusIntentIs(session, ticket);
      },
      [weak, peer, session, ticket, streamed](bool raised) {
        if (auto self = weak.lock()) self->focusRaised(peer, session, ticket, streamed, raised);
      });
}

bool RemoteApplicationInputHost::focusIntentIs(const Uuid& session, const Uuid& ticket) const {
  return focusIntent_ == std::pair(session, ticket);
}

bool RemoteApplicationInputHost::isStream(const Uuid& session, const std::weak_ptr<const Stream>& stream) const {
  const auto current = services_.host->stream(session);
  return current && current == stream.lock();
}

// The owner may first take this machine's own controllers' input back
// (onIncomingFocus); the lease is asked for only then.
void RemoteApplicationInputHost::focusRaised(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                                             const std::weak_ptr<const Stream>& stream, bool raised) {
  if (!isStream(session, stream) || !focusIntentIs(session, ticket)) return;
  const auto epoch = services_.host->epoch(peer);
  if (!raised || !services_.host->mayOperate(peer) || !epoch) {
    return send(RemoteAppMessenger::reply(WireCommand::appFocusUnavailable, session), peer);
  }
  blurIncoming(false);
  const std::weak_ptr<RemoteApplicationInputHost> weak = weak_from_this();
  MainQueue& main = services_.mainQueue;
  auto proceed = [weak, &main, peer, session, ticket, stream, epoch = *epoch] {
    main.async([weak, peer, session, ticket, stream, epoch] {
      if (auto self = weak.lock()) self->requestLease(peer, session, ticket, stream, epoch);
    });
  };
  if (onIncomingFocus) return onIncomingFocus(std::move(proceed));
  proceed();
}

void RemoteApplicationInputHost::requestLease(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                                              const std::weak_ptr<const Stream>& stream, const Uuid& epoch) {
  if (!isStream(session, stream) || !focusIntentIs(session, ticket)) return;
  if (services_.host->epoch(peer) != epoch || !services_.host->mayOperate(peer)) return;
  const auto receiver = inputReceiver();
  if (!receiver) return send(RemoteAppMessenger::reply(WireCommand::appFocusUnavailable, session), peer);
  const std::weak_ptr<RemoteApplicationInputHost> weak = weak_from_this();
  receiver->begin(peer, epoch, session, false, DesktopDeparturePolicy{.hideCursor = false, .clearFocus = false},
                  [weak, peer, session, ticket, stream](bool granted) {
                    if (auto self = weak.lock()) self->leaseAnswered(peer, session, ticket, stream, granted);
                  });
}

void RemoteApplicationInputHost::leaseAnswered(const Uuid& peer, const Uuid& session, const Uuid& ticket,
                                               const std::weak_ptr<const Stream>& stream, bool granted) {
  if (!isStream(session, stream) || !focusIntentIs(session, ticket)) return;
  if (!granted) return send(RemoteAppMessenger::reply(WireCommand::appFocusUnavailable, session), peer);
  setFocused(std::pair(peer, session));
  send(RemoteAppMessenger::reply(WireCommand::appFocused, session), peer);
}

void RemoteApplicationInputHost::receiveBlurRequest(const Uuid& peer, const WireMessage& message) {
  if (!message.lease) return;
  const auto stream = services_.host->stream(*message.lease);
  if (stream && stream->peer == peer && focusIntent_ && focusIntent_->first == *message.lease) focusIntent_.reset();
  if (focused_ == std::pair(peer, *message.lease)) blurIncoming(false);
}

// The receiver ends the lease on its queue, lifting every key and button
// the viewer still holds.
void RemoteApplicationInputHost::blurIncoming(bool cancelIntent) {
  if (inputRouter_) inputRouter_->cancelPending();
  if (cancelIntent) focusIntent_.reset();
  if (focused_ && receiver_) {
    if (const auto epoch = services_.host->epoch(focused_->first))
      receiver_->end(focused_->first, *epoch, focused_->second);
  }
  setFocused(std::nullopt);
}

void RemoteApplicationInputHost::yieldIncomingInput(std::function<void()> completion) {
  if (inputRouter_) inputRouter_->cancelPending();
  focusIntent_.reset();
  const auto epoch = focused_ ? services_.host->epoch(focused_->first) : std::nullopt;
  if (!epoch) {
    if (completion) completion();
    return;
  }
  const auto [peer, session] = *focused_;
  setFocused(std::nullopt);
  send(RemoteAppMessenger::reply(WireCommand::appBlurred, session), peer);
  if (receiver_) return receiver_->end(peer, *epoch, session, std::move(completion));
  if (completion) completion();
}

void RemoteApplicationInputHost::setFocused(std::optional<std::pair<Uuid, Uuid>> focused) {
  focused_ = std::move(focused);
  if (!focused_ && !cursorOwnership_) return;
  if (auto* ownership = cursorOwnership()) ownership->focus(focused_ ? std::optional(focused_->second) : std::nullopt);
}

// Made at the first focus; the person here using their own pointer or
// keyboard takes the input back from the viewer.
SharedAppCursorOwnership* RemoteApplicationInputHost::cursorOwnership() {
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

void RemoteApplicationInputHost::activationChanged() {
  const auto& windows = services_.host->nativeWindows();
  if (!focused_ || !windows) return;
  const auto stream = services_.host->stream(focused_->second);
  if (!stream || !windows->anotherApplicationActive(stream->window)) return;
  logger_.notice("Shared input yielded: another application became active", {});
  yieldIncomingInput(nullptr);
}

// Made at the first lease and kept in step with the rights and connections
// from then on.
std::shared_ptr<NativeInputReceiver> RemoteApplicationInputHost::inputReceiver() {
  if (receiver_ || !services_.makeInputReceiver) return receiver_;
  receiver_ = services_.makeInputReceiver();
  if (!receiver_) return nullptr;
  const std::weak_ptr<RemoteApplicationInputHost> weak = weak_from_this();
  NativeInputReceiver::Callbacks callbacks;
  callbacks.onLeaseEnded = [weak](const Uuid& peer, const Uuid& lease) {
    if (auto self = weak.lock()) self->leaseEnded(peer, lease);
  };
  callbacks.onPointerApplied = [weak](const Uuid& peer, const Uuid& lease) {
    if (auto self = weak.lock()) self->pointerApplied(peer, lease);
  };
  receiver_->setCallbacks(std::move(callbacks));
  receiver_->setAuthorization(services_.host->inputAllowed());
  for (const auto& [peer, epoch] : services_.host->epochs()) receiver_->connected(peer, epoch);
  return receiver_;
}

// --- the viewer's input ---

// Only the focused viewer's input on its current connection counts; the
// rest is dropped without a word.
void RemoteApplicationInputHost::receiveInput(const Uuid& peer, const WireMessage& message) {
  if (!focused_ || focused_->first != peer || message.lease != focused_->second || !inputRouter_) return;
  const auto epoch = services_.host->epoch(peer);
  if (!epoch || message.epoch != *epoch || !services_.host->mayOperate(peer)) return;
  const Uuid session = focused_->second;
  const auto stream = services_.host->stream(session);
  if (!stream) return;
  const std::weak_ptr<RemoteApplicationInputHost> weak = weak_from_this();
  const std::weak_ptr<const Stream> streamed = stream;
  auto isCurrent = [weak, streamed, peer, session, epoch = *epoch] {
    auto self = weak.lock();
    if (!self || !self->isStream(session, streamed) || self->focused_ != std::pair(peer, session)) return false;
    return self->services_.host->epoch(peer) == epoch && self->services_.host->mayOperate(peer);
  };
  const auto diagnosed = services_.diagnostics ? services_.diagnostics->liveGeneration(peer, services_.scheduler.now())
                                               : std::nullopt;
  const bool accepted = inputRouter_->submit(message, stream->window,
                                             diagnosed ? inputTiming(peer, *diagnosed) : nullptr, std::move(isCurrent),
                                             [weak, peer, diagnosed](std::optional<WireMessage> validated) {
                                               if (auto self = weak.lock())
                                                 self->deliverInput(peer, std::move(validated), diagnosed);
                                             });
  if (accepted) return;
  logger_.notice("Shared input yielded: validation queue full", {});
  yieldIncomingInput(nullptr);
}

SharedWindowInputRouter::Timing RemoteApplicationInputHost::inputTiming(const Uuid& peer,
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
void RemoteApplicationInputHost::deliverInput(const Uuid& peer, std::optional<WireMessage> message,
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

void RemoteApplicationInputHost::leaseEnded(const Uuid& peer, const Uuid& lease) {
  if (focused_ != std::pair(peer, lease)) return;
  if (inputRouter_) inputRouter_->cancelPending();
  setFocused(std::nullopt);
  send(RemoteAppMessenger::reply(WireCommand::appBlurred, lease), peer);
}

// Samples coalesce: one read per session 12 ms after the first pointer
// event, and only a changed shape is sent.
void RemoteApplicationInputHost::pointerApplied(const Uuid& peer, const Uuid& lease) {
  if (pendingCursorSamples_.contains(lease) || !services_.sampleCursor) return;
  const std::weak_ptr<RemoteApplicationInputHost> weak = weak_from_this();
  pendingCursorSamples_[lease] = services_.scheduler.after(kCursorSampleDelay, [weak, peer, lease] {
    if (auto self = weak.lock()) self->sampleCursor(peer, lease);
  });
}

void RemoteApplicationInputHost::sampleCursor(const Uuid& peer, const Uuid& lease) {
  pendingCursorSamples_.erase(lease);
  if (focused_ != std::pair(peer, lease)) return;
  const auto last = lastSentCursors_.find(lease);
  const std::optional<RemoteCursorAppearance> previous = last == lastSentCursors_.end() ? std::nullopt
                                                                                        : std::optional(last->second);
  const auto sample = services_.sampleCursor(previous);
  if (!sample || sample == previous) return;
  lastSentCursors_[lease] = *sample;
  WireMessage message = RemoteAppMessenger::reply(WireCommand::appCursor, lease);
  message.cursorAppearance = *sample;
  send(std::move(message), peer);
}

void RemoteApplicationInputHost::forgetStreamInput(const Uuid& session) {
  lastSentCursors_.erase(session);
  if (const auto sample = pendingCursorSamples_.find(session); sample != pendingCursorSamples_.end()) {
    sample->second->cancel();
    pendingCursorSamples_.erase(sample);
  }
  if (focused_ && focused_->second == session) blurIncoming(true);
}

}  // namespace quandrel
