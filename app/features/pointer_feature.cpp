#include "app/features/pointer_feature.h"

#include "engine/pointer/native_workspace_pointer_capture.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

// Seconds a peer has to answer a route request.
constexpr double kRouteAnswerWindow = 2.0;

void sendControlEnd(WorkspaceContext& context, const Uuid& peer, const Uuid& lease) {
  context.control.send(peer, WireMessage(WireCommand::controlEnd, std::nullopt, std::nullopt, std::nullopt, lease));
}

}  // namespace

void addDeparturePreferences(WireMessage& message, const PeerPreferences& preferences) {
  message.hideCursorOnLeave = preferences.hidesCursorOnLeave();
  message.clearFocusOnLeave = preferences.clearsFocusOnLeave();
  message.departureVersion = 1;
}

PointerFeature::PointerFeature(WorkspaceContext& context, Links links)
    : WorkspaceFeature(context), links_(std::move(links)) {
  auto& in = *links_.input;
  auto& main = context.mainQueue;
  shortcuts_ = std::make_unique<DesktopShortcutRegistry>(links_.hotKeys, in.hotKeys.get());
  shortcuts_->onPressed = guarded<const Uuid&>([this](const Uuid& peer) {
    if (screen_) screen_->desktopShortcutPressed(peer);
  });
  if (in.inputSources) {
    layoutMonitor_ = KeyboardLayoutMonitor::make({
        .mainQueue = main,
        .scheduler = context.clock,
        .readCurrent = [layouts = std::weak_ptr(in.layouts)]() -> std::optional<std::string> {
          auto owner = layouts.lock();
          return owner ? owner->current() : std::nullopt;
        },
        .sources = in.inputSources.get(),
        .hotKeys = in.hotKeys.get(),
    });
    layoutMonitor_->onChange = weakly(&PointerFeature::localLayoutChanged);
  }
  if (!in.permissions || !links_.cursor || !links_.tap) return;
  controller_ = WorkspacePointerController::make({
      .makeQueue = context.makeQueue,
      .mainQueue = main,
      .send = [lane = context.control.weakLane()](const Uuid& peer, WireMessage message) {
        if (auto target = lane.lock()) target->send(std::move(message), peer);
      },
      .makeCapture = captureFactory(),
      .permissions = *in.permissions,
      .secureInputActive = {},
      .mainDisplayBounds = links_.mainDisplay,
  });
  auto& controller = *controller_;
  controller.prepareClipboardPaste = [life = life(), this](const Uuid& peer, std::function<void(bool)> done) {
    if (life.lock() && links_.prepareClipboardPaste) return links_.prepareClipboardPaste(peer, std::move(done));
    done(false);
  };
  controller.onPresentationDisplay = weakly(&PointerFeature::crossingPresentationDisplay);
  controller.onActivated = weakly(&PointerFeature::crossingActivated);
  controller.onReturned = weakly(&PointerFeature::crossingReturned);
  controller.onTargetLost = weakly(&PointerFeature::crossingTargetLost);
  controller.onTargetReady = weakly(&PointerFeature::crossingTargetReady);
  controller.onEmergencyStop = weakly(&PointerFeature::emergencyStop);
  controller.onStatus = weakly(&PointerFeature::crossingStatus);
}

// Each capture runs its own loop of the one tap and owns a cursor ownership
// over the one cursor presentation. Desktop shortcuts stay on this device.
WorkspacePointerCaptureFactory PointerFeature::captureFactory() {
  NativeWorkspacePointerCapture::Environment environment;
  environment.desktopShortcutChords = [shortcuts = shortcuts_.get()] { return shortcuts->chords(); };
  environment.desktopShortcutHeld = [life = life(), this, &main = context_.mainQueue](
                                        const InputSourceShortcuts::Chord& chord, bool pressed) {
    main.async([life, this, chord, pressed] {
      if (life.lock()) shortcuts_->heldElsewhere(chord, pressed);
    });
  };
  environment.recorder = &context_.recorder;
  environment.viewEscape = [escape = viewEscape_] { return *escape && (*escape)(); };
  return NativeWorkspacePointerCapture::factory(links_.tap, links_.cursor, std::move(environment));
}

