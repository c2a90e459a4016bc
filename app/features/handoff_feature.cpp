#include "app/features/handoff_feature.h"

#include "app/features/pointer_feature.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

// Seconds a peer has to answer a pointer request, between a cursor probe's
// send and its end, and before an interrupted hand-off that ran is asked
// for again.
constexpr double kPointerAnswerWindow = 2.0;
constexpr double kCursorProbeHold = 0.15;
constexpr double kHandoffRestartDelay = 0.15;
// The cursor probe's input: a move to the centre of the granted display.
constexpr std::int64_t kCursorProbeInput = 5;

}  // namespace

HandoffFeature::HandoffFeature(WorkspaceContext& context, Links links)
    : WorkspaceFeature(context), links_(std::move(links)) {
  auto& in = *links_.input;
  auto& main = context.mainQueue;
  auto send = [lane = context.control.weakLane()](const Uuid& peer, WireMessage message) {
    if (auto target = lane.lock()) target->send(std::move(message), peer);
  };
  if (in.keyboardCapture && in.permissions) {
    keyboard_ = KeyboardExperiment::make({
        .makeQueue = context.makeQueue,
        .mainQueue = main,
        .capture = *in.keyboardCapture,
        .permissions = *in.permissions,
        .send = send,
    });
    keyboard_->onStopped = weakly(&HandoffFeature::keyboardStopped);
  }
  if (!in.permissions || !links_.cursor || !links_.tap) return;
  handoff_ = PointerHandoffExperiment::make({
      .makeQueue = context.makeQueue,
      .mainQueue = main,
      .capture = {.tap = *links_.tap,
                  .permissions = *in.permissions,
                  .cursor = links_.cursor,
                  .mainQueue = main,
                  .secureInput = {}},
      .send = send,
  });
  handoff_->onActivated = weakly(&HandoffFeature::timedPointerActivated);
  handoff_->onReturned = weakly(&HandoffFeature::timedPointerReturned);
  handoff_->onStopped = weakly(&HandoffFeature::timedPointerStopped);
}

bool HandoffFeature::captureAuthorized() const {
  return links_.input->permissions && links_.input->permissions->isTrusted();
}

void HandoffFeature::setStatus(PointerStatusLine status) {
  change([&](WorkspaceState& s) { s.pointer.status = std::move(status); });
}

void HandoffFeature::sendControlEnd(const Uuid& peer, const Uuid& lease) {
  send(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
}

// --- messages ---

bool HandoffFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  if (!message.lease) return false;
  switch (admitted.command) {
    case WireCommand::controlGranted: granted(peer, message); return true;
    case WireCommand::controlDenied: denied(peer, *message.lease); return true;
    case WireCommand::controlHeartbeatACK:
      if (keyboard_) keyboard_->acknowledged(peer, *message.lease);
      if (handoff_) handoff_->acknowledged(peer, *message.lease);
      return true;
    case WireCommand::controlEnd: return true;
    default: return false;
  }
}

std::function<bool(const Uuid&, const WireMessage&)> HandoffFeature::realtimeAcknowledgements() {
  return [keyboard = std::weak_ptr(keyboard_), handoff = std::weak_ptr(handoff_)](const Uuid& peer,
                                                                                   const WireMessage& message) {
    if (!message.lease || message.command() != WireCommand::controlHeartbeatACK) return false;
    if (auto timed = keyboard.lock()) timed->acknowledged(peer, *message.lease);
    if (auto timed = handoff.lock()) timed->acknowledged(peer, *message.lease);
    return true;
  };
}

// --- control requests ---

