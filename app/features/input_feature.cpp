#include "app/features/input_feature.h"

#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

DesktopDeparturePolicy departurePolicyOf(const WireMessage& message) {
  if (message.departureVersion != 1) return DesktopDeparturePolicy::legacy();
  return DesktopDeparturePolicy{.hideCursor = message.hideCursorOnLeave.value_or(true),
                                .clearFocus = message.clearFocusOnLeave.value_or(false)};
}

bool isControlRequest(WireCommand command) {
  return command == WireCommand::controlRequest || command == WireCommand::pointerRequest ||
         command == WireCommand::cursorProbeRequest || command == WireCommand::workspacePointerRequest;
}

}  // namespace

InputFeature::InputFeature(WorkspaceContext& context, std::shared_ptr<WorkspaceInputServices> services,
                           std::shared_ptr<DesktopDeparturePresentation> departure)
    : WorkspaceFeature(context), services_(std::move(services)), departure_(std::move(departure)) {
  auto& in = *services_;
  if (!in.poster || !in.cursor || !in.permissions) return;
  auto& main = context.mainQueue;
  receiver_ = NativeInputReceiver::make({
      .makeQueue = context.makeQueue,
      .mainQueue = main,
      .poster = *in.poster,
      .permissions = *in.permissions,
      .cursor = *in.cursor,
      .selectLayout = in.layouts ? KeyboardLayouts::onMainQueue(in.layouts, main) : nullptr,
  });
  NativeInputReceiver::Callbacks callbacks;
  callbacks.beforeWorkspaceEntry = [life = life(), this](std::function<void()> continuation) {
    if (life.lock()) return beforeEntry(std::move(continuation));
    continuation();
  };
  callbacks.onLayoutResult = [life = life(), this, &main](const Uuid& peer, const Uuid& lease, bool applied) {
    main.async([life, this, peer, lease, applied] {
      if (life.lock()) layoutResult(peer, lease, applied);
    });
  };
  callbacks.onPointerApplied = guarded<const Uuid&, const Uuid&>([this](const Uuid& peer, const Uuid&) {
    if (onPointerApplied) onPointerApplied(peer);
  });
  callbacks.onWorkspaceEntered = weakly(&InputFeature::entered);
  callbacks.onWorkspaceDeparted = weakly(&InputFeature::departed);
  callbacks.onDeparturePolicyChanged = weakly(&InputFeature::policyChanged);
  callbacks.onLeaseEnded = weakly(&InputFeature::leaseEnded);
  receiver_->setCallbacks(std::move(callbacks));
}

// --- the real-time path ---

bool InputFeature::isRouteKind(const WireMessage& message) {
  const auto command = message.command();
  return command == WireCommand::controlInput || command == WireCommand::controlHeartbeat ||
         command == WireCommand::controlDeactivate;
}

std::function<bool(const Uuid&, const WireMessage&)> InputFeature::realtimeRoutes() {
  return [receiver = std::weak_ptr(receiver_), life = life(), &control = context_.control,
          &main = context_.mainQueue](const Uuid& peer, const WireMessage& message) {
    if (!message.lease || !isRouteKind(message) || life.expired()) return false;
    auto target = receiver.lock();
    if (!target || !message.epoch) return false;
    receiveRoute(*target, life, control, main, peer, message, *message.epoch, true);
    return true;
  };
}

std::function<bool(const Uuid&, const std::vector<WireMessage>&)> InputFeature::realtimeMotion() {
  return [receiver = std::weak_ptr(receiver_)](const Uuid& peer, const std::vector<WireMessage>& batch) {
    auto target = receiver.lock();
    return target && target->receiveMotionBatch(peer, batch);
  };
}

void InputFeature::receiveRoute(NativeInputReceiver& receiver, std::weak_ptr<const bool> life,
                                ControlChannel& control, MainQueue& main, const Uuid& peer,
                                const WireMessage& message, const Uuid& epoch, bool timed) {
  const auto lease = *message.lease;
  const auto sequence = message.sequence;
  // Called on the receiver queue: the control lane is reached on the main
  // queue only.
  auto reply = [life, &control, &main, peer, epoch](WireMessage answer) {
    main.async([life, &control, peer, epoch, answer = std::move(answer)]() mutable {
      if (life.lock()) control.sendWhileCurrent(peer, epoch, std::move(answer));
    });
  };
  auto heartbeat = [reply, lease, sequence] {
    reply(WireMessage(WireCommand::controlHeartbeatACK, std::nullopt, sequence, std::nullopt, lease));
  };
  auto entry = [reply, lease](const Uuid& token) {
    WireMessage ack(WireCommand::controlEntryACK, std::nullopt, std::nullopt, std::nullopt, lease);
    ack.entry = token;
    reply(std::move(ack));
  };
  NativeInputReceiver::InputApplied applied;
  if (timed) {
    applied = [reply, lease, sequence](double queueMS, double applyMS) {
      WireMessage ack(WireCommand::controlInputAppliedACK, std::nullopt, sequence, std::nullopt, lease);
      ack.inputReceiverQueueMS = queueMS;
      ack.inputReceiverApplyMS = applyMS;
      reply(std::move(ack));
    };
  }
  receiver.receive(peer, message, std::move(heartbeat), std::move(entry), std::move(applied));
}

