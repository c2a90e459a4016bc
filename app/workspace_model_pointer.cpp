// Control requests and grants on both sides, and the model's reactions to the
// pointer engines: the timed keyboard and pointer hand-offs and the crossing
// controller (entry, return, routes lost and ready), with the screen
// hand-off that follows an entry.

#include "app/localized_format.h"
#include "app/workspace_input_engines.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "app/workspace_presence_engines.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

constexpr std::string_view kInvalidGeometry = "The other Mac supplied invalid display geometry";
constexpr std::string_view kTimedHandoffActive = "Controlling the other Mac \u2014 cross back or press \u2303\u2325\u2318Escape";
constexpr std::string_view kCrossingActive = "Controlling %@ \u2014 cross back or press \u2303\u2325\u2318Escape";
constexpr std::string_view kPointerReturned = "Pointer returned to This Mac";
constexpr std::string_view kStoppedSafely = "Pointer handoff stopped safely";
constexpr std::string_view kProbeSent = "Safe cursor probe sent to the other Mac";
constexpr std::string_view kProbeNotSent = "Safe cursor probe could not be sent";
constexpr std::string_view kPointerCaptureFailed = "Pointer capture could not start";
constexpr std::string_view kReleaseHeldInput =
    "Release held keys or mouse buttons and check Accessibility and Input Monitoring.";
constexpr std::string_view kKeyboardCaptureFailed =
    "Capture could not start. Release held modifiers and check Accessibility and Input Monitoring.";
constexpr std::string_view kReceivingDisabled = "Receiving input is disabled or unavailable on the other Mac.";

// Seconds between a cursor probe's send and its end, and before an
// interrupted hand-off that ran is asked for again.
constexpr double kCursorProbeHold = 0.15;
constexpr double kHandoffRestartDelay = 0.15;
// The cursor probe's input: a move to the centre of the granted display.
constexpr std::int64_t kCursorProbeInput = 5;

std::string_view edgeName(HandoffEdge edge) { return rawValue(edge); }

DesktopDeparturePolicy departurePolicyOf(const WireMessage& message) {
  if (message.departureVersion != 1) return DesktopDeparturePolicy::legacy();
  return DesktopDeparturePolicy{.hideCursor = message.hideCursorOnLeave.value_or(true),
                                .clearFocus = message.clearFocusOnLeave.value_or(false)};
}

}  // namespace

