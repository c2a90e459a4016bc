// Construction of the pointer crossing engines: the crossing controller with
// its capture factory over the platform's input tap and cursor, its
// callbacks, and the real-time hooks through which route acknowledgements
// reach the pointer engines on the lane's own queue.

#include "app/workspace_input_engines.h"
#include "app/platform_service_or_none.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/pointer/native_workspace_pointer_capture.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

DisplayPacket WorkspacePointerEngines::mainDisplay() const {
  std::lock_guard lock(displaysLock);
  for (const auto& display : localDisplays) {
    if (display.id == LocalWorkspaceDisplay::kMainId) return display.bounds;
  }
  return fallbackMainDisplay;
}

void WorkspaceModel::buildPointer() {
  pointer_ = std::make_unique<WorkspacePointerEngines>();
  auto& engines = *pointer_;
  auto& platform = environment_.platform;
  engines.cursor = serviceOrNone(platform.createCursorPresentation(), "cursor-presentation", logger_);
  engines.tap = serviceOrNone(platform.createInputTap(), "input-tap", logger_);
  engines.displays =
      serviceOrNone(platform.createDisplayServices(environment_.mainQueue), "display-services", logger_);
  engines.shortcuts = std::make_unique<DesktopShortcutRegistry>(
      [&platform, &main = environment_.mainQueue] { return platform.createHotKeys(main); }, input_->hotKeys.get());
  engines.shortcuts->onPressed = [weak = weak_from_this()](const Uuid& peer) {
    if (auto self = weak.lock()) self->toggleRemoteDesktop(peer);
  };
  watchLocalDisplays();
  if (!input_->permissions || !engines.cursor || !engines.tap) return;
  buildTimedPointer();
  engines.controller = WorkspacePointerController::make({
      .makeQueue = environment_.makeQueue,
      .mainQueue = environment_.mainQueue,
      .send = [transport = std::weak_ptr(transport_)](const Uuid& peer, WireMessage message) {
        if (auto lane = transport.lock()) lane->send(std::move(message), peer);
      },
      .makeCapture = captureFactory(),
      .permissions = *input_->permissions,
      .secureInputActive = {},
      .mainDisplayBounds = [&engines] { return engines.mainDisplay(); },
  });
  auto& controller = *engines.controller;
  controller.prepareClipboardPaste = [weak = weak_from_this()](const Uuid& peer, std::function<void(bool)> done) {
    if (auto self = weak.lock()) return self->prepareClipboardPaste(peer, std::move(done));
    done(false);
  };
  controller.onPresentationDisplay = weakly(&WorkspaceModel::crossingPresentationDisplay);
  controller.onActivated = weakly(&WorkspaceModel::crossingActivated);
  controller.onReturned = weakly(&WorkspaceModel::crossingReturned);
  controller.onTargetLost = weakly(&WorkspaceModel::crossingTargetLost);
  controller.onTargetReady = weakly(&WorkspaceModel::crossingTargetReady);
  controller.onEmergencyStop = weakly(&WorkspaceModel::stopInput);
  controller.onStatus = [weak = weak_from_this()](const std::string& text) {
    if (auto self = weak.lock()) self->setPointerStatus(localizedText(text), PointerStatusKind::other);
  };
}

// Each capture runs its own loop of the one tap and owns a cursor ownership
// over the one cursor presentation. Desktop shortcuts stay on this device.
WorkspacePointerCaptureFactory WorkspaceModel::captureFactory() {
  NativeWorkspacePointerCapture::Environment environment;
  environment.desktopShortcutChords = [shortcuts = pointer_->shortcuts.get()] { return shortcuts->chords(); };
  environment.recorder = &environment_.recorder;
  return NativeWorkspacePointerCapture::factory(pointer_->tap, pointer_->cursor, std::move(environment));
}