void PointerFeature::prepare() {
  refreshDesktopShortcuts(false);
  context_.control.lane().onKeyboardLayoutCapability = weakly(&PointerFeature::keyboardCapability);
}

void PointerFeature::setStatus(PointerStatusLine status) {
  change([&](WorkspaceState& s) { s.pointer.status = std::move(status); });
}

// --- desktop shortcuts and the keyboard layout ---

// Every shortcut is unregistered and, unless suspended, the saved ones are
// registered again in peer order: an earlier peer wins a shared chord.
void PointerFeature::refreshDesktopShortcuts(bool suspended) {
  shortcuts_->removeAll();
  if (suspended) return;
  PeerMap<DesktopShortcutError> errors;
  for (const auto& peer : state().workspace.peers) {
    const auto shortcut = preferences().preferences(peer.id()).desktopShortcut;
    if (shortcut && !shortcuts_->set(*shortcut, peer.id())) errors[peer.id()] = DesktopShortcutError::unavailable;
  }
  change([&](WorkspaceState& s) { s.pointer.desktopShortcutErrors = std::move(errors); });
}

void PointerFeature::setDesktopShortcut(const std::optional<DesktopShortcut>& shortcut, const Uuid& peer) {
  change([&](WorkspaceState& s) { s.pointer.desktopShortcutStatus.erase(peer); });
  if (shortcut && !shortcuts_->set(*shortcut, peer)) {
    change([&](WorkspaceState& s) { s.pointer.desktopShortcutErrors[peer] = DesktopShortcutError::unavailable; });
    return;
  }
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.desktopShortcut = shortcut; })) {
    refreshDesktopShortcuts(false);
    return;
  }
  if (!shortcut) shortcuts_->remove(peer);
  change([&](WorkspaceState& s) { s.pointer.desktopShortcutErrors.erase(peer); });
}

void PointerFeature::localLayoutChanged(const std::string&) {
  logger().notice("Local keyboard layout change observed");
  refreshKeyboardLayout();
}

// The local keyboard layout and the peers that follow it go to the crossing
// controller.
void PointerFeature::refreshKeyboardLayout() {
  if (!controller_) return;
  std::set<Uuid> sync;
  for (const auto& peer : state().workspace.peers) {
    if (preferences().preferences(peer.id()).synchronizesKeyboardLayout()) sync.insert(peer.id());
  }
  std::optional<std::string> layout;
  if (links_.input->layouts) layout = links_.input->layouts->current();
  controller_->keyboardLayout(std::move(layout), std::move(sync));
}

void PointerFeature::keyboardCapability(const Uuid& peer, bool supported) {
  change([&](WorkspaceState& s) {
    if (supported) {
      s.pointer.layoutUnsupported.erase(peer);
    } else {
      s.pointer.layoutUnsupported.insert(peer);
    }
  });
  logger().notice("Keyboard layout capability peer={} supported={}",
                  {pub(peer.toString()), pub(supported ? "true" : "false")});
}

void PointerFeature::syncKeyboardLayout(const Uuid& peer, bool on) {
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.syncKeyboardLayout = on; })) return;
  change([&](WorkspaceState& s) { s.pointer.layoutIssues.erase(peer); });
}

void PointerFeature::departurePreference(const Uuid& peer, std::optional<bool> hideCursor,
                                         std::optional<bool> clearFocus) {
  const bool saved = context_.settings.savePeer(peer, [&](PeerPreferences& rules) {
    if (hideCursor) rules.hideCursorOnLeave = *hideCursor;
    if (clearFocus) rules.clearFocusOnLeave = *clearFocus;
  });
  if (!saved) return;
  if (const auto* route = workspaceTarget(peer)) {
    WireMessage message(WireCommand::workspaceDeparturePreferences, std::nullopt, std::nullopt, std::nullopt,
                        route->lease);
    addDeparturePreferences(message, preferences().preferences(peer));
    send(peer, std::move(message));
  }
}

// --- routes ---

bool PointerFeature::captureAuthorized() const {
  return links_.input->permissions && links_.input->permissions->isTrusted();
}

