#include "engine/remoteapps/remote_application_coordinator.h"

#include <utility>

namespace quandrel {

namespace {

constexpr std::string_view kFamilyPrefix = "app";

}  // namespace

std::shared_ptr<RemoteApplicationCoordinator> RemoteApplicationCoordinator::make(Services services) {
  auto coordinator = std::shared_ptr<RemoteApplicationCoordinator>(
      new RemoteApplicationCoordinator(std::move(services)));
  coordinator->installHooks();
  return coordinator;
}

// The sides are wired to each other here and only here: a failed send and
// the end of a stream reach the side they concern.
RemoteApplicationCoordinator::RemoteApplicationCoordinator(Services services)
    : mainQueue_(services.mainQueue),
      scheduler_(services.scheduler),
      messenger_(RemoteAppMessenger::make(services.lane, services.mainQueue)) {
  host_ = RemoteApplicationHost::make({
      .messenger = *messenger_,
      .mainQueue = services.mainQueue,
      .scheduler = services.scheduler,
      .inventoryQueue = services.inventoryQueue,
      .windows = std::move(services.windows),
      .applications = std::move(services.applications),
      .ownProcess = services.ownProcess,
      .makeWindowSource = std::move(services.makeWindowSource),
  });
  inputHost_ = RemoteApplicationInputHost::make({
      .host = host_,
      .messenger = *messenger_,
      .mainQueue = services.mainQueue,
      .scheduler = services.scheduler,
      .validationQueue = services.inputValidationQueue ? *services.inputValidationQueue : services.inventoryQueue,
      .makeInputReceiver = std::move(services.makeInputReceiver),
      .sampleCursor = std::move(services.sampleCursor),
      .diagnostics = services.diagnostics,
      .makeCursorPresentation = std::move(services.makeCursorPresentation),
  });
  client_ = RemoteApplicationClient::make({
      .messenger = *messenger_,
      .mainQueue = services.mainQueue,
      .scheduler = services.scheduler,
      .layouts = services.layouts,
  });
  const std::weak_ptr<RemoteApplicationClient> client = client_;
  messenger_->onUndelivered = [client](const Uuid& peer) {
    if (auto held = client.lock()) held->status(peer, RemoteAppStatus::channelReconnecting);
  };
  const std::weak_ptr<RemoteApplicationInputHost> input = inputHost_;
  host_->onStreamStopped = [input](const Uuid& session) {
    if (auto held = input.lock()) held->forgetStreamInput(session);
  };
  host_->onActivation = [input] {
    if (auto held = input.lock()) held->activationChanged();
  };
  host_->onStreamWindowChanged = [input](const Uuid& session, const RemoteApplicationWindow& window) {
    if (auto held = input.lock()) held->streamWindowChanged(session, window);
  };
}

RemoteApplicationCoordinator::~RemoteApplicationCoordinator() {
  messenger_->onUndelivered = nullptr;
  host_->onStreamStopped = nullptr;
  host_->onActivation = nullptr;
  host_->onStreamWindowChanged = nullptr;
}

// The hooks only classify on the lane's queue and move the work to the
// main queue, in arrival order; they hold the coordinator weakly, so once
// it has gone they consume the family and drop it. Catalogue and
// window-list requests wait in the pacer instead, and an "appUnwatch"
// withdraws its application's waiting request. A viewer's input goes on
// from the lane's queue on the input path, which never waits for the main
// queue.
void RemoteApplicationCoordinator::installHooks() {
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  MainQueue& main = mainQueue_;
  Scheduler& clock = scheduler_;
  messenger_->lane().install({
      .message =
          [weak, &main, &clock, pacer = pacer_](const Uuid& peer, const WireMessage& message) {
            if (!message.kind.starts_with(kFamilyPrefix)) return false;
            if (RemoteAppRequestPacer::keyOf(message)) {
              if (pacer->offer(peer, message, clock.now())) {
                main.async([weak, peer] {
                  if (auto self = weak.lock()) self->answerRequest(peer);
                });
              }
              return true;
            }
            if (message.command() == WireCommand::appUnwatch && message.appBundleID) {
              pacer->withdraw(peer, *message.appBundleID);
            }
            main.async([weak, peer, message] {
              if (auto self = weak.lock()) self->receive(peer, message);
            });
            return true;
          },
      // Window frames carry bit 63 of their sequence; screen frames never
      // do. A frame of a window not watched here is dropped on the main
      // queue.
      .frame =
          [weak, &main](const Uuid& peer, const RemoteViewFrame& frame, const Bytes& data) {
            if ((frame.sequence & kApplicationFrameBit) == 0) return false;
            main.async([weak, peer, frame, data] {
              if (auto self = weak.lock()) self->client_->frameArrived(peer, frame, data);
            });
            return true;
          },
      .input =
          [path = std::weak_ptr<SharedWindowInputPath>(inputHost_->inputPath())](const Uuid& peer,
                                                                                 const WireMessage& message) {
            if (auto held = path.lock()) held->receive(peer, message);
          },
  });
}

// Both sides play at once: the requests go to the host and the input host,
// the results to the client. A message that reaches the wrong role finds
// nothing of its own there and is ignored.
void RemoteApplicationCoordinator::receive(const Uuid& peer, const WireMessage& message) {
  if (host_->epoch(peer) != message.epoch) return;
  const auto command = message.command();
  if (!command) return;
  RemoteApplicationHost& host = *host_;
  RemoteApplicationClient& client = *client_;
  switch (*command) {
    case WireCommand::appCatalogue:
      return host.receiveCatalogueRequest(peer, message);
    case WireCommand::appWindows:
      return host.receiveWindowsRequest(peer, message);
    case WireCommand::appUnwatch:
      return host.receiveUnwatch(peer, message);
    case WireCommand::appStart:
      return host.receiveStart(peer, message);
    case WireCommand::appFrameACK:
      return host.receiveFrameAck(peer, message);
    case WireCommand::appRefresh:
      return host.receiveRefresh(peer, message);
    case WireCommand::appResize:
      return host.receiveResize(peer, message);
    case WireCommand::appEnd:
      if (!host.receiveEnd(peer, message)) client.receiveEnd(peer, message);
      return;
    case WireCommand::appFocus:
      return inputHost_->receiveFocusRequest(peer, message);
    case WireCommand::appBlur:
      return inputHost_->receiveBlurRequest(peer, message);
    case WireCommand::appCatalogueResult:
      return client.receiveCatalogue(peer, message);
    case WireCommand::appWindowsResult:
      return client.receiveWindows(peer, message);
    case WireCommand::appDenied:
      return client.receiveDenied(peer, message);
    case WireCommand::appUnavailable:
      return client.receiveUnavailable(peer, message);
    case WireCommand::appFocused:
      return client.receiveFocused(peer, message);
    case WireCommand::appBlurred:
      return client.receiveFocusLost(peer, message, false);
    case WireCommand::appFocusUnavailable:
      return client.receiveFocusLost(peer, message, true);
    case WireCommand::appCursor:
      return client.receiveCursor(peer, message);
    case WireCommand::appResizeResult:
      return client.receiveResizeResult(peer, message);
    default:
      return;
  }
}

// The next request goes to the back of the main queue, behind whatever
// else waits there, or after the pace allows another.
void RemoteApplicationCoordinator::answerRequest(const Uuid& peer) {
  const auto next = pacer_->take(peer, scheduler_.now());
  if (next.message) receive(peer, *next.message);
  if (!next.again) return;
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  auto again = [weak, peer] {
    if (auto self = weak.lock()) self->answerRequest(peer);
  };
  if (*next.again <= 0) return mainQueue_.async(std::move(again));
  scheduler_.after(*next.again, std::move(again));
}

// --- peers ---

void RemoteApplicationCoordinator::authorize(std::set<Uuid> screen, std::set<Uuid> input) {
  inputHost_->authorize(input);
  host_->authorize(std::move(screen), std::move(input));
}

void RemoteApplicationCoordinator::connected(const Uuid& peer, const Uuid& epoch) {
  close(peer);
  host_->connected(peer, epoch);
  inputHost_->connected(peer, epoch);
}

void RemoteApplicationCoordinator::disconnected(const Uuid& peer) {
  close(peer);
  host_->disconnected(peer);
  inputHost_->disconnected(peer);
}

void RemoteApplicationCoordinator::close(const Uuid& peer) {
  client_->close(peer);
  inputHost_->close(peer);
  host_->close(peer);
  if (onClosed) onClosed(peer);
}

void RemoteApplicationCoordinator::stop() {
  for (const auto& [peer, epoch] : std::map(host_->epochs())) {
    close(peer);
    host_->disconnected(peer);
  }
  host_->stop();
  inputHost_->stop();
}

}  // namespace quandrel
