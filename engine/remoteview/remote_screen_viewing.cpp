#include "engine/remoteview/remote_screen_viewing.h"

#include <utility>

namespace quandrel {

std::shared_ptr<RemoteScreenViewing> RemoteScreenViewing::make(std::shared_ptr<RemoteViewCoordinator> coordinator,
                                                               Services services) {
  std::shared_ptr<RemoteScreenViewing> viewing(new RemoteScreenViewing(std::move(coordinator), services));
  viewing->wireCoordinator();
  return viewing;
}

RemoteScreenViewing::RemoteScreenViewing(std::shared_ptr<RemoteViewCoordinator> coordinator, Services services)
    : coordinator_(std::move(coordinator)),
      mainQueue_(services.mainQueue),
      clock_(services.clock),
      telemetry_(services.telemetry) {}

void RemoteScreenViewing::onMain(std::function<void(RemoteScreenViewing&)> step) {
  mainQueue_.async([weak = weak_from_this(), step = std::move(step)] {
    if (auto self = weak.lock()) step(*self);
  });
}

void RemoteScreenViewing::wireCoordinator() {
  auto weak = weak_from_this();
  // The arrival time is read before the hop: the measurement is the frame's
  // wait for the main queue.
  coordinator_->onFrame = [weak](const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data) {
    auto self = weak.lock();
    if (!self || self->showDirectly(peer, frame, data)) return;
    const double arrival = self->clock_.now();
    self->onMain(
        [peer, frame, data, arrival](RemoteScreenViewing& viewing) { viewing.frame(peer, frame, data, arrival); });
  };
  coordinator_->onStatistics = [weak](const Uuid& peer, const RemoteViewStatistics& statistics) {
    if (auto self = weak.lock()) {
      self->onMain([peer, statistics](RemoteScreenViewing& viewing) { viewing.statistics(peer, statistics); });
    }
  };
  coordinator_->onCursorMode = [weak](const Uuid& peer, const Uuid& session, bool clientCursor) {
    if (auto self = weak.lock()) self->cursorMode(peer, session, clientCursor);
  };
  coordinator_->onCursor = [weak](const Uuid& peer, const Uuid& session, const RemoteCursorAppearance& appearance) {
    if (auto self = weak.lock()) self->cursor(peer, session, appearance);
  };
}

void RemoteScreenViewing::setPresentation(const std::shared_ptr<RemoteViewerPresentation>& presentation) {
  presentation_ = presentation;
  {
    std::lock_guard guard(directLock_);
    directFrames_ = presentation ? presentation->directFrames() : nullptr;
  }
  if (!presentation) return;
  auto weak = weak_from_this();
  presentation->onPresented = [weak](const RemoteViewFrame& frame) {
    if (auto self = weak.lock()) self->onMain([frame](RemoteScreenViewing& viewing) { viewing.presented(frame); });
  };
  presentation->onDecodeFailure = [weak](const RemoteViewFrame& frame, bool codecFailure) {
    if (auto self = weak.lock()) {
      self->onMain([frame, codecFailure](RemoteScreenViewing& viewing) { viewing.decodeFailed(frame, codecFailure); });
    }
  };
}

void RemoteScreenViewing::setShownPeer(const std::optional<Uuid>& peer) {
  if (shownPeer_ == peer) return;
  shownPeer_ = peer;
  viewingSession_.reset();
  std::lock_guard guard(directLock_);
  directPeer_ = peer;
}

// A frame that waits for the main queue holds back every later one, so
// none overtakes it.
bool RemoteScreenViewing::showDirectly(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data) {
  std::lock_guard guard(directLock_);
  if (waitingFrames_ == 0 && directPeer_ == peer && directFrames_ && directFrames_(frame, data)) {
    telemetry_.latency().mark([] { return kMainReceivedStage; }, frame.session);
    return true;
  }
  ++waitingFrames_;
  return false;
}

void RemoteScreenViewing::frame(const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data, double arrival) {
  {
    std::lock_guard guard(directLock_);
    --waitingFrames_;
  }
  if (!isShown(peer) || !coordinator_->isViewing(peer, frame.session)) return;
  telemetry_.measurements().add(kMainQueueStage, [&] { return (clock_.now() - arrival) * 1000.0; });
  telemetry_.latency().mark([] { return kMainReceivedStage; }, frame.session);
  auto presentation = presentation_.lock();
  if (!presentation || !presentation->show(frame, data)) {
    viewingSession_.reset();
    if (onInvalidFrame) onInvalidFrame(peer);
    return;
  }
  if (viewingSession_ == frame.session) return;
  viewingSession_ = frame.session;
  if (onViewing) onViewing(peer, frame.session);
}

void RemoteScreenViewing::statistics(const Uuid& peer, const RemoteViewStatistics& statistics) {
  if (isShown(peer) && onStatistics) onStatistics(peer, statistics);
}

void RemoteScreenViewing::cursorMode(const Uuid& peer, const Uuid& session, bool clientCursor) {
  if (!isShown(peer)) return;
  if (auto presentation = presentation_.lock()) presentation->setClientCursor(clientCursor, session);
}

void RemoteScreenViewing::cursor(const Uuid& peer, const Uuid& session, const RemoteCursorAppearance& appearance) {
  if (!isShown(peer)) return;
  if (auto presentation = presentation_.lock()) presentation->setCursorAppearance(appearance, session);
}

void RemoteScreenViewing::presented(const RemoteViewFrame& frame) {
  if (!shownPeer_ || !coordinator_->isViewing(*shownPeer_, frame.session)) return;
  const Uuid peer = *shownPeer_;
  if (onPresented) onPresented(peer);
  coordinator_->presented(peer, frame);
}

void RemoteScreenViewing::decodeFailed(const RemoteViewFrame& frame, bool codecFailure) {
  if (shownPeer_) coordinator_->decoderFailed(*shownPeer_, frame, codecFailure);
}

}  // namespace quandrel
