// Heartbeats, acknowledgements and liveness of the controller's routes.

#include <algorithm>
#include <vector>

#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_controller_state.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

void WorkspacePointerController::refreshTimer() {
  State& s = *state_;
  if (s.timer) s.timer->cancel();
  s.timer.reset();
  // A change of the routes keeps the fast cadence for a while, as input does.
  s.busyAt = now();
  if (s.targets.empty()) return;
  // The first tick is due at once: a restart gives every route a heartbeat.
  s.timer = after(0, [](WorkspacePointerController& self) { self.tick(); });
}

// At rest only while nothing is under way: a new route is confirmed at the
// fast cadence, and the pointer on a peer, a held paste, recent input or a
// recent change of the routes keep it.
bool WorkspacePointerController::isResting(double time) const {
  const State& s = *state_;
  return !s.activeLayoutPeer && !s.pasteBarrier->isHolding() && time - s.busyAt >= kRestAfter &&
         s.confirmedTargets.size() == s.targets.size();
}

void WorkspacePointerController::wake() {
  State& s = *state_;
  s.busyAt = now();
  if (!s.resting) return;
  s.resting = false;
  s.wokenAt = s.busyAt;
  refreshTimer();
}

void WorkspacePointerController::tick() {
  State& s = *state_;
  const double time = now();
  s.resting = isResting(time);
  s.timer = after(s.resting ? kRestingHeartbeatInterval : kHeartbeatInterval,
                  [](WorkspacePointerController& self) { self.tick(); });
  // Woken from rest, a route's last answer may be seconds old: the short
  // limit counts from the wake at the earliest.
  const double limit = s.resting ? kRestingLivenessLimit : kLivenessLimit;
  const double floor = s.resting ? 0 : s.wokenAt;
  std::vector<Uuid> expired;
  for (const auto& [peer, target] : s.targets) {
    auto ack = s.acknowledgements.find(peer);
    const double last = ack == s.acknowledgements.end() ? 0 : ack->second;
    if (time - std::max(last, floor) >= limit) expired.push_back(peer);
  }
  if (expired.empty()) {
    for (const auto& [peer, target] : s.targets) {
      send(rawValue(WireCommand::controlHeartbeat), peer, std::nullopt, std::nullopt, std::nullopt, false);
    }
    return;
  }
  // An expired peer gets no "controlEnd": it stopped answering.
  for (const auto& peer : expired) {
    auto ack = s.acknowledgements.find(peer);
    const double age = ack == s.acknowledgements.end() ? 0 : time - ack->second;
    s.inputDiagnostics.heartbeatTimedOut(peer, time, age);
    s.logger.notice("Input heartbeat expired peer={}", {pub(peer.toString())});
    s.targets.erase(peer);
    forget(peer);
    postTargetLost(peer);
  }
  rebuildCapture(mainDisplay());
  refreshTimer();
}

void WorkspacePointerController::acknowledged(const Uuid& peer, const Uuid& lease, std::optional<std::uint64_t>) {
  async([peer, lease](WorkspacePointerController& self) {
    State& s = *self.state_;
    auto target = s.targets.find(peer);
    if (target == s.targets.end() || target->second.lease != lease) return;
    const double time = self.now();
    std::optional<double> previous;
    if (auto ack = s.acknowledgements.find(peer); ack != s.acknowledgements.end()) previous = ack->second;
    s.inputDiagnostics.heartbeatAcknowledged(peer, time, previous);
    s.acknowledgements[peer] = time;
    if (!s.confirmedTargets.insert(peer).second) return;
    s.logger.notice("Input heartbeat confirmed peer={}", {pub(peer.toString())});
    if (s.captureReady) {
      self.postMain([peer, lease](WorkspacePointerController& main) {
        if (main.onTargetReady) main.onTargetReady(peer, lease);
      });
    }
  });
}

void WorkspacePointerController::entryAcknowledged(const Uuid& peer, const Uuid& lease, const Uuid& token) {
  async([peer, lease, token](WorkspacePointerController& self) {
    State& s = *self.state_;
    auto target = s.targets.find(peer);
    if (target == s.targets.end() || target->second.lease != lease) return;
    // Proves the peer alive, but only a heartbeat acknowledgement confirms.
    s.acknowledgements[peer] = self.now();
    if (s.capture) s.capture->confirmEntry(peer, token);
  });
}

void WorkspacePointerController::inputApplied(const Uuid& peer, const Uuid& lease, std::uint64_t sequence,
                                              double receiverQueueMS, double receiverApplyMS) {
  async([=](WorkspacePointerController& self) {
    State& s = *self.state_;
    auto target = s.targets.find(peer);
    if (target == s.targets.end() || target->second.lease != lease) return;
    s.inputDiagnostics.acknowledge(peer, sequence, self.now(), receiverQueueMS, receiverApplyMS);
  });
}

void WorkspacePointerController::disconnected(const Uuid& peer, DisplayPacket source) {
  async([peer, source](WorkspacePointerController& self) { self.dropRoute(peer, source); });
}

bool WorkspacePointerController::dropRoute(const Uuid& peer, const DisplayPacket& source) {
  State& s = *state_;
  if (s.targets.erase(peer) == 0) return false;
  s.inputDiagnostics.reset(InputDiagnosticReset::disconnected, peer, now());
  forget(peer);
  rebuildCapture(source);
  refreshTimer();
  return true;
}

}  // namespace quandrel
