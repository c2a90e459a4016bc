// Building, wiring and recovering the controller's capture, and the
// controller's reactions to what the capture reports.

#include <utility>

#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_controller_state.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

void WorkspacePointerController::rebuildCapture(const DisplayPacket& source) {
  State& s = *state_;
  if (s.capture) {
    if (!s.targets.empty()) {
      s.capture->update(targetList(), source, s.localDisplays, s.occupiedPlacements);
      return;
    }
    // Its own later `onStopped` finds it taken out and is ignored.
    auto old = std::exchange(s.capture, nullptr);
    s.captureReady = false;
    old->stop();
  } else {
    s.captureReady = false;
  }
  if (s.targets.empty()) {
    postStatus(WorkspacePointerStatus::waiting);
    return;
  }
  auto capture = services_.makeCapture(source, targetList(), s.localDisplays, s.occupiedPlacements);
  if (!capture) {
    postStatus(WorkspacePointerStatus::waiting);
    return;
  }
  s.capture = capture;
  // The capture's events then reach this queue without a hop between threads.
  capture->runOn(exclusive_);
  capture->setLayoutSyncPeers(s.layoutSyncPeers);
  connectCapture(capture);
  std::weak_ptr<WorkspacePointerCapture> weakCapture = capture;
  postMain([weakCapture, source](WorkspacePointerController& self) {
    auto started = weakCapture.lock();
    if (!started) return;
    started->start([weak = self.weak_from_this(), weakCapture, source](bool ok) {
      auto controller = live(weak);
      if (!controller) return;
      controller->async([weakCapture, ok, source](WorkspacePointerController& queued) {
        if (auto capture = weakCapture.lock()) queued.captureStarted(capture, ok, source);
      });
    });
  });
}

void WorkspacePointerController::connectCapture(const std::shared_ptr<WorkspacePointerCapture>& capture) {
  auto weak = weak_from_this();
  std::weak_ptr<WorkspacePointerCapture> weakCapture = capture;
  WorkspacePointerCapture::Callbacks callbacks;
  callbacks.onPacket = [weak](const Uuid& peer, const InputPacket& packet) {
    if (auto self = live(weak)) self->enqueue(peer, packet);
  };
  callbacks.onEntryPacket = [weak](const Uuid& peer, const Uuid& token, const InputPacket& packet) {
    if (auto self = live(weak)) self->enqueueEntry(peer, token, packet);
  };
  bindPresentation(callbacks, capture);
  callbacks.onEmergencyStop = [weak] {
    if (auto self = live(weak))
      self->postMain([](WorkspacePointerController& main) {
        if (main.onEmergencyStop) main.onEmergencyStop();
      });
  };
  callbacks.onEntryTimedOut = [weak](const Uuid& peer, const Uuid& lease) {
    if (auto self = live(weak))
      self->async([peer, lease](WorkspacePointerController& queued) { queued.entryTimedOut(peer, lease); });
  };
  callbacks.onStopped = [weak, weakCapture] {
    auto self = live(weak);
    auto stopped = weakCapture.lock();
    if (!self || !stopped) return;
    self->async([stopped](WorkspacePointerController& queued) { queued.captureLost(stopped.get()); });
  };
  capture->connect(std::move(callbacks));
}

void WorkspacePointerController::bindPresentation(WorkspacePointerCapture::Callbacks& callbacks,
                                                  const std::shared_ptr<WorkspacePointerCapture>& capture) {
  auto binding = std::make_shared<Binding>();
  binding->token = state_->presentationGate->bind();
  auto gate = state_->presentationGate;
  auto weak = weak_from_this();
  std::weak_ptr<WorkspacePointerCapture> weakCapture = capture;
  // Both handlers run on the capture's thread; the gate orders what reaches
  // the main queue.
  callbacks.onActivated = [weak, weakCapture, binding, gate](const Uuid& peer) {
    auto self = live(weak);
    if (!self) return;
    auto revision = gate->stamp(binding->token);
    if (!revision) return;
    auto previous = std::exchange(binding->activePeer, peer);
    std::optional<DisplayPacket> display;
    if (auto capture = weakCapture.lock()) display = capture->source();
    self->async([peer, previous, display, token = binding->token, revision = *revision](WorkspacePointerController& queued) {
      queued.activated(peer, previous, display, token, revision);
    });
  };
  callbacks.onReturned = [weak, binding, gate](const Uuid& peer) {
    auto self = live(weak);
    if (!self) return;
    auto revision = gate->stamp(binding->token);
    if (!revision) return;
    binding->activePeer.reset();
    self->async([peer, token = binding->token, revision = *revision](WorkspacePointerController& queued) {
      queued.returned(peer, token, revision);
    });
  };
}