// --- control messages ---

// Every kind here needs a lease. "controlEnd" also ends the controlling
// side's route, which the pointer feature takes after this one.
bool InputFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  if (!message.lease) return false;
  const WireCommand command = admitted.command;
  const Uuid& lease = *message.lease;
  if (isControlRequest(command)) {
    answerControlRequest(peer, message, admitted.epoch, command);
    return true;
  }
  if (isRouteKind(message)) {
    if (receiver_) receiveRoute(*receiver_, life(), context_.control, context_.mainQueue, peer, message, admitted.epoch, false);
    return true;
  }
  if (command == WireCommand::controlEnd) {
    if (receiver_) receiver_->end(peer, admitted.epoch, lease);
    return false;
  }
  if (command == WireCommand::workspaceDeparturePreferences) {
    if (message.departureVersion == 1 && receiver_) {
      const DesktopDeparturePolicy policy{.hideCursor = message.hideCursorOnLeave.value_or(true),
                                          .clearFocus = message.clearFocusOnLeave.value_or(false)};
      receiver_->setDeparturePolicy(policy, peer, admitted.epoch, lease);
    }
    return true;
  }
  return false;
}

// The receiver decides; the answer goes out only while the request's
// connection is still the peer's current one. A grant of anything but a
// keyboard request carries this device's main display.
void InputFeature::answerControlRequest(const Uuid& peer, const WireMessage& message, const Uuid& epoch,
                                        WireCommand command) {
  const Uuid lease = *message.lease;
  const bool workspace = command == WireCommand::workspacePointerRequest;
  const bool withDisplay = command != WireCommand::controlRequest;
  auto answer = guarded<bool>([this, peer, epoch, lease, withDisplay](bool granted) {
    WireMessage reply(granted ? WireCommand::controlGranted : WireCommand::controlDenied, std::nullopt, std::nullopt,
                      std::nullopt, lease);
    reply.departureVersion = 1;
    if (granted && withDisplay && mainDisplay) reply.display = mainDisplay();
    context_.control.sendWhileCurrent(peer, epoch, std::move(reply));
  });
  if (!receiver_) return answer(false);
  receiver_->begin(peer, epoch, lease, workspace, departurePolicyOf(message), std::move(answer));
}

// --- receiver callbacks ---

void InputFeature::beforeEntry(std::function<void()> continuation) {
  // This device's own pointer comes back from a peer before a peer's
  // pointer enters.
  restoreDeparture(std::nullopt);
  if (!reclaimInput) return continuation();
  reclaimInput(std::move(continuation));
}

void InputFeature::layoutResult(const Uuid& peer, const Uuid& lease, bool applied) {
  WireMessage status(WireCommand::keyboardLayoutStatus, std::nullopt, std::nullopt, std::nullopt, lease);
  status.keyboardLayoutVersion = applied ? 1 : 0;
  send(peer, std::move(status));
}

void InputFeature::entered(const Uuid&) { restoreDeparture(std::nullopt); }

void InputFeature::departed(const Uuid& peer, DesktopDeparturePolicy policy) {
  const auto& current = state();
  if (!current.workspace.pointerRuntimeEnabled || !current.rules.receiving.contains(peer) ||
      !current.workspace.connected.contains(peer)) {
    return;
  }
  logger().notice("Workspace departure peer={} hideCursor={} clearFocus={}",
                  {pub(peer.toString()), pub(policy.hideCursor ? "true" : "false"),
                   pub(policy.clearFocus ? "true" : "false")});
  if (departure_) departure_->leave(peer, policy);
}

void InputFeature::policyChanged(const Uuid& peer, DesktopDeparturePolicy policy) {
  if (!policy.hideCursor) restoreDeparture(peer);
}

void InputFeature::leaseEnded(const Uuid& peer, const Uuid&) { restoreDeparture(peer); }

void InputFeature::restoreDeparture(const std::optional<Uuid>& peer) {
  if (departure_) departure_->restore(peer);
}

void InputFeature::releaseActiveInput(std::function<void()> completion) {
  if (!receiver_) return completion();
  receiver_->releaseActiveInput(std::move(completion));
}

// --- connections, authorization, pauses ---

void InputFeature::peerConnected(const Uuid& peer, const Uuid& epoch) {
  if (receiver_) receiver_->connected(peer, epoch);
}

void InputFeature::peerClosed(const Uuid& peer) {
  if (receiver_) receiver_->disconnected(peer);
}

void InputFeature::rulesApplied(const WorkspaceRules&) {
  if (receiver_) receiver_->setAuthorization(state().rules.receiving);
}

void InputFeature::stopped() {
  if (receiver_) receiver_->stop(false);
}

void InputFeature::inputPaused(bool preservingConnections) {
  if (receiver_) receiver_->stop(preservingConnections);
}

}  // namespace quandrel
