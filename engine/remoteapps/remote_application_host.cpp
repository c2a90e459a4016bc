// The sharing host itself: construction, the application notices, whether
// sharing is available, the peers' rights and connections and the teardown
// of a peer's part. The requests, the inventory and the streams are in the
// files beside it.

#include "engine/remoteapps/remote_application_host.h"

#include <utility>

namespace quandrel {

std::shared_ptr<RemoteApplicationHost> RemoteApplicationHost::make(Services services) {
  auto host = std::shared_ptr<RemoteApplicationHost>(new RemoteApplicationHost(std::move(services)));
  host->watchApplications();
  return host;
}

RemoteApplicationHost::RemoteApplicationHost(Services services) : services_(std::move(services)) {
  if (services_.windows) nativeWindows_ = std::make_shared<NativeAppWindows>(services_.windows, services_.scheduler);
}

RemoteApplicationHost::~RemoteApplicationHost() {
  if (scanTimer_) scanTimer_->cancel();
  for (const auto& [session, stream] : streams_) {
    if (stream->watchdog) stream->watchdog->stop();
    stream->source->stop();
  }
}

void RemoteApplicationHost::watchApplications() {
  if (services_.applications) {
    const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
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
void RemoteApplicationHost::applicationsChanged(platform::RunningApplications::Notice notice) {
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
      if (onActivation) onActivation();
      break;
  }
}

void RemoteApplicationHost::refreshAvailability() {
  const bool available = services_.windows && services_.applications && services_.windows->windowManagerPresent();
  if (available == available_) return;
  available_ = available;
  logger_.notice("Application sharing {}", {pub(available ? "available" : "unavailable: no window manager")});
  if (onSharingAvailability) onSharingAvailability(available);
}

// --- peers and rights ---

void RemoteApplicationHost::authorize(std::set<Uuid> screen, std::set<Uuid> input) {
  allowed_ = std::move(screen);
  inputAllowed_ = std::move(input);
  std::vector<Uuid> unlisted;
  for (const auto& [peer, bundles] : watched_) {
    if (!allowed_.contains(peer) || !inputAllowed_.contains(peer)) unlisted.push_back(peer);
  }
  for (const auto& peer : unlisted) unwatchAll(peer);
  stopStreams(
      [&](const Stream& stream) { return !allowed_.contains(stream.peer) || !inputAllowed_.contains(stream.peer); });
  std::erase_if(catalogueWatchers_, [&](const auto& entry) { return !allowed_.contains(entry.first); });
}

std::optional<Uuid> RemoteApplicationHost::epoch(const Uuid& peer) const {
  const auto found = epochs_.find(peer);
  return found == epochs_.end() ? std::nullopt : std::optional(found->second);
}

void RemoteApplicationHost::close(const Uuid& peer) {
  catalogueWatchers_.erase(peer);
  unwatchAll(peer);
  stopStreams([&](const Stream& stream) { return stream.peer == peer; });
}

void RemoteApplicationHost::stop() {
  generation_ = Uuid::random();
  stopStreams([](const Stream&) { return true; });
  if (scanTimer_) scanTimer_->cancel();
  scanTimer_.reset();
  windowWatch_.reset();
}

RemoteApplicationHost::Inspection RemoteApplicationHost::inspect() const {
  std::map<Uuid, RemoteApplicationWindow> streams;
  for (const auto& [session, stream] : streams_) streams[session] = stream->window;
  return Inspection{
      .epochs = epochs_,
      .catalogueWatchers = catalogueWatchers_,
      .watched = watched_,
      .pendingInventories = pendingInventories_,
      .pendingWindowRestores = pendingWindowRestores_,
      .sentInventories = sentInventories_,
      .rescanning = scanTimer_ != nullptr || windowWatch_ != nullptr,
      .streams = std::move(streams),
  };
}

}  // namespace quandrel
