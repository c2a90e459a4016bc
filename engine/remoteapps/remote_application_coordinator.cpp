// The coordinator itself: construction, the hooks on the view lane, the
// application notices, the send path and inspection. Dispatch, the
// inventory, the viewing side and the peers' life cycle are in the files
// beside it.

#include "engine/remoteapps/remote_application_coordinator.h"

#include <utility>

#include "engine/input/native_input_receiver.h"

namespace quandrel {

namespace {

constexpr std::string_view kFamilyPrefix = "app";

}  // namespace

std::shared_ptr<RemoteApplicationCoordinator> RemoteApplicationCoordinator::make(Services services) {
  auto coordinator = std::shared_ptr<RemoteApplicationCoordinator>(
      new RemoteApplicationCoordinator(std::move(services)));
  coordinator->installHooks();
  coordinator->watchApplications();
  coordinator->watchKeyboardLayout();
  return coordinator;
}

RemoteApplicationCoordinator::RemoteApplicationCoordinator(Services services) : services_(std::move(services)) {
  if (services_.windows) {
    nativeWindows_ = std::make_shared<NativeAppWindows>(services_.windows, services_.scheduler);
    Scheduler& clock = services_.scheduler;
    inputRouter_ = SharedWindowInputRouter::make({
        .worker = services_.inputValidationQueue ? *services_.inputValidationQueue : services_.inventoryQueue,
        .mainQueue = services_.mainQueue,
        .now = [&clock] { return clock.now(); },
        .windows = nativeWindows_,
    });
  }
}

RemoteApplicationCoordinator::~RemoteApplicationCoordinator() {
  if (scanTimer_) scanTimer_->cancel();
  if (heartbeat_) heartbeat_->cancel();
  for (const auto& [session, sample] : pendingCursorSamples_) sample->cancel();
  for (const auto& [session, stream] : streams_) {
    if (stream->watchdog) stream->watchdog->stop();
    stream->source->stop();
  }
}

// The hooks only classify on the lane's queue and move the work to the
// main queue, in arrival order; they hold the coordinator weakly, so once
// it has gone they consume the family and drop it.
void RemoteApplicationCoordinator::installHooks() {
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  MainQueue& main = services_.mainQueue;
  services_.lane.install({
      .message =
          [weak, &main](const Uuid& peer, const WireMessage& message) {
            if (!message.kind.starts_with(kFamilyPrefix)) return false;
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
              if (auto self = weak.lock()) self->frameArrived(peer, frame, data);
            });
            return true;
          },
      .input =
          [weak, &main](const Uuid& peer, const WireMessage& message) {
            main.async([weak, peer, message] {
              if (auto self = weak.lock()) self->receiveInput(peer, message);
            });
          },
  });
}

void RemoteApplicationCoordinator::watchApplications() {
  if (services_.applications) {
    const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
    auto watch = services_.applications->watch([weak](platform::RunningApplications::Notice notice) {
      if (auto self = weak.lock()) self->applicationsChanged(notice);
    });
    if (watch) {
      applicationsWatch_ = std::move(*watch);
    } else {
      logger_.notice("Application notices unavailable: {}", {pub(watch.error().reason)});
    }
  }
  if (services_.windows) {
    auto windows = services_.windows;
    Executor& inventory = services_.inventoryQueue;
    // Only shown windows, as the person sees them now.
    snapshot_ = SharedInventory<WindowSnapshot>::make(
        [windows, &inventory](SharedInventory<WindowSnapshot>::Completion completion) {
          inventory.async([windows, completion = std::move(completion)] {
            WindowSnapshot shown;
            for (auto& window : windows->windows(std::nullopt)) {
              if (window.onScreen && window.opacity > 0) shown.push_back(std::move(window));
            }
            completion(std::move(shown));
          });
        },
        services_.mainQueue, services_.scheduler);
  }
  refreshAvailability();
}

// Every peer that watches the catalogue gets a fresh one whenever an
// application starts or quits.
void RemoteApplicationCoordinator::applicationsChanged(platform::RunningApplications::Notice notice) {
  using Notice = platform::RunningApplications::Notice;
  switch (notice) {
    case Notice::launched:
    case Notice::terminated:
      for (const auto& [peer, token] : std::map(catalogueWatchers_)) sendRunningCatalogue(peer, token);
      break;
    case Notice::windowManagerChanged:
      refreshAvailability();
      for (const auto& [peer, token] : std::map(catalogueWatchers_)) sendRunningCatalogue(peer, token);
      break;
    case Notice::activated:
      activationChanged();
      break;
  }
}

void RemoteApplicationCoordinator::refreshAvailability() {
  const bool available = services_.windows && services_.applications && services_.windows->windowManagerPresent();
  if (available == available_) return;
  available_ = available;
  logger_.notice("Application sharing {}", {pub(available ? "available" : "unavailable: no window manager")});
  if (onSharingAvailability) onSharingAvailability(available);
}

// --- sending ---

// A message that cannot reach an open channel is reported once and never
// retried.
void RemoteApplicationCoordinator::send(WireMessage message, const Uuid& peer) {
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  MainQueue& main = services_.mainQueue;
  services_.lane.send(std::move(message), peer, [weak, peer, &main](bool sent) {
    if (sent) return;
    main.async([weak, peer] {
      if (auto self = weak.lock()) self->status(peer, RemoteAppStatus::channelReconnecting);
    });
  });
}

WireMessage RemoteApplicationCoordinator::reply(WireCommand kind, const std::optional<Uuid>& session) {
  WireMessage message(kind);
  message.lease = session;
  return message;
}

void RemoteApplicationCoordinator::status(const Uuid& peer, RemoteAppStatus status) {
  if (onStatus) onStatus(peer, status);
}

RemoteApplicationCoordinator::Inspection RemoteApplicationCoordinator::inspect() const {
  return Inspection{
      .epochs = epochs_,
      .catalogueWatchers = catalogueWatchers_,
      .watched = watched_,
      .pendingInventories = pendingInventories_,
      .pendingWindowRestores = pendingWindowRestores_,
      .sentInventories = sentInventories_,
      .rescanning = scanTimer_ != nullptr,
      .catalogRequests = catalogRequests_,
      .requested = requested_,
      .appRequests = appRequests_,
      .windows = windows_,
      .streams =
          [this] {
            std::map<Uuid, RemoteApplicationWindow> streams;
            for (const auto& [session, stream] : streams_) streams[session] = stream->window;
            return streams;
          }(),
      .incoming =
          [this] {
            std::map<Uuid, std::pair<Uuid, RemoteApplicationWindow>> incoming;
            for (const auto& [session, watched] : incoming_) incoming[session] = {watched.peer, watched.window};
            return incoming;
          }(),
      .focused = focused_,
      .receiving = receiver_ != nullptr,
      .outgoingFocus = outgoingFocus_,
      .grantedFocusSession = grantedFocusSession_,
      .pendingFocus = pendingFocus_,
      .pendingInput = pendingInput_.size(),
  };
}

}  // namespace quandrel