void HandoffFeature::granted(const Uuid& peer, const WireMessage& message) {
  const Uuid lease = *message.lease;
  if (!pendingControl_ || pendingControl_->peer != peer || pendingControl_->id != lease) return;
  const auto& pointer = state().pointer;
  const bool busy = pointer.sendingKeys || pointer.sendingPointer;
  const bool usable = message.display && message.display->isValid();
  switch (pendingControl_->mode) {
    case PendingControlMode::keyboard:
      if (busy || !keyboard_) return;
      change([](WorkspaceState& s) { s.pointer.sendingKeys = true; });
      keyboard_->start(peer, lease, guarded<bool>([this](bool started) {
                         if (!started) showError(HandoffAlert::keyboardCaptureFailed);
                       }));
      return;
    case PendingControlMode::cursorProbe:
      if (!usable) return refuseControl(peer, lease);
      return sendCursorProbe(peer, lease, *message.display);
    case PendingControlMode::pointer:
      if (busy || !usable) return refuseControl(peer, lease);
      return startTimedPointer(peer, lease, pendingControl_->edge, *message.display);
  }
}

void HandoffFeature::denied(const Uuid& peer, const Uuid& lease) {
  if (!pendingControl_ || pendingControl_->peer != peer || pendingControl_->id != lease) return;
  pendingControl_.reset();
  showError(HandoffAlert::receivingDisabled);
}

void HandoffFeature::refuseControl(const Uuid& peer, const Uuid& lease) {
  setStatus(HandoffStatus::invalidGeometry);
  pendingControl_.reset();
  sendControlEnd(peer, lease);
}

void HandoffFeature::sendCursorProbe(const Uuid& peer, const Uuid& lease, const DisplayPacket& display) {
  InputPacket input(kCursorProbeInput);
  input.x = display.x + display.width * 0.5;
  input.y = display.y + display.height * 0.5;
  WireMessage probe(WireCommand::controlInput, std::nullopt, 1, input, lease);
  context_.control.send(peer, std::move(probe), guarded<bool>([this, peer, lease](bool sent) {
                          later(kCursorProbeHold, [this, peer, lease, sent] {
                            sendControlEnd(peer, lease);
                            pendingControl_.reset();
                            setStatus(sent ? HandoffStatus::probeSent : HandoffStatus::probeNotSent);
                          });
                        }));
}

// --- keyboard hand-off ---

void HandoffFeature::startKeyboardControl(const Uuid& peer) {
  const auto& pointer = state().pointer;
  if (!state().workspace.connected.contains(peer) || pointer.sendingKeys || pointer.sendingPointer) return;
  if (pendingControl_) return;
  const Uuid id = Uuid::random();
  pendingControl_ = PendingControl{.peer = peer, .id = id, .mode = PendingControlMode::keyboard};
  send(peer, WireMessage(WireCommand::controlRequest, std::nullopt, std::nullopt, std::nullopt, id));
}

void HandoffFeature::keyboardStopped() {
  if (state().pointer.sendingKeys) change([](WorkspaceState& s) { s.pointer.sendingKeys = false; });
  pendingControl_.reset();
}

// --- timed pointer hand-off ---

void HandoffFeature::startPointer(const Uuid& peer, bool automatic) {
  const auto& pointer = state().pointer;
  if (pointer.sendingKeys || pointer.sendingPointer || pendingControl_) return;
  if (!state().workspace.connected.contains(peer) || !captureAuthorized()) return;
  const Uuid id = Uuid::random();
  const HandoffEdge edge = preferences().preferences(peer).edge;
  pendingControl_ = PendingControl{.peer = peer, .id = id, .mode = PendingControlMode::pointer, .edge = edge};
  WireMessage request(WireCommand::pointerRequest, std::nullopt, std::nullopt, std::nullopt, id);
  request.handoffEdge = edge;
  send(peer, std::move(request));
  setStatus(UserText(HandoffStatus::preparingEdge, {std::string(rawValue(edge))}));
  later(kPointerAnswerWindow, [this, peer, id, automatic] {
    if (!pendingControl_ || pendingControl_->id != id || state().pointer.sendingPointer) return;
    pendingControl_.reset();
    sendControlEnd(peer, id);
    setStatus(HandoffStatus::waitingForPeer);
    if (!automatic) showError(HandoffAlert::pointerNotGranted);
  });
}