void WorkspacePointerController::captureStarted(const std::shared_ptr<WorkspacePointerCapture>& capture, bool ok,
                                                const DisplayPacket& source) {
  State& s = *state_;
  if (capture != s.capture) return;
  if (ok) {
    s.captureReady = true;
    capture->update(targetList(), std::nullopt, std::nullopt, std::nullopt);
    for (const auto& [peer, target] : s.targets) {
      if (!s.confirmedTargets.contains(peer)) continue;
      postMain([peer, lease = target.lease](WorkspacePointerController& main) {
        if (main.onTargetReady) main.onTargetReady(peer, lease);
      });
    }
    postStatus(WorkspacePointerStatus::ready);
    return;
  }
  postStatus(WorkspacePointerStatus::needsPermission);
  s.logger.notice("Capture start deferred; automatic recovery scheduled");
  // It never ran: released without `stop`.
  s.capture.reset();
  s.captureReady = false;
  scheduleCaptureRecovery(source);
}

void WorkspacePointerController::activated(const Uuid& peer, const std::optional<Uuid>& previous,
                                           const std::optional<DisplayPacket>& display, const Uuid& binding,
                                           std::uint64_t revision) {
  discardPaste();
  state_->activeLayoutPeer = peer;
  wake();
  if (previous && *previous != peer)
    send(rawValue(WireCommand::controlDeactivate), *previous, std::nullopt, std::nullopt, std::nullopt, false);
  postMain([peer, display, binding, revision, gate = state_->presentationGate](WorkspacePointerController& main) {
    if (!gate->isCurrent(binding, revision)) return;
    if (display && main.onPresentationDisplay) main.onPresentationDisplay(*display);
    if (main.onActivated) main.onActivated(peer);
  });
}

void WorkspacePointerController::returned(const Uuid& peer, const Uuid& binding, std::uint64_t revision) {
  discardPaste();
  if (state_->activeLayoutPeer == peer) state_->activeLayoutPeer.reset();
  send(rawValue(WireCommand::controlDeactivate), peer, std::nullopt, std::nullopt, std::nullopt, false);
  postMain([peer, binding, revision, gate = state_->presentationGate](WorkspacePointerController& main) {
    if (!gate->isCurrent(binding, revision)) return;
    if (main.onReturned) main.onReturned(peer);
  });
}

void WorkspacePointerController::entryTimedOut(const Uuid& peer, const Uuid& lease) {
  State& s = *state_;
  auto target = s.targets.find(peer);
  if (target == s.targets.end() || target->second.lease != lease) return;
  s.inputDiagnostics.reset(InputDiagnosticReset::entryTimeout, peer, now());
  s.targets.erase(target);
  sendEnd(peer, lease);
  forget(peer);
  // Left without targets the capture stops itself; its loss then releases
  // nothing more.
  if (s.capture) s.capture->update(targetList(), std::nullopt, std::nullopt, std::nullopt);
  refreshTimer();
  postMain([peer](WorkspacePointerController& main) {
    if (main.onStatus) main.onStatus(WorkspacePointerStatus::retrying);
    if (main.onTargetLost) main.onTargetLost(peer);
  });
}

void WorkspacePointerController::captureLost(const WorkspacePointerCapture* capture) {
  State& s = *state_;
  if (capture != s.capture.get()) return;
  s.capture.reset();
  s.captureReady = false;
  const auto released = std::exchange(s.targets, {});
  s.sequences.clear();
  s.acknowledgements.clear();
  s.confirmedTargets.clear();
  resetMotionBatcher();
  refreshTimer();
  const double time = now();
  for (const auto& [peer, target] : released) {
    s.inputDiagnostics.reset(InputDiagnosticReset::captureLost, peer, time);
    sendEnd(peer, target.lease);
    postTargetLost(peer);
  }
  s.logger.notice("Capture lost; released and renewing input routes={}", {pub(released.size())});
}

void WorkspacePointerController::scheduleCaptureRecovery(const DisplayPacket& source) {
  State& s = *state_;
  if (s.targets.empty() || s.capture) return;
  if (s.recovery) s.recovery->cancel();
  s.recovery = after(kRecoveryInterval, [source](WorkspacePointerController& self) {
    State& state = *self.state_;
    state.recovery.reset();
    if (state.targets.empty() || state.capture) return;
    if (self.services_.secureInputActive && self.services_.secureInputActive()) {
      self.scheduleCaptureRecovery(source);
    } else if (self.services_.permissions.isTrusted()) {
      self.rebuildCapture(source);
    } else {
      self.postStatus(WorkspacePointerStatus::needsPermission);
      self.scheduleCaptureRecovery(source);
    }
  });
}

}  // namespace quandrel
