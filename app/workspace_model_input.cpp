// The input engines of the workspace model: the input receiver with its
// callbacks, the keyboard layouts and their monitor, the keyboard hand-off,
// and the input route messages relayed between the lanes and the engines.

#include "app/workspace_input_engines.h"
#include "app/platform_service_or_none.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

bool isRouteKind(const std::optional<WireCommand>& command) {
  return command == WireCommand::controlInput || command == WireCommand::controlHeartbeat ||
         command == WireCommand::controlDeactivate;
}

}  // namespace

void WorkspaceModel::buildPointerAndKeyboard() {
  input_ = std::make_unique<WorkspaceInputEngines>();
  auto& in = *input_;
  auto& platform = environment_.platform;
  in.poster = serviceOrNone(platform.createEventPoster(), "event-poster", logger_);
  in.cursor = serviceOrNone(platform.createCursorControl(), "cursor", logger_);
  in.permissions = serviceOrNone(platform.createPermissionProbe(), "permissions", logger_);
  in.inputSources = serviceOrNone(platform.createInputSources(environment_.mainQueue), "input-sources", logger_);
  in.keyboardCapture =
      serviceOrNone(platform.createKeyboardCapture(environment_.mainQueue), "keyboard-capture", logger_);
  in.hotKeys = serviceOrNone(platform.createHotKeyPreferences(), "hot-keys", logger_);

  if (in.inputSources) {
    in.layouts = std::make_shared<KeyboardLayouts>(*in.inputSources);
    in.layoutMonitor = KeyboardLayoutMonitor::make({
        .mainQueue = environment_.mainQueue,
        .scheduler = environment_.mainClock,
        .readCurrent = [layouts = std::weak_ptr(in.layouts)]() -> std::optional<std::string> {
          auto owner = layouts.lock();
          return owner ? owner->current() : std::nullopt;
        },
        .sources = in.inputSources.get(),
        .hotKeys = in.hotKeys.get(),
    });
    in.layoutMonitor->onChange = weakly(&WorkspaceModel::localLayoutChanged);
  }
  if (in.poster && in.cursor && in.permissions) {
    in.receiver = NativeInputReceiver::make({
        .makeQueue = environment_.makeQueue,
        .mainQueue = environment_.mainQueue,
        .poster = *in.poster,
        .permissions = *in.permissions,
        .cursor = *in.cursor,
        .selectLayout = in.layouts ? KeyboardLayouts::onMainQueue(in.layouts, environment_.mainQueue) : nullptr,
    });
    NativeInputReceiver::Callbacks callbacks;
    callbacks.beforeWorkspaceEntry = [weak = weak_from_this()](std::function<void()> continuation) {
      if (auto self = weak.lock()) return self->receiverBeforeEntry(std::move(continuation));
      continuation();
    };
    callbacks.onLayoutResult = [weak = weak_from_this(), &main = environment_.mainQueue](
                                   const Uuid& peer, const Uuid& lease, bool applied) {
      main.async([weak, peer, lease, applied] {
        if (auto self = weak.lock()) self->receiverLayoutResult(peer, lease, applied);
      });
    };
    callbacks.onPointerApplied = [weak = weak_from_this()](const Uuid& peer, const Uuid&) {
      if (auto self = weak.lock()) self->scheduleCursorSample(peer);
    };
    callbacks.onWorkspaceEntered = weakly(&WorkspaceModel::receiverEntered);
    callbacks.onWorkspaceDeparted = weakly(&WorkspaceModel::receiverDeparted);
    callbacks.onDeparturePolicyChanged = weakly(&WorkspaceModel::receiverPolicyChanged);
    callbacks.onLeaseEnded = weakly(&WorkspaceModel::receiverLeaseEnded);
    in.receiver->setCallbacks(std::move(callbacks));
  }
  buildDeparturePresentation();
  if (in.keyboardCapture && in.permissions) {
    in.keyboard = KeyboardExperiment::make({
        .makeQueue = environment_.makeQueue,
        .mainQueue = environment_.mainQueue,
        .capture = *in.keyboardCapture,
        .permissions = *in.permissions,
        .send = [transport = std::weak_ptr(transport_)](const Uuid& peer, WireMessage message) {
          if (auto lane = transport.lock()) lane->send(std::move(message), peer);
        },
    });
    in.keyboard->onStopped = weakly(&WorkspaceModel::keyboardStopped);
  }
}

