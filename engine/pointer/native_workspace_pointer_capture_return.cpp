// The ways the pointer comes back to this machine, the mirrored cursor and
// the key repeat generated while a peer has the pointer. Tap thread unless
// said otherwise.

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/pointer/client_cursor_geometry.h"
#include "engine/pointer/native_workspace_pointer_capture.h"

namespace quandrel {

namespace {

bool hasArea(const DisplayPacket& rect) {
  return std::isfinite(rect.width) && std::isfinite(rect.height) && rect.width > 0 && rect.height > 0;
}

}  // namespace

void NativeWorkspacePointerCapture::clearRemoteHeld() {
  remote_.clear();
  cancelKeyRepeat();
}

void NativeWorkspacePointerCapture::recordReturn(const Uuid& peer, ReturnReason reason) {
  if (environment_.recorder != nullptr) WorkspacePointerReturn::recordReturn(*environment_.recorder, peer, reason);
}

Point NativeWorkspacePointerCapture::returnPoint(Point position, const WorkspacePointerTarget& target) const {
  return WorkspacePointerReturn::returnPoint(position, target.placement, target.display, sourceID_, source_,
                                             layout_.localDisplays);
}

void NativeWorkspacePointerCapture::edgeReturn(const WorkspacePointerTarget& target, Point q) {
  active_.reset();
  remotePoint_.reset();
  clearRemoteHeld();
  updateSwallowing();
  localHandoffSuppressedUntil_ = now() + kReturnHoldOff;
  cursorOwnership_->returnLocal(platform::NativePoint{source_.x + q.x, source_.y + q.y}, true);
  recordReturn(target.peer, ReturnReason::edge);
  if (callbacks_.onReturned) callbacks_.onReturned(target.peer);
}

void NativeWorkspacePointerCapture::restoreLocalCursor(std::optional<Point> returningTo, ReturnReason reason) {
  cancelKeyRepeat();
  const std::optional<Uuid> peer = active_ ? std::optional<Uuid>(active_->peer) : std::nullopt;
  const Point rel = active_ && remotePoint_ ? returnPoint(*remotePoint_, *active_)
                                            : Point{source_.width / 2, source_.height / 2};
  Point target{source_.x + rel.x, source_.y + rel.y};
  if (returningTo && returningTo->isFinite() && LocalDisplayLayout::displayAt(*returningTo, layout_.localDisplays)) {
    target = *returningTo;
  }
  cursorOwnership_->returnLocal(platform::NativePoint{target.x, target.y}, false);
  active_.reset();
  remotePoint_.reset();
  // Whatever was held on the peer is let go there when its route ends or the
  // pointer comes back; nothing of it may block the next crossing.
  remote_.clear();
  setPendingEntry(std::nullopt);
  if (peer) {
    recordReturn(*peer, reason);
    if (callbacks_.onReturned) callbacks_.onReturned(*peer);
  }
}

void NativeWorkspacePointerCapture::runReturnCompletions() {
  std::vector<std::function<void()>> completions;
  {
    std::lock_guard guard(lock_);
    completions = std::exchange(returnCompletions_, {});
  }
  for (auto& completion : completions) completion();
}

// Any thread.
void NativeWorkspacePointerCapture::cancelHandoff(std::optional<Point> point, std::function<void()> completion) {
  {
    std::unique_lock guard(lock_);
    if (!tapReady_) {
      guard.unlock();
      if (completion) completion();
      return;
    }
    if (completion) returnCompletions_.push_back(std::move(completion));
  }
  post([point](NativeWorkspacePointerCapture& self) {
    self.restoreLocalCursor(point, ReturnReason::cancelled);
    self.clearRemoteHeld();
    self.localHandoffSuppressedUntil_ = self.now() + kReturnHoldOff;
    self.runReturnCompletions();
  });
}

void NativeWorkspacePointerCapture::receiveNativePointer(Point location) {
  if (!location.isFinite()) return;
  const std::optional<WorkspacePointerTarget> active = active_;
  const std::optional<WorkspacePointerTarget> pending =
      pendingEntry_ ? std::optional<WorkspacePointerTarget>(pendingEntry_->target) : std::nullopt;
  if (!active && !pending && !cursorOwnership_->ownsRemoteCursor()) return;
  cancelKeyRepeat();
  cursorOwnership_->returnLocal(platform::NativePoint{location.x, location.y}, false);
  active_.reset();
  remotePoint_.reset();
  setPendingEntry(std::nullopt);
  clearRemoteHeld();
  localHandoffSuppressedUntil_ = now() + kReturnHoldOff;
  if (active) {
    recordReturn(active->peer, ReturnReason::incomingPointer);
    if (callbacks_.onReturned) callbacks_.onReturned(active->peer);
    const auto found = layout_.targetByID.find(active->peer.toString());
    if (found != layout_.targetByID.end() && callbacks_.onEntryTimedOut) {
      callbacks_.onEntryTimedOut(active->peer, found->second.lease);
    }
  }
  if (pending && (!active || pending->peer != active->peer) && callbacks_.onEntryTimedOut) {
    callbacks_.onEntryTimedOut(pending->peer, pending->lease);
  }
  logger_.notice("Incoming native pointer restored this Mac's cursor ownership");
}

std::optional<Point> NativeWorkspacePointerCapture::mirroredCursorPoint() const {
  if (!active_ || !remotePoint_ || !remotePoint_->isFinite() || !hasArea(active_->display) || !hasArea(source_)) {
    return std::nullopt;
  }
  const DisplayPacket fitted = ClientCursorGeometry::fittedRect(
      Size{active_->display.width, active_->display.height}, source_, active_->screenScaling);
  const auto fraction = [](double value, double extent) {
    const double f = value / extent;
    return std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
  };
  const double x = fitted.x + fitted.width * fraction(remotePoint_->x, active_->display.width);
  const double y = fitted.y + fitted.height * fraction(remotePoint_->y, active_->display.height);
  return Point{std::min(x, source_.x + source_.width - 1), std::min(y, source_.y + source_.height - 1)};
}

void NativeWorkspacePointerCapture::placeMirroredCursor() {
  const auto point = mirroredCursorPoint();
  if (!point || !cursorOwnership_->ownsRemoteCursor() || !cursorOwnership_->remoteCursorIsVisible()) return;
  moveShownCursor(*point);
}

// Any thread.
void NativeWorkspacePointerCapture::setSystemCursorPresentation(const Uuid& peer, bool visible) {
  post([peer, visible](NativeWorkspacePointerCapture& self) {
    if (!self.active_ || self.active_->peer != peer) return;
    if (const auto point = self.mirroredCursorPoint()) {
      self.cursorOwnership_->setRemoteCursorVisible(visible, platform::NativePoint{point->x, point->y});
    }
  });
}

void NativeWorkspacePointerCapture::scheduleKeyRepeat() {
  if (keyRepeatTimer_) keyRepeatTimer_->cancel();
  keyRepeatTimer_.reset();
  if (!keyRepeat_.deadline) return;
  std::weak_ptr<NativeWorkspacePointerCapture> weak = weak_from_this();
  keyRepeatTimer_ = scheduler().after(std::max(*keyRepeat_.deadline - now(), 0.0), [weak] {
    if (const auto self = weak.lock()) {
      self->keyRepeatFired();
      self->syncPositionsWanted();
    }
  });
}

void NativeWorkspacePointerCapture::keyRepeatFired() {
  const auto current = active_ ? layout_.targetByID.find(active_->peer.toString()) : layout_.targetByID.end();
  if (!isRunning() || secureInput_ || current == layout_.targetByID.end() || current->second != *active_) {
    cancelKeyRepeat();
    return;
  }
  if (const auto packet = keyRepeat_.next(now()); packet && callbacks_.onPacket) {
    callbacks_.onPacket(active_->peer, *packet);
  }
  scheduleKeyRepeat();
}

void NativeWorkspacePointerCapture::cancelKeyRepeat() {
  keyRepeat_.reset();
  if (keyRepeatTimer_) keyRepeatTimer_->cancel();
  keyRepeatTimer_.reset();
}

}  // namespace quandrel
