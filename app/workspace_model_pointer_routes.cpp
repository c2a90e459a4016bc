// Input routes to peers for the crossing pointer: the route request with its
// answer window and back-off, the targets handed to the controller, the
// explicit pointer request with its time-out, and how routes follow
// connections, access records and pauses.

#include "app/localized_format.h"
#include "app/workspace_input_engines.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

// Seconds a peer has to answer a route or pointer request.
constexpr double kAnswerWindow = 2.0;

}  // namespace

bool WorkspaceModel::captureAuthorized() const {
  return input_->permissions && input_->permissions->isTrusted();
}

void WorkspaceModel::requestWorkspacePointer(const Uuid& peer) {
  // The permission state is re-checked here once permissions are built.
  if (!state_.pointerRuntimeEnabled || !state_.connected.contains(peer)) return;
  if (auto access = state_.peerAccess.find(peer); access != state_.peerAccess.end() && !access->second.control) return;
  if (!captureAuthorized()) return;
  if (pointer_->pendingWorkspacePointer.contains(peer) || pointer_->workspaceTargets.contains(peer)) return;
  const Uuid token = Uuid::random();
  pointer_->pendingWorkspacePointer[peer] = token;
  WireMessage request(WireCommand::workspacePointerRequest, std::nullopt, std::nullopt, std::nullopt, token);
  addDeparturePreferences(request, peer);
  sendControl(peer, std::move(request));
  afterOnMain(kAnswerWindow, [peer, token](WorkspaceModel& model) {
    auto pending = model.pointer_->pendingWorkspacePointer.find(peer);
    if (pending == model.pointer_->pendingWorkspacePointer.end() || pending->second != token) return;
    model.pointer_->pendingWorkspacePointer.erase(pending);
    model.sendControlEnd(peer, token);
    model.retryWorkspacePointer(peer);
  });
}

void WorkspaceModel::retryWorkspacePointer(const Uuid& peer) {
  if (!state_.pointerRuntimeEnabled || !state_.connected.contains(peer)) return;
  if (pointer_->workspaceTargets.contains(peer)) return;
  const int attempt = pointer_->workspacePointerRetries[peer];
  if (attempt > kMaximumQuickRetries) {
    setPointerStatus(localizedFormat("Waiting for %@", {displayName(peer)}), PointerStatusKind::other);
    afterOnMain(kSlowRetryDelay, [peer](WorkspaceModel& model) {
      if (!model.state_.pointerRuntimeEnabled || !model.state_.connected.contains(peer)) return;
      if (model.pointer_->workspaceTargets.contains(peer) || model.pointer_->pendingWorkspacePointer.contains(peer)) {
        return;
      }
      model.requestWorkspacePointer(peer);
    });
    return;
  }
  pointer_->workspacePointerRetries[peer] = attempt + 1;
  setPointerStatus(localizedText(kPreparingEdges), PointerStatusKind::other);
  afterOnMain(retryDelay(attempt), [peer](WorkspaceModel& model) { model.requestWorkspacePointer(peer); });
}

void WorkspaceModel::refreshWorkspacePointer() {
  if (!state_.pointerRuntimeEnabled) {
    if (pointer_->controller) pointer_->controller->stop(true);
    return;
  }
  for (auto& [peer, target] : pointer_->workspaceTargets) {
    const auto rules = preferences_.preferences(peer);
    target.placement = placement(peer);
    target.screenScaling = rules.resolvedScreenScaling();
    target.edgeHandoffEnabled = rules.edgeHandoffEnabled();
  }
  // The remote screen presentation of a viewed peer is configured here once
  // the remote screen view is built.
  if (pointer_->controller) {
    std::vector<WorkspacePointerTarget> targets;
    for (const auto& [peer, target] : pointer_->workspaceTargets) targets.push_back(target);
    std::vector<DevicePlacement> occupied;
    for (const auto& peer : state_.peers) occupied.push_back(placement(peer.id()));
    std::vector<LocalWorkspaceDisplay> displays;
    {
      std::lock_guard lock(pointer_->displaysLock);
      displays = pointer_->localDisplays;
    }
    pointer_->controller->update(std::move(targets), mainDisplay(), std::move(displays), std::move(occupied));
  }
  refreshKeyboardLayout();
}

// The local keyboard layout and the peers that follow it go to the crossing
// controller (shared applications join here once built).
void WorkspaceModel::refreshKeyboardLayout() {
  if (!pointer_->controller) return;
  std::set<Uuid> sync;
  for (const auto& peer : state_.peers) {
    if (preferences_.preferences(peer.id()).synchronizesKeyboardLayout()) sync.insert(peer.id());
  }
  std::optional<std::string> layout;
  if (input_->layouts) layout = input_->layouts->current();
  pointer_->controller->keyboardLayout(std::move(layout), std::move(sync));
}

void WorkspaceModel::armAvailablePointer() {
  if (!state_.pointerRuntimeEnabled) return;
  for (const auto& peer : state_.peers) {
    if (state_.connected.contains(peer.id())) requestWorkspacePointer(peer.id());
  }
}

// --- explicit pointer request ---