void WorkspaceModel::sendControlEnd(const Uuid& peer, const Uuid& lease) {
  sendControl(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
}

void WorkspaceModel::setPointerStatus(std::string text, PointerStatusKind kind) {
  pointer_->statusKind = kind;
  change([&](WorkspaceState& s) { s.pointerStatus = std::move(text); });
}

// --- controlled side ---

// The receiver decides; the answer goes out only while the request's
// connection is still the peer's current one. A grant of anything but a
// keyboard request carries this device's main display.
void WorkspaceModel::answerControlRequest(const Uuid& peer, const WireMessage& message, const Uuid& epoch,
                                          WireCommand command) {
  const Uuid lease = *message.lease;
  const bool workspace = command == WireCommand::workspacePointerRequest;
  const bool withDisplay = command != WireCommand::controlRequest;
  auto answer = [weak = weak_from_this(), peer, epoch, lease, withDisplay](bool granted) {
    auto self = weak.lock();
    if (!self) return;
    WireMessage reply(granted ? WireCommand::controlGranted : WireCommand::controlDenied, std::nullopt,
                      std::nullopt, std::nullopt, lease);
    reply.departureVersion = 1;
    if (granted && withDisplay) reply.display = self->mainDisplay();
    self->replyWhileCurrent(peer, epoch, std::move(reply));
  };
  if (!input_->receiver) return answer(false);
  input_->receiver->begin(peer, epoch, lease, workspace, departurePolicyOf(message), std::move(answer));
}

// --- controlling side ---

void WorkspaceModel::controlGranted(const Uuid& peer, const WireMessage& message) {
  if (grantWorkspacePointer(peer, message)) return;
  grantPendingControl(peer, message);
}

// A grant of the route asked for by "workspacePointerRequest": recorded as a
// pointer target when its display is usable.
bool WorkspaceModel::grantWorkspacePointer(const Uuid& peer, const WireMessage& message) {
  auto pending = pointer_->pendingWorkspacePointer.find(peer);
  if (pending == pointer_->pendingWorkspacePointer.end() || pending->second != *message.lease) return false;
  if (!message.display || !message.display->isValid()) return false;
  const bool departure = message.departureVersion == 1;
  change([&](WorkspaceState& s) {
    if (departure) {
      s.departureSupported.insert(peer);
    } else {
      s.departureSupported.erase(peer);
    }
  });
  logger_.notice("Workspace input granted peer={}", {pub(peer.toString())});
  pointer_->pendingWorkspacePointer.erase(pending);
  pointer_->workspacePointerRetries.erase(peer);
  const Uuid lease = *message.lease;
  pointer_->workspaceTargets.insert_or_assign(
      peer, WorkspacePointerTarget{.peer = peer,
                                   .lease = lease,
                                   .placement = placement(peer),
                                   .display = *message.display,
                                   .screenScaling = RemoteScreenScaling::original,
                                   .edgeHandoffEnabled = true});
  if (departure) {
    WireMessage preferences(WireCommand::workspaceDeparturePreferences, std::nullopt, std::nullopt, std::nullopt,
                            lease);
    addDeparturePreferences(preferences, peer);
    sendControl(peer, std::move(preferences));
  }
  refreshWorkspacePointer();
  return true;
}

void WorkspaceModel::grantPendingControl(const Uuid& peer, const WireMessage& message) {
  const auto& pending = pointer_->pendingControl;
  const Uuid lease = *message.lease;
  if (!pending || pending->peer != peer || pending->id != lease) return;
  const bool busy = state_.sendingKeys || state_.sendingPointer;
  const bool usable = message.display && message.display->isValid();
  switch (pending->mode) {
    case PendingControlMode::keyboard:
      if (busy || !input_->keyboard) return;
      change([](WorkspaceState& s) { s.sendingKeys = true; });
      input_->keyboard->start(peer, lease, [weak = weak_from_this()](bool started) {
        auto self = weak.lock();
        if (!self || started) return;
        self->change([](WorkspaceState& s) { s.error = localizedText(kKeyboardCaptureFailed); });
      });
      return;
    case PendingControlMode::cursorProbe:
      if (!usable) return refuseControl(peer, lease);
      return sendCursorProbe(peer, lease, *message.display);
    case PendingControlMode::pointer:
      if (busy || !usable) return refuseControl(peer, lease);
      return startTimedPointer(peer, lease, pending->edge, *message.display);
  }
}

void WorkspaceModel::refuseControl(const Uuid& peer, const Uuid& lease) {
  setPointerStatus(localizedText(kInvalidGeometry), PointerStatusKind::other);
  pointer_->pendingControl.reset();
  sendControlEnd(peer, lease);
}

void WorkspaceModel::sendCursorProbe(const Uuid& peer, const Uuid& lease, const DisplayPacket& display) {
  InputPacket input(kCursorProbeInput);
  input.x = display.x + display.width * 0.5;
  input.y = display.y + display.height * 0.5;
  WireMessage probe(WireCommand::controlInput, std::nullopt, 1, input, lease);
  transport_->send(std::move(probe), peer, [weak = weak_from_this(), peer, lease](bool sent) {
    auto self = weak.lock();
    if (!self) return;
    self->afterOnMain(kCursorProbeHold, [peer, lease, sent](WorkspaceModel& model) {
      model.sendControlEnd(peer, lease);
      model.pointer_->pendingControl.reset();
      model.setPointerStatus(localizedText(sent ? kProbeSent : kProbeNotSent), PointerStatusKind::other);
    });
  });
}

void WorkspaceModel::controlDenied(const Uuid& peer, const Uuid& lease) {
  auto pending = pointer_->pendingWorkspacePointer.find(peer);
  if (pending != pointer_->pendingWorkspacePointer.end() && pending->second == lease) {
    logger_.notice("Workspace input denied peer={}", {pub(peer.toString())});
    pointer_->pendingWorkspacePointer.erase(pending);
    retryWorkspacePointer(peer);
    return;
  }
  const auto& control = pointer_->pendingControl;
  if (!control || control->peer != peer || control->id != lease) return;
  pointer_->pendingControl.reset();
  change([](WorkspaceState& s) { s.error = localizedText(kReceivingDisabled); });
}

// --- keyboard hand-off ---

void WorkspaceModel::startKeyboardControl(const Uuid& peer) {
  if (!state_.connected.contains(peer) || state_.sendingKeys || state_.sendingPointer) return;
  if (pointer_->pendingControl) return;
  const Uuid id = Uuid::random();
  pointer_->pendingControl = PendingControl{.peer = peer, .id = id, .mode = PendingControlMode::keyboard};
  sendControl(peer, WireMessage(WireCommand::controlRequest, std::nullopt, std::nullopt, std::nullopt, id));
}

void WorkspaceModel::keyboardStopped() {
  if (state_.sendingKeys) change([](WorkspaceState& s) { s.sendingKeys = false; });
  pointer_->pendingControl.reset();
}

// --- timed pointer hand-off ---

// A grant of "pointerRequest": the timed hand-off over the peer's edge, from
// this device's main display to the granted one. A start that fails while
// the driver stays idle ends the request as if it had stopped: nothing
// waits for a session that will never report.
void WorkspaceModel::startTimedPointer(const Uuid& peer, const Uuid& lease, HandoffEdge edge,
                                       const DisplayPacket& target) {
  change([](WorkspaceState& s) { s.sendingPointer = true; });
  pointer_->activePointerPeer = peer;
  pointer_->handoffRan = false;
  setPointerStatus(localizedFormat("Shared %@ edge is ready", {edgeName(edge)}), PointerStatusKind::other);
  auto completion = [weak = weak_from_this(), peer, lease](bool started) {
    auto self = weak.lock();
    if (!self) return;
    if (started) {
      self->pointer_->handoffRan = true;
      return;
    }
    self->setPointerStatus(localizedText(kPointerCaptureFailed), PointerStatusKind::other);
    self->change([](WorkspaceState& s) { s.error = localizedText(kReleaseHeldInput); });
    self->endFailedTimedPointer(peer, lease);
  };
  if (!pointer_->handoff) return completion(false);
  pointer_->handoff->start(peer, lease, edge, mainDisplay(), target, std::nullopt, std::move(completion));
}

// The driver reports a refusal before any session (unusable rectangles) with
// no stop to follow, and a capture that did not start with a stop after the
// completion; either way the request ends here, once: the stop that may
// follow finds nothing recorded, and a second "controlEnd" for the lease is
// ignored by the peer.
void WorkspaceModel::endFailedTimedPointer(const Uuid& peer, const Uuid& lease) {
  const bool recorded = pointer_->activePointerPeer == peer || state_.sendingPointer;
  if (!recorded) return;
  change([](WorkspaceState& s) {
    s.sendingPointer = false;
    s.sendingKeys = false;
  });
  pointer_->activePointerPeer.reset();
  pointer_->pendingControl.reset();
  sendControlEnd(peer, lease);
  scheduleHandoffRestart(peer);
}

void WorkspaceModel::timedPointerActivated() {
  if (!pointer_->activePointerPeer) return;
  pointer_->handoffRan = true;
  setPointerStatus(localizedText(kTimedHandoffActive), PointerStatusKind::timedHandoffActive);
  const Uuid peer = *pointer_->activePointerPeer;
  const auto mode = preferences_.preferences(peer).resolvedScreenHandoffMode();
  if (shouldShow(mode, knownScreenEnvironment(peer), knownProximity(peer)) && state_.viewConnected.contains(peer)) {
    requestView(peer, true);
  }
}

void WorkspaceModel::timedPointerReturned() {
  setPointerStatus(localizedText(kPointerReturned), PointerStatusKind::other);
  if (pointer_->activePointerPeer) stopView(*pointer_->activePointerPeer);
  hideViewer();
}

void WorkspaceModel::timedPointerStopped() {
  const auto peer = pointer_->activePointerPeer;
  change([](WorkspaceState& s) { s.sendingPointer = false; });
  pointer_->pendingControl.reset();
  pointer_->activePointerPeer.reset();
  if (pointer_->statusKind == PointerStatusKind::timedHandoffActive) {
    setPointerStatus(localizedText(kStoppedSafely), PointerStatusKind::other);
  }
  if (peer) scheduleHandoffRestart(*peer);
}

// The hand-off is asked for again while sharing runs and the peer is
// connected: soon after a session that ran, else with the growing delays of
// a route retry, so a start that keeps failing (a held key) cannot loop.
void WorkspaceModel::scheduleHandoffRestart(const Uuid& peer) {
  if (!state_.pointerRuntimeEnabled || !state_.listening || !state_.connected.contains(peer)) return;
  double delay = kHandoffRestartDelay;
  if (pointer_->handoffRan) {
    pointer_->handoffRestarts = 0;
  } else {
    delay = retryDelay(pointer_->handoffRestarts);
    if (pointer_->handoffRestarts <= kMaximumQuickRetries) ++pointer_->handoffRestarts;
  }
  pointer_->handoffRan = false;
  afterOnMain(delay, [peer](WorkspaceModel& model) { model.startPointer(peer, true); });
}

// --- crossing controller ---

void WorkspaceModel::crossingPresentationDisplay(const DisplayPacket& display) {
  if (auto presentation = viewer()) presentation->setPresentationDisplay(display);
}

// The controller confirmed that the pointer entered the peer.
void WorkspaceModel::crossingActivated(const Uuid& peer) {
  // Any hiding of this device's cursor for an earlier controller ends.
  restoreDeparture(std::nullopt);
  setRemoteControlPeer(peer);
  if (pointer_->shortcutScreenPeer != peer) {
    pointer_->shortcutScreenPeer.reset();
    pointer_->shortcutReturnPoint.reset();
  }
  // A focused shared-application window yields its input here once built.
  logger_.notice("Pointer entry confirmed peer={}", {pub(peer.toString())});
  setPointerStatus(localizedFormat(kCrossingActive, {displayName(peer)}), PointerStatusKind::crossingActive);
  beginScreenHandoff(peer);
}

// The view that stops is the shown one, else the returning peer's.
void WorkspaceModel::crossingReturned(const Uuid& peer) {
  const Uuid viewed = presence_->screenHandoff->returnToLocal(peer);
  setRemoteControlPeer(std::nullopt);
  clearShortcutJump();
  logger_.notice("Pointer returned peer={}", {pub(peer.toString())});
  setPointerStatus(localizedText(kPointerReturned), PointerStatusKind::other);
  stopView(viewed);
  hideViewer();
}

// The controller dropped the peer's route itself; a new one is asked for.
void WorkspaceModel::crossingTargetLost(const Uuid& peer) {
  if (pointer_->shortcutScreenPeer == peer) clearShortcutJump();
  if (!state_.pointerRuntimeEnabled || !state_.connected.contains(peer)) return;
  if (remoteViewPeer() == peer) {
    stopView(peer);
    hideViewer();
  }
  if (pointer_->remoteControlPeer == peer) {
    setRemoteControlPeer(std::nullopt);
    hideViewer();
  }
  change([&](WorkspaceState& s) { s.inputReady.erase(peer); });
  pointer_->workspaceTargets.erase(peer);
  retryWorkspacePointer(peer);
}

void WorkspaceModel::crossingTargetReady(const Uuid& peer, const Uuid& lease) {
  auto target = pointer_->workspaceTargets.find(peer);
  if (target == pointer_->workspaceTargets.end() || target->second.lease != lease) return;
  change([&](WorkspaceState& s) {
    s.inputReady.insert(peer);
    s.desktopShortcutStatus.erase(peer);
  });
}

// --- remote control focus and the desktop-shortcut jump ---

// The keyboard focus is held here while a peer is controlled (unless the
// person switched that off) and given back when control ends; the screen
// hand-off lifecycle follows the controlled peer.
void WorkspaceModel::setRemoteControlPeer(std::optional<Uuid> peer) {
  pointer_->remoteControlPeer = peer;
  followControlFocus();
  presenceControlChanged(peer);
}


void WorkspaceModel::clearShortcutJump() {
  pointer_->shortcutScreenPeer.reset();
  pointer_->shortcutReturnPoint.reset();
  pointer_->shortcutGeneration = Uuid::random();
}

}  // namespace quandrel