// A grant of "pointerRequest": the timed hand-off over the peer's edge, from
// this device's main display to the granted one. A start that fails while
// the driver stays idle ends the request as if it had stopped: nothing
// waits for a session that will never report.
void HandoffFeature::startTimedPointer(const Uuid& peer, const Uuid& lease, HandoffEdge edge,
                                       const DisplayPacket& target) {
  change([](WorkspaceState& s) { s.pointer.sendingPointer = true; });
  activePointerPeer_ = peer;
  handoffRan_ = false;
  setStatus(UserText(HandoffStatus::edgeReady, {std::string(rawValue(edge))}));
  auto completion = guarded<bool>([this, peer, lease](bool started) {
    if (started) {
      handoffRan_ = true;
      return;
    }
    setStatus(HandoffStatus::pointerCaptureFailed);
    showError(HandoffAlert::releaseHeldInput);
    endFailedTimedPointer(peer, lease);
  });
  if (!handoff_) return completion(false);
  handoff_->start(peer, lease, edge, links_.mainDisplay(), target, std::nullopt, std::move(completion));
}

// The driver reports a refusal before any session (unusable rectangles) with
// no stop to follow, and a capture that did not start with a stop after the
// completion; either way the request ends here, once: the stop that may
// follow finds nothing recorded, and a second "controlEnd" for the lease is
// ignored by the peer.
void HandoffFeature::endFailedTimedPointer(const Uuid& peer, const Uuid& lease) {
  const bool recorded = activePointerPeer_ == peer || state().pointer.sendingPointer;
  if (!recorded) return;
  change([](WorkspaceState& s) {
    s.pointer.sendingPointer = false;
    s.pointer.sendingKeys = false;
  });
  activePointerPeer_.reset();
  pendingControl_.reset();
  sendControlEnd(peer, lease);
  scheduleHandoffRestart(peer);
}

void HandoffFeature::timedPointerActivated() {
  if (!activePointerPeer_) return;
  handoffRan_ = true;
  setStatus(HandoffStatus::timedHandoffActive);
  if (screen_) screen_->timedHandoffEntered(*activePointerPeer_);
}

void HandoffFeature::timedPointerReturned() {
  setStatus(PointerStatus::returned);
  if (screen_) screen_->timedHandoffReturned(activePointerPeer_);
}

void HandoffFeature::timedPointerStopped() {
  const auto peer = activePointerPeer_;
  change([](WorkspaceState& s) { s.pointer.sendingPointer = false; });
  pendingControl_.reset();
  activePointerPeer_.reset();
  // Only a hand-off of its own that still shows its active line says it
  // stopped: a stop of every session (`stopSessions`) already forgot its peer.
  if (peer && state().pointer.status == PointerStatusLine(HandoffStatus::timedHandoffActive)) {
    setStatus(HandoffStatus::stoppedSafely);
  }
  if (peer) scheduleHandoffRestart(*peer);
}

// The hand-off is asked for again while sharing runs and the peer is
// connected: soon after a session that ran, else with the growing delays of
// a route retry, so a start that keeps failing (a held key) cannot loop.
void HandoffFeature::scheduleHandoffRestart(const Uuid& peer) {
  if (!state().workspace.pointerRuntimeEnabled || !state().workspace.listening ||
      !state().workspace.connected.contains(peer)) {
    return;
  }
  double delay = kHandoffRestartDelay;
  if (handoffRan_) {
    handoffRestarts_ = 0;
  } else {
    delay = retryDelay(handoffRestarts_);
    if (handoffRestarts_ <= kMaximumQuickRetries) ++handoffRestarts_;
  }
  handoffRan_ = false;
  later(delay, [this, peer] { startPointer(peer, true); });
}

// --- connections and pauses ---

void HandoffFeature::peerClosed(const Uuid& peer) {
  if (keyboard_) keyboard_->disconnected(peer);
  if (handoff_) handoff_->disconnected(peer);
  if (pendingControl_ && pendingControl_->peer == peer) pendingControl_.reset();
}

void HandoffFeature::stopSessions() {
  if (handoff_) handoff_->stop();
  if (keyboard_) keyboard_->stop();
  pendingControl_.reset();
  activePointerPeer_.reset();
}

}  // namespace quandrel