// The departure presentation of the controlled side, on the main queue.
// Without local-activity watching it never hides the cursor (it would have
// no way to give it back); without logind it misses sleep and switches only.
void WorkspaceModel::buildDeparturePresentation() {
  auto& platform = environment_.platform;
  std::shared_ptr<platform::CursorPresentation> cursor =
      serviceOrNone(platform.createCursorPresentation(), "cursor-presentation", logger_);
  std::shared_ptr<platform::KeyboardFocus> focus =
      serviceOrNone(platform.createKeyboardFocus(), "keyboard-focus", logger_);
  std::shared_ptr<platform::LocalActivity> activity =
      serviceOrNone(platform.createLocalActivity(environment_.mainQueue), "local-activity", logger_);
  std::shared_ptr<platform::SessionEvents> session =
      serviceOrNone(platform.createSessionEvents(environment_.mainQueue), "session-events", logger_);
  if (!cursor && !focus) return;
  input_->departure = std::make_shared<DesktopDeparturePresentation>(
      DesktopDeparturePresentation::systemOperations(std::move(cursor), std::move(focus)), std::move(activity),
      std::move(session));
}

void WorkspaceModel::restoreDeparture(const std::optional<Uuid>& peer) {
  if (input_ && input_->departure) input_->departure->restore(peer);
}

// Route messages of the input lane are taken on the lane's queue, in order,
// so they never wait behind the main queue. Nothing there touches the model:
// the receiver checks epoch and lease itself, and replies hop to the main
// queue, where they are checked against the current connection. Called once
// every input and pointer engine is built.
void WorkspaceModel::wireRealtimeInput() {
  auto receiver = std::weak_ptr(input_->receiver);
  auto keyboard = std::weak_ptr(input_->keyboard);
  auto controller = std::weak_ptr(pointer_->controller);
  auto handoff = std::weak_ptr(pointer_->handoff);
  transport_->onRealtimeMotionBatch = [receiver](const Uuid& peer, const std::vector<WireMessage>& batch) {
    auto target = receiver.lock();
    return target && target->receiveMotionBatch(peer, batch);
  };
  transport_->onRealtimeMessage = [weak = weak_from_this(), receiver, keyboard, controller, handoff,
                                   &main = environment_.mainQueue](const Uuid& peer, const WireMessage& message) {
    if (!message.lease || weak.expired()) return false;
    if (!isRouteKind(message.command())) return routeAcknowledgement(controller, keyboard, handoff, peer, message);
    auto target = receiver.lock();
    if (!target || !message.epoch) return false;
    receiveRoute(*target, weak, main, peer, message, *message.epoch, true);
    return true;
  };
}

bool WorkspaceModel::dispatchInputRoute(const Uuid& peer, const WireMessage& message,
                                        const ControlProtocolMessage& admitted) {
  const WireCommand command = admitted.command;
  const Uuid& lease = *message.lease;
  if (command == WireCommand::controlRequest || command == WireCommand::pointerRequest ||
      command == WireCommand::cursorProbeRequest || command == WireCommand::workspacePointerRequest) {
    answerControlRequest(peer, message, admitted.epoch, command);
  } else if (command == WireCommand::controlGranted) {
    controlGranted(peer, message);
  } else if (command == WireCommand::controlDenied) {
    controlDenied(peer, lease);
  } else if (isRouteKind(command)) {
    if (input_->receiver)
      receiveRoute(*input_->receiver, weak_from_this(), environment_.mainQueue, peer, message, admitted.epoch, false);
  } else if (command == WireCommand::controlEntryACK) {
    pointerEntryAcknowledged(peer, message);
  } else if (command == WireCommand::controlHeartbeatACK) {
    if (input_->keyboard) input_->keyboard->acknowledged(peer, lease);
    pointerHeartbeatAcknowledged(peer, message);
  } else if (command == WireCommand::controlEnd) {
    if (input_->receiver) input_->receiver->end(peer, admitted.epoch, lease);
    pointerRouteEnded(peer, lease);
  } else if (command == WireCommand::workspaceDeparturePreferences) {
    if (message.departureVersion == 1 && input_->receiver) {
      const DesktopDeparturePolicy policy{.hideCursor = message.hideCursorOnLeave.value_or(true),
                                          .clearFocus = message.clearFocusOnLeave.value_or(false)};
      input_->receiver->setDeparturePolicy(policy, peer, admitted.epoch, lease);
    }
  } else if (command == WireCommand::keyboardLayoutStatus) {
    pointerLayoutStatus(peer, message);
  } else {
    return false;
  }
  return true;
}