void PointerFeature::requestWorkspacePointer(const Uuid& peer) {
  if (!state().workspace.pointerRuntimeEnabled || !state().workspace.connected.contains(peer)) return;
  const auto& access = state().workspace.peerAccess;
  if (auto found = access.find(peer); found != access.end() && !found->second.control) return;
  if (!captureAuthorized()) return;
  if (pendingWorkspacePointer_.contains(peer) || workspaceTargets_.contains(peer)) return;
  const Uuid token = Uuid::random();
  pendingWorkspacePointer_[peer] = token;
  WireMessage request(WireCommand::workspacePointerRequest, std::nullopt, std::nullopt, std::nullopt, token);
  addDeparturePreferences(request, preferences().preferences(peer));
  send(peer, std::move(request));
  later(kRouteAnswerWindow, [this, peer, token] {
    auto pending = pendingWorkspacePointer_.find(peer);
    if (pending == pendingWorkspacePointer_.end() || pending->second != token) return;
    pendingWorkspacePointer_.erase(pending);
    sendControlEnd(context_, peer, token);
    retryWorkspacePointer(peer);
  });
}

void PointerFeature::retryWorkspacePointer(const Uuid& peer) {
  if (!state().workspace.pointerRuntimeEnabled || !state().workspace.connected.contains(peer)) return;
  if (workspaceTargets_.contains(peer)) return;
  const int attempt = workspacePointerRetries_[peer];
  if (attempt > kMaximumQuickRetries) {
    setStatus(UserText(PointerStatus::waitingForPeer, {context_.peers.displayName(peer, preferences())}));
    later(kSlowRetryDelay, [this, peer] {
      if (!state().workspace.pointerRuntimeEnabled || !state().workspace.connected.contains(peer)) return;
      if (workspaceTargets_.contains(peer) || pendingWorkspacePointer_.contains(peer)) return;
      requestWorkspacePointer(peer);
    });
    return;
  }
  workspacePointerRetries_[peer] = attempt + 1;
  setStatus(PointerStatus::preparingEdges);
  later(retryDelay(attempt), [this, peer] { requestWorkspacePointer(peer); });
}

void PointerFeature::refreshWorkspacePointer() {
  if (!state().workspace.pointerRuntimeEnabled) {
    if (controller_) controller_->stop(true);
    return;
  }
  for (auto& [peer, target] : workspaceTargets_) {
    const auto rules = preferences().preferences(peer);
    target.placement = links_.placement(peer);
    target.screenScaling = rules.resolvedScreenScaling();
    target.edgeHandoffEnabled = rules.edgeHandoffEnabled();
  }
  if (controller_) {
    std::vector<WorkspacePointerTarget> targets;
    for (const auto& [peer, target] : workspaceTargets_) targets.push_back(target);
    std::vector<DevicePlacement> occupied;
    for (const auto& peer : state().workspace.peers) occupied.push_back(links_.placement(peer.id()));
    controller_->update(std::move(targets), links_.mainDisplay(), links_.displays(), std::move(occupied));
  }
  refreshKeyboardLayout();
}

void PointerFeature::armAvailablePointer() {
  if (!state().workspace.pointerRuntimeEnabled) return;
  for (const auto& peer : state().workspace.peers) {
    if (state().workspace.connected.contains(peer.id())) requestWorkspacePointer(peer.id());
  }
}

const WorkspacePointerTarget* PointerFeature::workspaceTarget(const Uuid& peer) const {
  auto found = workspaceTargets_.find(peer);
  return found == workspaceTargets_.end() ? nullptr : &found->second;
}

void PointerFeature::peerDisplayChanged(const Uuid& peer, const WireMessage& message) {
  if (!message.display || !message.display->isValid()) return;
  auto target = workspaceTargets_.find(peer);
  if (target == workspaceTargets_.end()) return;
  const DisplayPacket& now = *message.display;
  const DisplayPacket& was = target->second.display;
  if (now.x == was.x && now.y == was.y && now.width == was.width && now.height == was.height) return;
  target->second.display = now;
  target->second.screenScaling = RemoteScreenScaling::original;
  target->second.edgeHandoffEnabled = true;
  refreshWorkspacePointer();
  logger().notice("Paired display geometry updated without resetting input lease", {});
}

