// The input host: a viewer's focus request, its grant with an input lease,
// its end, the viewer's numbered input on its way to the receiver, and the
// pointer shape sent back.

#include "engine/remoteapps/remote_application_input_host.h"

#include <utility>

#include "engine/input/native_input_receiver.h"

namespace quandrel {

// The input path exists only with window services: without them no focus
// is ever granted.
std::shared_ptr<RemoteApplicationInputHost> RemoteApplicationInputHost::make(Services services) {
  auto host = std::shared_ptr<RemoteApplicationInputHost>(new RemoteApplicationInputHost(std::move(services)));
  const auto& windows = host->services_.host->nativeWindows();
  if (!windows) return host;
  Scheduler& clock = host->services_.scheduler;
  auto now = [&clock] { return clock.now(); };
  const std::weak_ptr<RemoteApplicationInputHost> weak = host;
  host->path_ = SharedWindowInputPath::make({
      .router = SharedWindowInputRouter::make(
          {.worker = host->services_.validationQueue, .now = now, .windows = windows}),
      .mainQueue = host->services_.mainQueue,
      .now = now,
      .diagnostics = host->services_.diagnostics,
      .onRefused =
          [weak](const Uuid& grant, SharedWindowInputPath::Refusal refusal) {
            if (auto self = weak.lock()) self->inputRefused(grant, refusal);
          },
  });
  return host;
}

RemoteApplicationInputHost::RemoteApplicationInputHost(Services services) : services_(std::move(services)) {}

RemoteApplicationInputHost::~RemoteApplicationInputHost() {
  for (const auto& [session, sample] : pendingCursorSamples_) sample->cancel();
  if (path_) path_->close();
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
  if (path_) path_->close();
  if (cancelIntent) focusIntent_.reset();
  if (focused_ && receiver_) {
    if (const auto epoch = services_.host->epoch(focused_->first))
      receiver_->end(focused_->first, *epoch, focused_->second);
  }
  setFocused(std::nullopt);
}

void RemoteApplicationInputHost::yieldIncomingInput(std::function<void()> completion) {
  if (path_) path_->close();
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

// The input path follows too: input goes to the newly focused session
// only.
void RemoteApplicationInputHost::setFocused(std::optional<std::pair<Uuid, Uuid>> focused) {
  focused_ = std::move(focused);
  focusGrant_ = Uuid::random();
  const auto stream = focused_ ? services_.host->stream(focused_->second) : nullptr;
  const auto epoch = focused_ ? services_.host->epoch(focused_->first) : std::nullopt;
  if (path_ && stream && epoch) {
    path_->open({.peer = focused_->first,
                 .epoch = *epoch,
                 .session = focused_->second,
                 .grant = focusGrant_,
                 .window = stream->window,
                 .receiver = receiver_});
  } else if (path_) {
    path_->close();
  }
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

void RemoteApplicationInputHost::inputRefused(const Uuid& grant, SharedWindowInputPath::Refusal refusal) {
  if (!focused_ || focusGrant_ != grant) return;
  switch (refusal) {
    case SharedWindowInputPath::Refusal::routerFull:
      logger_.notice("Shared input yielded: validation queue full", {});
      break;
    case SharedWindowInputPath::Refusal::checkFailed:
      logger_.notice("Shared input yielded: window target or validation deadline failed", {});
      break;
  }
  yieldIncomingInput(nullptr);
}

void RemoteApplicationInputHost::streamWindowChanged(const Uuid& session, const RemoteApplicationWindow& window) {
  if (path_) path_->retarget(session, window);
}

void RemoteApplicationInputHost::leaseEnded(const Uuid& peer, const Uuid& lease) {
  if (focused_ != std::pair(peer, lease)) return;
  if (path_) path_->close();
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
