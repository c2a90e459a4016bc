// Heartbeats, acknowledgements and liveness of the controller's routes.

#include <vector>

#include "engine/pointer/workspace_pointer_controller.h"
#include "engine/pointer/workspace_pointer_controller_state.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

void WorkspacePointerController::refreshTimer() {
  State& s = *state_;
  if (s.timer) s.timer->cancel();
  s.timer.reset();
  if (s.targets.empty()) return;
  // The first tick is due at once: a restart gives every route a heartbeat.
  s.timer = after(0, [](WorkspacePointerController& self) { self.tick(); });
}

void WorkspacePointerController::tick() {
  State& s = *state_;
  s.timer = after(kHeartbeatInterval, [](WorkspacePointerController& self) { self.tick(); });
  const double time = now();
  std::vector<Uuid> expired;
  for (const auto& [peer, target] : s.targets) {
    auto ack = s.acknowledgements.find(peer);
    const double last = ack == s.acknowledgements.end() ? 0 : ack->second;
    if (time - last >= kLivenessLimit) expired.push_back(peer);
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