void WorkspaceModel::receiveRoute(NativeInputReceiver& receiver, std::weak_ptr<WorkspaceModel> model,
                                  MainQueue& main, const Uuid& peer, const WireMessage& message, const Uuid& epoch,
                                  bool timed) {
  const auto lease = *message.lease;
  const auto sequence = message.sequence;
  // Called on the receiver queue: the model is reached on the main queue only.
  auto reply = [model, &main, peer, epoch](WireMessage answer) {
    main.async([model, peer, epoch, answer = std::move(answer)]() mutable {
      if (auto self = model.lock()) self->replyWhileCurrent(peer, epoch, std::move(answer));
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

void WorkspaceModel::replyWhileCurrent(const Uuid& peer, const Uuid& epoch, WireMessage message) {
  auto current = remoteEpochs_.find(peer);
  if (current == remoteEpochs_.end() || current->second != epoch) return;
  sendControl(peer, std::move(message));
}

// --- receiver callbacks ---

void WorkspaceModel::receiverBeforeEntry(std::function<void()> continuation) {
  // This machine's own pointer comes back from a peer, the remote screen
  // stops and hides and shared applications yield their input here once
  // those engines are built.
  restoreDeparture(std::nullopt);
  continuation();
}

void WorkspaceModel::receiverLayoutResult(const Uuid& peer, const Uuid& lease, bool applied) {
  WireMessage status(WireCommand::keyboardLayoutStatus, std::nullopt, std::nullopt, std::nullopt, lease);
  status.keyboardLayoutVersion = applied ? 1 : 0;
  sendControl(peer, std::move(status));
}

void WorkspaceModel::receiverEntered(const Uuid&) {
  // The remote screen window hides here once it is built.
  restoreDeparture(std::nullopt);
}

void WorkspaceModel::receiverDeparted(const Uuid& peer, DesktopDeparturePolicy policy) {
  if (!state_.pointerRuntimeEnabled || !state_.receiving.contains(peer) || !state_.connected.contains(peer)) return;
  logger_.notice("Workspace departure peer={} hideCursor={} clearFocus={}",
                 {pub(peer.toString()), pub(policy.hideCursor ? "true" : "false"),
                  pub(policy.clearFocus ? "true" : "false")});
  if (input_->departure) input_->departure->leave(peer, policy);
}

void WorkspaceModel::receiverPolicyChanged(const Uuid& peer, DesktopDeparturePolicy policy) {
  if (!policy.hideCursor) restoreDeparture(peer);
}

void WorkspaceModel::receiverLeaseEnded(const Uuid& peer, const Uuid&) { restoreDeparture(peer); }

void WorkspaceModel::localLayoutChanged(const std::string&) {
  logger_.notice("Local keyboard layout change observed");
  refreshKeyboardLayout();
}

// --- connections, authorization, pauses ---

void WorkspaceModel::inputConnected(const Uuid& peer, const Uuid& epoch) {
  if (input_->receiver) input_->receiver->connected(peer, epoch);
}

void WorkspaceModel::inputClosed(const Uuid& peer) {
  if (input_->receiver) input_->receiver->disconnected(peer);
  if (input_->keyboard) input_->keyboard->disconnected(peer);
}

void WorkspaceModel::inputAuthorized(const WorkspaceState::PeerSet& receiving) {
  if (input_->receiver) input_->receiver->setAuthorization(receiving);
}

void WorkspaceModel::inputStopped(bool preservingConnections) {
  if (input_->receiver) input_->receiver->stop(preservingConnections);
  if (input_->keyboard) input_->keyboard->stop();
  if (input_->layoutMonitor) input_->layoutMonitor->setControlling(false);
}

bool WorkspaceModel::canReceiveInput() const { return input_ && input_->receiver != nullptr; }

}  // namespace quandrel