void WorkspaceModel::startPointer(const Uuid& peer, bool automatic) {
  // The permission state is re-checked here once permissions are built.
  if (state_.sendingKeys || state_.sendingPointer || pointer_->pendingControl) return;
  if (!state_.connected.contains(peer) || !captureAuthorized()) return;
  const Uuid id = Uuid::random();
  const HandoffEdge edge = preferences_.preferences(peer).edge;
  pointer_->pendingControl = PendingControl{.peer = peer, .id = id, .mode = PendingControlMode::pointer, .edge = edge};
  WireMessage request(WireCommand::pointerRequest, std::nullopt, std::nullopt, std::nullopt, id);
  request.handoffEdge = edge;
  sendControl(peer, std::move(request));
  setPointerStatus(localizedFormat("Preparing the %@ shared edge\u2026", {rawValue(edge)}), PointerStatusKind::other);
  afterOnMain(kAnswerWindow, [peer, id, automatic](WorkspaceModel& model) {
    const auto& pending = model.pointer_->pendingControl;
    if (!pending || pending->id != id || model.state_.sendingPointer) return;
    model.pointer_->pendingControl.reset();
    model.sendControlEnd(peer, id);
    model.setPointerStatus(localizedText("Waiting for the other Mac"), PointerStatusKind::other);
    if (!automatic) {
      model.change([](WorkspaceState& s) {
        s.error = localizedText(
            "The other Mac did not grant pointer control. Check its receiving permission and Accessibility access.");
      });
    }
  });
}

// --- route messages of the controlling side ---

void WorkspaceModel::pointerEntryAcknowledged(const Uuid& peer, const WireMessage& message) {
  if (message.entry && pointer_->controller) pointer_->controller->entryAcknowledged(peer, *message.lease, *message.entry);
}

void WorkspaceModel::pointerHeartbeatAcknowledged(const Uuid& peer, const WireMessage& message) {
  if (pointer_->handoff) pointer_->handoff->acknowledged(peer, *message.lease);
  if (pointer_->controller) pointer_->controller->acknowledged(peer, *message.lease, message.sequence);
}

void WorkspaceModel::pointerRouteEnded(const Uuid& peer, const Uuid& lease) {
  const auto* route = workspaceTarget(peer);
  if (route == nullptr || route->lease != lease) return;
  change([&](WorkspaceState& s) { s.inputReady.erase(peer); });
  pointer_->workspaceTargets.erase(peer);
  if (pointer_->controller) pointer_->controller->disconnected(peer, mainDisplay());
  retryWorkspacePointer(peer);
}

void WorkspaceModel::pointerLayoutStatus(const Uuid& peer, const WireMessage& message) {
  const auto* route = workspaceTarget(peer);
  if (route == nullptr || route->lease != *message.lease) return;
  const bool applied = message.keyboardLayoutVersion == 1;
  change([&](WorkspaceState& s) {
    if (applied) {
      s.layoutIssues.erase(peer);
    } else {
      s.layoutIssues.insert(peer);
    }
  });
}

// --- connections, access records and pauses ---

// A route is asked for shortly after the control channel is ready.
void WorkspaceModel::pointerConnected(const Uuid& peer) {
  pointer_->workspaceTargets.erase(peer);
  pointer_->pendingWorkspacePointer.erase(peer);
  pointer_->workspacePointerRetries.erase(peer);
  const Uuid epoch = remoteEpochs_[peer];
  afterOnMain(kPointerRequestDelay, [peer, epoch](WorkspaceModel& model) {
    auto current = model.remoteEpochs_.find(peer);
    if (current == model.remoteEpochs_.end() || current->second != epoch) return;
    model.requestWorkspacePointer(peer);
  });
}

// A closed connection ends the route silently in the controller, whose
// capture then gives the pointer back without a report of its own: the
// model ends its control of the peer here.
void WorkspaceModel::pointerClosed(const Uuid& peer) {
  if (pointer_->controller) pointer_->controller->disconnected(peer, mainDisplay());
  if (pointer_->remoteControlPeer == peer) crossingReturned(peer);
  if (pointer_->handoff) pointer_->handoff->disconnected(peer);
  pointer_->pendingWorkspacePointer.erase(peer);
  pointer_->workspacePointerRetries.erase(peer);
  if (pointer_->workspaceTargets.erase(peer) > 0) refreshWorkspacePointer();
  if (pointer_->pendingControl && pointer_->pendingControl->peer == peer) pointer_->pendingControl.reset();
}

// The peer's access record changed: a withdrawn control ends the request and
// the route; a newly granted one asks again from the first retry.
void WorkspaceModel::pointerAccessChanged(const Uuid& peer, bool allowedBefore) {
  const auto found = state_.peerAccess.find(peer);
  const bool allowed = found != state_.peerAccess.end() && found->second.control;
  if (!allowed) {
    if (auto pending = pointer_->pendingWorkspacePointer.find(peer); pending != pointer_->pendingWorkspacePointer.end()) {
      sendControlEnd(peer, pending->second);
      pointer_->pendingWorkspacePointer.erase(pending);
    }
    if (pointer_->workspaceTargets.erase(peer) > 0) {
      change([&](WorkspaceState& s) { s.inputReady.erase(peer); });
      refreshWorkspacePointer();
    }
    return;
  }
  if (allowedBefore) return;
  pointer_->workspacePointerRetries[peer] = 0;
  requestWorkspacePointer(peer);
}

void WorkspaceModel::pointerStopped() {
  pointer_->statusKind = PointerStatusKind::other;
  if (pointer_->controller) pointer_->controller->stop(true);
  if (pointer_->handoff) pointer_->handoff->stop();
  pointer_->pendingWorkspacePointer.clear();
  pointer_->workspacePointerRetries.clear();
  pointer_->workspaceTargets.clear();
  pointer_->pendingControl.reset();
  pointer_->activePointerPeer.reset();
  // The stopped capture gives the pointer back; its own report of that may
  // be dropped as overtaken by this stop.
  if (pointer_->remoteControlPeer) {
    logger_.notice("Pointer returned peer={}", {pub(pointer_->remoteControlPeer->toString())});
  }
  setRemoteControlPeer(std::nullopt);
}

}  // namespace quandrel