// A grant of the route asked for by "workspacePointerRequest": recorded as a
// pointer target when its display is usable.
bool PointerFeature::grantWorkspacePointer(const Uuid& peer, const WireMessage& message) {
  auto pending = pendingWorkspacePointer_.find(peer);
  if (pending == pendingWorkspacePointer_.end() || pending->second != *message.lease) return false;
  if (!message.display || !message.display->isValid()) return false;
  const bool departure = message.departureVersion == 1;
  change([&](WorkspaceState& s) {
    if (departure) {
      s.pointer.departureSupported.insert(peer);
    } else {
      s.pointer.departureSupported.erase(peer);
    }
  });
  logger().notice("Workspace input granted peer={}", {pub(peer.toString())});
  pendingWorkspacePointer_.erase(pending);
  workspacePointerRetries_.erase(peer);
  const Uuid lease = *message.lease;
  workspaceTargets_.insert_or_assign(peer, WorkspacePointerTarget{.peer = peer,
                                                                  .lease = lease,
                                                                  .placement = links_.placement(peer),
                                                                  .display = *message.display,
                                                                  .screenScaling = RemoteScreenScaling::original,
                                                                  .edgeHandoffEnabled = true});
  if (departure) {
    WireMessage preferencesMessage(WireCommand::workspaceDeparturePreferences, std::nullopt, std::nullopt,
                                   std::nullopt, lease);
    addDeparturePreferences(preferencesMessage, preferences().preferences(peer));
    send(peer, std::move(preferencesMessage));
  }
  refreshWorkspacePointer();
  return true;
}

bool PointerFeature::denyWorkspacePointer(const Uuid& peer, const Uuid& lease) {
  auto pending = pendingWorkspacePointer_.find(peer);
  if (pending == pendingWorkspacePointer_.end() || pending->second != lease) return false;
  logger().notice("Workspace input denied peer={}", {pub(peer.toString())});
  pendingWorkspacePointer_.erase(pending);
  retryWorkspacePointer(peer);
  return true;
}

void PointerFeature::routeEnded(const Uuid& peer, const Uuid& lease) {
  const auto* route = workspaceTarget(peer);
  if (route == nullptr || route->lease != lease) return;
  change([&](WorkspaceState& s) { s.pointer.inputReady.erase(peer); });
  workspaceTargets_.erase(peer);
  if (controller_) controller_->disconnected(peer, links_.mainDisplay());
  retryWorkspacePointer(peer);
}

void PointerFeature::layoutStatus(const Uuid& peer, const WireMessage& message) {
  const auto* route = workspaceTarget(peer);
  if (route == nullptr || route->lease != *message.lease) return;
  const bool applied = message.keyboardLayoutVersion == 1;
  change([&](WorkspaceState& s) {
    if (applied) {
      s.pointer.layoutIssues.erase(peer);
    } else {
      s.pointer.layoutIssues.insert(peer);
    }
  });
}

// Route messages of the controlling side; every one needs a lease. A grant
// or denial that does not answer a route request belongs to the timed
// hand-off, which comes after this feature.
bool PointerFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  if (admitted.command == WireCommand::workspaceDisplay) {
    peerDisplayChanged(peer, message);
    return false;  // the name and the display list are the kernel's
  }
  if (!message.lease) return false;
  const Uuid& lease = *message.lease;
  switch (admitted.command) {
    case WireCommand::controlGranted: return grantWorkspacePointer(peer, message);
    case WireCommand::controlDenied: return denyWorkspacePointer(peer, lease);
    case WireCommand::controlEntryACK:
      if (message.entry && controller_) controller_->entryAcknowledged(peer, lease, *message.entry);
      return true;
    case WireCommand::controlHeartbeatACK:
      if (controller_) controller_->acknowledged(peer, lease, message.sequence);
      return false;
    case WireCommand::controlEnd: routeEnded(peer, lease); return false;
    case WireCommand::keyboardLayoutStatus: layoutStatus(peer, message); return true;
    default: return false;
  }
}

