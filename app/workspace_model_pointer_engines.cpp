// Construction of the pointer crossing engines: the crossing controller with
// its capture factory over the platform's input tap and cursor, its
// callbacks, and the real-time hooks through which route acknowledgements
// reach the pointer engines on the lane's own queue.

#include "app/workspace_input_engines.h"
#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "engine/pointer/cursor_ownership.h"
#include "engine/pointer/local_display_layout.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

// A platform service, or none (logged) when this desktop lacks it.
template <typename Service>
std::unique_ptr<Service> pointerServiceOrNone(platform::Created<Service> created, std::string_view name,
                                              const Logger& logger) {
  if (created) return std::move(*created);
  logger.notice("Pointer service unavailable service={} reason={}", {pub(name), pub(created.error().reason)});
  return nullptr;
}

}  // namespace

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
  engines.cursor = pointerServiceOrNone(platform.createCursorPresentation(), "cursor-presentation", logger_);
  // The local display services and the timed pointer hand-off join here.
  if (!input_->permissions || !engines.cursor) return;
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

// Each capture gets a tap of its own and the cursor ownership over the one
// cursor presentation. The capture itself joins here with the native
// pointer capture; until then none is built and the controller waits.
WorkspacePointerCaptureFactory WorkspaceModel::captureFactory() {
  return [](const DisplayPacket&, const std::vector<WorkspacePointerTarget>&,
            const std::vector<LocalWorkspaceDisplay>&,
            const std::vector<DevicePlacement>&) -> std::shared_ptr<WorkspacePointerCapture> { return nullptr; };
}

// Acknowledgements of routes this device drives are taken on the lane's
// queue, in order, so the controller's liveness never waits behind the main
// queue. The engines are made once and never replaced; nothing here touches
// model state.
bool WorkspaceModel::routeAcknowledgement(const std::weak_ptr<WorkspacePointerController>& controller,
                                          const std::weak_ptr<KeyboardExperiment>& keyboard, const Uuid& peer,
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
    // The timed pointer hand-off takes it here once it is built.
    if (workspace) workspace->acknowledged(peer, lease, message.sequence);
    return true;
  }
  return false;
}

}  // namespace quandrel
