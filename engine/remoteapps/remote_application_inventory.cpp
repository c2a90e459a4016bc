// The sharing machine's catalogue and window inventory: which applications
// a peer may use, and which windows one of them shows. An inventory runs in
// three stages: the request (main queue), the capture (inventory queue:
// every display server read), the result (main queue: checks, the dedupe
// against the list last sent, the send).

#include <algorithm>

#include "engine/remoteapps/remote_application_host.h"
#include "engine/remoteapps/shared_app_catalogue.h"

namespace quandrel {

namespace {

bool isOwnWindow(const platform::AccessWindow& window, std::int32_t ownProcess) {
  return window.own == platform::OwnWindow::program || (ownProcess != 0 && window.pid == ownProcess);
}

}  // namespace

// The candidates of `bundle` in the snapshot, in its order: shareable in
// size and layer, never a viewer's, and this program's own only when titled
// exactly as the test fixture.
bool RemoteApplicationHost::isCandidate(const platform::AccessWindow& window, const std::string& bundle,
                                        const std::optional<std::string>& fixtureTitle, std::int32_t ownProcess) {
  if (window.application != bundle || window.own == platform::OwnWindow::viewer) return false;
  if (!RemoteApplicationWindow::isShareable(window.layer, window.frame.width, window.frame.height)) return false;
  if (isOwnWindow(window, ownProcess)) return fixtureTitle && window.title == *fixtureTitle;
  return true;
}

// --- the catalogue ---

void RemoteApplicationHost::sendRunningCatalogue(const Uuid& peer, const Uuid& token) {
  if (!allowed_.contains(peer) || !epochs_.contains(peer)) return;
  if (!available_) return deny(peer, std::nullopt);
  WireMessage message(WireCommand::appCatalogueResult);
  message.transfer = token;
  message.remoteApps = SharedAppCatalogue::build(services_.applications->applications(), fixtureTitle_.has_value());
  message.appVersion = kCatalogueVersion;
  logger_.notice("App catalogue sent peer={} count={}",
                 {pub(peer.toString()), pub(static_cast<std::int64_t>(message.remoteApps->size()))});
  send(std::move(message), peer);
}

// --- the diagnosis ---

void RemoteApplicationHost::diagnoseWindowInventory(const std::string& bundle) {
  const auto& listed = kDiagnosedApplications;
  if (std::find(listed.begin(), listed.end(), bundle) == listed.end()) return;
  if (!services_.windows || !services_.applications) return;
  services_.inventoryQueue.async([windows = services_.windows, applications = services_.applications, bundle] {
    const Logger log("app-window-qa");
    const auto running = applications->applications();
    const auto app = std::find_if(running.begin(), running.end(),
                                  [&](const platform::RunningApplication& a) { return a.identifier == bundle; });
    if (app == running.end()) return log.notice("App not running bundle={}", {pub(bundle)});
    log.notice("Inventory bundle={} hidden={} manager={}",
               {pub(bundle), pub(app->hidden ? 1 : 0), pub(windows->windowManagerPresent() ? 1 : 0)});
    for (const auto& w : windows->windows(std::nullopt)) {
      if (w.application != bundle) continue;
      log.notice("Window window={} layer={} onscreen={} titled={} document={} x={} y={} width={} height={}",
                 {pub(static_cast<std::int64_t>(w.id)), pub(w.layer), pub(w.onScreen ? 1 : 0),
                  pub(w.title && !w.title->empty() ? 1 : 0), pub(NativeAppWindows::isDocument(w) ? 1 : 0),
                  pub(w.frame.x), pub(w.frame.y), pub(w.frame.width), pub(w.frame.height)});
    }
  });
}

// --- the window inventory: request stage ---

// At most one inventory per peer and application runs: a request while one
// does is answered by another inventory right after it, with the token then
// watched.
void RemoteApplicationHost::enumerate(const std::string& bundle, const Uuid& peer, const Uuid& token) {
  if (!RemoteApplication{bundle, std::string(kValidationName)}.isNativeSource()) return;
  if (!available_ || !snapshot_) return deny(peer, std::nullopt);
  const std::string key = inventoryKey(peer, bundle);
  if (!pendingInventories_.insert(key).second) {
    relistedInventories_.insert(key);
    return;
  }
  const auto epoch = epochs_.find(peer);
  InventoryRequest request{
      .bundle = bundle,
      .peer = peer,
      .epoch = epoch == epochs_.end() ? std::nullopt : std::optional(epoch->second),
      .token = token,
      .generation = generation_,
      .key = key,
      .fixtureTitle = fixtureTitle_,
  };
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  snapshot_->request([weak, request = std::move(request)](std::optional<WindowSnapshot> content) mutable {
    if (auto self = weak.lock()) self->inventoryContent(std::move(request), std::move(content));
  });
}

// The capture reads the display server: off the main queue.
void RemoteApplicationHost::inventoryContent(InventoryRequest request, std::optional<WindowSnapshot> content) {
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  services_.inventoryQueue.async([weak, request = std::move(request), content = std::move(content),
                                  windows = nativeWindows_, applications = services_.applications,
                                  ownProcess = services_.ownProcess, &main = services_.mainQueue]() mutable {
    InventoryResult result = capture(request, content, *windows, *applications, ownProcess);
    main.async([weak, request = std::move(request), result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->inventoryResult(request, std::move(result));
    });
  });
}

// The inventory asked for while this one ran, for the token watched now.
void RemoteApplicationHost::relist(const InventoryRequest& request) {
  const auto peerWatched = watched_.find(request.peer);
  if (peerWatched == watched_.end()) return;
  const auto token = peerWatched->second.find(request.bundle);
  if (token != peerWatched->second.end()) enumerate(request.bundle, request.peer, token->second);
}

// --- capture stage (inventory queue) ---

// The application's document windows among the candidates, the first 32,
// read again in one batch: a window that went away meanwhile is left out.
RemoteApplicationHost::InventoryResult RemoteApplicationHost::capture(const InventoryRequest& request,
                                                                      const std::optional<WindowSnapshot>& content,
                                                                      const NativeAppWindows& windows,
                                                                      platform::RunningApplications& applications,
                                                                      std::int32_t ownProcess) {
  InventoryResult result;
  result.contentPresent = content.has_value();
  if (content) {
    std::vector<RemoteApplicationWindow> listed;
    for (const auto& window : *content) {
      if (listed.size() == kMaximumListedWindows) break;
      if (!isCandidate(window, request.bundle, request.fixtureTitle, ownProcess)) continue;
      if (NativeAppWindows::isDocument(window)) listed.push_back(windows.describe(window, request.bundle));
    }
    result.windows = windows.current(listed, true);
  }
  result.icon = applications.iconPng(request.bundle, kMaximumIconBytes);
  return result;
}

// --- result stage ---

bool RemoteApplicationHost::inventoryCurrent(const InventoryRequest& request) const {
  if (request.generation != generation_) return false;
  // A window list needs both rights, checked again on every result.
  if (!allowed_.contains(request.peer) || !inputAllowed_.contains(request.peer)) return false;
  const auto epoch = epochs_.find(request.peer);
  if (!request.epoch || epoch == epochs_.end() || epoch->second != *request.epoch) return false;
  const auto peerWatched = watched_.find(request.peer);
  if (peerWatched == watched_.end()) return false;
  const auto token = peerWatched->second.find(request.bundle);
  return token != peerWatched->second.end() && token->second == request.token;
}

void RemoteApplicationHost::inventoryResult(const InventoryRequest& request, InventoryResult result) {
  pendingInventories_.erase(request.key);
  if (relistedInventories_.erase(request.key) > 0) relist(request);
  if (!inventoryCurrent(request)) return;
  restore(request, result);
  if (result.contentPresent) streamsListed(request.peer, request.bundle, result.windows);
  auto& sent = sentInventories_[request.peer];
  if (auto last = sent.find(request.bundle); last != sent.end() && last->second == result.windows) return;
  sent[request.bundle] = result.windows;
  logger_.notice("App windows sent peer={} count={}",
                 {pub(request.peer.toString()), pub(static_cast<std::int64_t>(result.windows.size()))});
  send(windowList(request, result.windows, result.icon), request.peer);
}

// A request that asked for the application to come forward is consumed by
// its first result; when that result shows no window, the application's
// minimised windows are brought back (they appear in a later rescan).
void RemoteApplicationHost::restore(const InventoryRequest& request, const InventoryResult& result) {
  const auto pending = pendingWindowRestores_.find(request.key);
  if (pending == pendingWindowRestores_.end() || pending->second != request.token) return;
  pendingWindowRestores_.erase(pending);
  if (!result.contentPresent || !result.windows.empty() || !inputAllowed_.contains(request.peer)) return;
  services_.inventoryQueue.async([windows = services_.windows, bundle = request.bundle] {
    for (const auto& window : windows->windows(std::nullopt)) {
      if (window.application == bundle && window.minimized) windows->requestActivation(window.id);
    }
  });
}

// The icon goes along only while the whole message stays within the limit.
WireMessage RemoteApplicationHost::windowList(const InventoryRequest& request,
                                              const std::vector<RemoteApplicationWindow>& windows,
                                              const std::optional<Bytes>& icon) const {
  WireMessage message(WireCommand::appWindowsResult);
  message.transfer = request.token;
  message.appBundleID = request.bundle;
  message.remoteWindows = windows;
  if (!icon) return message;
  WireMessage withIcon = message;
  withIcon.data = *icon;
  try {
    if (withIcon.encodeJson().size() <= kLargestWindowListMessage) return withIcon;
  } catch (const std::exception&) {
    // Not encodable with the icon: it goes without.
  }
  return message;
}

}  // namespace quandrel