std::function<bool(const Uuid&, const WireMessage&)> PointerFeature::realtimeAcknowledgements() {
  return [controller = std::weak_ptr(controller_)](const Uuid& peer, const WireMessage& message) {
    if (!message.lease) return false;
    const auto command = message.command();
    const Uuid& lease = *message.lease;
    auto workspace = controller.lock();
    if (command == WireCommand::controlInputAppliedACK) {
      if (workspace && message.sequence && message.inputReceiverQueueMS && message.inputReceiverApplyMS) {
        workspace->inputApplied(peer, lease, *message.sequence, *message.inputReceiverQueueMS,
                                *message.inputReceiverApplyMS);
      }
      return true;
    }
    if (command == WireCommand::controlEntryACK) {
      if (workspace && message.entry) workspace->entryAcknowledged(peer, lease, *message.entry);
      return true;
    }
    if (command == WireCommand::controlHeartbeatACK) {
      if (workspace) workspace->acknowledged(peer, lease, message.sequence);
      return true;
    }
    return false;
  };
}

// --- connections, access records and pauses ---

// A route is asked for shortly after the control channel is ready.
void PointerFeature::peerConnected(const Uuid& peer, const Uuid& epoch) {
  change([&](WorkspaceState& s) { s.pointer.inputReady.erase(peer); });
  workspaceTargets_.erase(peer);
  pendingWorkspacePointer_.erase(peer);
  workspacePointerRetries_.erase(peer);
  later(kPointerRequestDelay, [this, peer, epoch] {
    if (context_.control.isCurrent(peer, epoch)) requestWorkspacePointer(peer);
  });
}

// A closed connection ends the route silently in the controller, whose
// capture then gives the pointer back without a report of its own: control
// of the peer ends here.
void PointerFeature::peerClosed(const Uuid& peer) {
  change([&](WorkspaceState& s) {
    s.pointer.layoutUnsupported.erase(peer);
    s.pointer.inputReady.erase(peer);
  });
  if (controller_) controller_->disconnected(peer, links_.mainDisplay());
  if (remoteControlPeer_ == peer) crossingReturned(peer);
  pendingWorkspacePointer_.erase(peer);
  workspacePointerRetries_.erase(peer);
  if (workspaceTargets_.erase(peer) > 0) refreshWorkspacePointer();
}

void PointerFeature::peerForgotten(const Uuid& peer) {
  change([&](WorkspaceState& s) {
    s.pointer.desktopShortcutErrors.erase(peer);
    s.pointer.desktopShortcutStatus.erase(peer);
  });
}

void PointerFeature::peerReset(const Uuid& peer) {
  change([&](WorkspaceState& s) {
    s.pointer.desktopShortcutErrors.erase(peer);
    s.pointer.layoutIssues.erase(peer);
  });
}

// The peer's access record changed: a withdrawn control ends the request and
// the route; a newly granted one asks again from the first retry.
void PointerFeature::accessChanged(const Uuid& peer, const std::optional<WorkspaceAccess>& previous) {
  const bool allowedBefore = previous && previous->control;
  const auto& access = state().workspace.peerAccess;
  const auto found = access.find(peer);
  const bool allowed = found != access.end() && found->second.control;
  if (!allowed) {
    if (auto pending = pendingWorkspacePointer_.find(peer); pending != pendingWorkspacePointer_.end()) {
      sendControlEnd(context_, peer, pending->second);
      pendingWorkspacePointer_.erase(pending);
    }
    if (workspaceTargets_.erase(peer) > 0) {
      change([&](WorkspaceState& s) { s.pointer.inputReady.erase(peer); });
      refreshWorkspacePointer();
    }
    return;
  }
  if (allowedBefore) return;
  workspacePointerRetries_[peer] = 0;
  requestWorkspacePointer(peer);
}

void PointerFeature::stopped() {
  change([](WorkspaceState& s) { s.pointer.inputReady.clear(); });
  pointerStopped();
}

void PointerFeature::inputPaused(bool) {
  change([](WorkspaceState& s) {
    s.pointer.desktopShortcutStatus.clear();
    s.pointer.inputReady.clear();
    s.pointer.sendingKeys = false;
    s.pointer.sendingPointer = false;
  });
  setStatus(PointerStatus::stopped);
  pointerStopped();
}

void PointerFeature::inputResumed() {
  setStatus(state().workspace.connected.empty() ? PointerStatus::waitingForConnection : PointerStatus::preparingEdges);
  armAvailablePointer();
}

void PointerFeature::pointerStopped() {
  if (controller_) controller_->stop(true);
  pendingWorkspacePointer_.clear();
  workspacePointerRetries_.clear();
  workspaceTargets_.clear();
  // The stopped capture gives the pointer back; its own report of that may
  // be dropped as overtaken by this stop.
  if (remoteControlPeer_) logger().notice("Pointer returned peer={}", {pub(remoteControlPeer_->toString())});
  setRemoteControlPeer(std::nullopt);
}