// The timed pointer hand-off over one edge, on the same tap and cursor.
void WorkspaceModel::buildTimedPointer() {
  auto& engines = *pointer_;
  engines.handoff = PointerHandoffExperiment::make({
      .makeQueue = environment_.makeQueue,
      .mainQueue = environment_.mainQueue,
      .capture = {.tap = *engines.tap,
                  .permissions = *input_->permissions,
                  .cursor = engines.cursor,
                  .mainQueue = environment_.mainQueue,
                  .secureInput = {}},
      .send = [transport = std::weak_ptr(transport_)](const Uuid& peer, WireMessage message) {
        if (auto lane = transport.lock()) lane->send(std::move(message), peer);
      },
  });
  engines.handoff->onActivated = weakly(&WorkspaceModel::timedPointerActivated);
  engines.handoff->onReturned = weakly(&WorkspaceModel::timedPointerReturned);
  engines.handoff->onStopped = weakly(&WorkspaceModel::timedPointerStopped);
}

// Every shortcut is unregistered and, unless suspended, the saved ones are
// registered again in peer order: an earlier peer wins a shared chord.
void WorkspaceModel::refreshDesktopShortcuts(bool suspended) {
  auto& registry = *pointer_->shortcuts;
  registry.removeAll();
  if (suspended) return;
  WorkspaceState::PeerMap<std::string> errors;
  for (const auto& peer : state_.peers) {
    const auto shortcut = preferences_.preferences(peer.id()).desktopShortcut;
    if (shortcut && !registry.set(*shortcut, peer.id())) {
      errors[peer.id()] = localizedText("Shortcut unavailable. Choose another combination.");
    }
  }
  change([&](WorkspaceState& s) { s.desktopShortcutErrors = std::move(errors); });
}

// This device's displays are read now and after every change the display
// services report.
void WorkspaceModel::watchLocalDisplays() {
  auto& engines = *pointer_;
  if (!engines.displays) return;
  {
    std::lock_guard lock(engines.displaysLock);
    engines.localDisplays = LocalDisplayLayout::current(*engines.displays, ScreenEnvironment::Lid::unknown);
  }
  const DisplayPacket main = engines.mainDisplay();
  logger_.notice("Local displays count={} main={}x{}",
                 {pub(static_cast<std::int64_t>(engines.localDisplays.size())), pub(main.width), pub(main.height)});
  auto watch = engines.displays->watchChanges([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refreshLocalDisplayLayout(ScreenEnvironment::Lid::unknown);
  });
  if (watch) {
    engines.displayWatch = std::move(*watch);
  } else {
    logger_.notice("Display changes are not watched reason={}", {pub(watch.error().reason)});
  }
}

// The display tiles are published only when they changed; the routes, the
// controller and the connected peers then learn them.
void WorkspaceModel::refreshLocalDisplayLayout(ScreenEnvironment::Lid lid) {
  auto& engines = *pointer_;
  if (!engines.displays) return;
  auto current = LocalDisplayLayout::current(*engines.displays, lid);
  {
    std::lock_guard lock(engines.displaysLock);
    if (current == engines.localDisplays) return;
    engines.localDisplays = std::move(current);
  }
  announce();
  refreshWorkspacePointer();
  for (const auto& peer : state_.connected) sendWorkspaceMetadata(peer);
}

// Acknowledgements of routes this device drives are taken on the lane's
// queue, in order, so the controller's liveness never waits behind the main
// queue. The engines are made once and never replaced; nothing here touches
// model state.
bool WorkspaceModel::routeAcknowledgement(const std::weak_ptr<WorkspacePointerController>& controller,
                                          const std::weak_ptr<KeyboardExperiment>& keyboard,
                                          const std::weak_ptr<PointerHandoffExperiment>& handoff, const Uuid& peer,
                                          const WireMessage& message) {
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
    if (auto timed = keyboard.lock()) timed->acknowledged(peer, lease);
    if (auto timed = handoff.lock()) timed->acknowledged(peer, lease);
    if (workspace) workspace->acknowledged(peer, lease, message.sequence);
    return true;
  }
  return false;
}

}  // namespace quandrel