void PointerFeature::emergencyStop() { context_.runtime.pauseInput(); }

// --- the crossing controller ---

void PointerFeature::crossingStatus(WorkspacePointerStatus status) { setStatus(UserText(status)); }

void PointerFeature::crossingPresentationDisplay(const DisplayPacket& display) {
  if (screen_) screen_->presentOn(display);
}

// The controller confirmed that the pointer entered the peer.
void PointerFeature::crossingActivated(const Uuid& peer) {
  // Any hiding of this device's cursor for an earlier controller ends.
  if (links_.restoreDeparture) links_.restoreDeparture();
  if (links_.yieldSharedWindowInput) links_.yieldSharedWindowInput();
  setRemoteControlPeer(peer);
  logger().notice("Pointer entry confirmed peer={}", {pub(peer.toString())});
  setStatus(UserText(PointerStatus::crossingActive, {context_.peers.displayName(peer, preferences())}));
  if (screen_) screen_->controlEntered(peer);
}

void PointerFeature::crossingReturned(const Uuid& peer) {
  setRemoteControlPeer(std::nullopt);
  logger().notice("Pointer returned peer={}", {pub(peer.toString())});
  setStatus(PointerStatus::returned);
  if (screen_) screen_->controlReturned(peer);
}

// The controller dropped the peer's route itself; a new one is asked for.
void PointerFeature::crossingTargetLost(const Uuid& peer) {
  const bool running = state().workspace.pointerRuntimeEnabled && state().workspace.connected.contains(peer);
  const bool controlled = running && remoteControlPeer_ == peer;
  if (controlled) setRemoteControlPeer(std::nullopt);
  if (screen_) screen_->routeLost(peer, running, controlled);
  if (!running) return;
  change([&](WorkspaceState& s) { s.pointer.inputReady.erase(peer); });
  workspaceTargets_.erase(peer);
  retryWorkspacePointer(peer);
}

void PointerFeature::crossingTargetReady(const Uuid& peer, const Uuid& lease) {
  auto target = workspaceTargets_.find(peer);
  if (target == workspaceTargets_.end() || target->second.lease != lease) return;
  change([&](WorkspaceState& s) {
    s.pointer.inputReady.insert(peer);
    s.pointer.desktopShortcutStatus.erase(peer);
  });
}

// Every feature hears of the controlled peer (the keyboard focus, the
// screen hand-off and the screen environment follow it).
// While this computer controls a peer, its keyboard layout is looked at
// often, so that a switch the desktop does not announce reaches the peer
// before the next key.
void PointerFeature::setRemoteControlPeer(const std::optional<Uuid>& peer) {
  remoteControlPeer_ = peer;
  if (layoutMonitor_) layoutMonitor_->setControlling(peer.has_value());
  context_.runtime.controlChanged(peer);
}

// --- PointerCrossing ---

void PointerFeature::enterDesktop(const Uuid& peer, Point point, std::function<void(bool)> started) {
  if (!controller_) return started(false);
  controller_->enterDesktop(peer, point, std::move(started));
}

void PointerFeature::returnToLocal(const std::optional<Point>& point) {
  if (controller_) controller_->returnToLocal(point, nullptr);
}

void PointerFeature::presentSystemCursor(const Uuid& peer, bool shown) {
  if (controller_) controller_->presentSystemCursor(peer, shown);
}

std::optional<DisplayPacket> PointerFeature::routeDisplay(const Uuid& peer) const {
  if (const auto* target = workspaceTarget(peer)) return target->display;
  return std::nullopt;
}

// --- diagnostics ---

void PointerFeature::configureInputDiagnostics(const std::map<Uuid, double>& deadlines) {
  if (controller_) controller_->configureInputDiagnostics(deadlines);
}

void PointerFeature::collectInputDiagnostics(
    std::function<void(std::map<Uuid, InputDiagnosticSnapshot>)> completion) {
  if (controller_) return controller_->collectInputDiagnostics(std::move(completion));
  context_.mainQueue.async([completion = std::move(completion)] { completion({}); });
}

}  // namespace quandrel
