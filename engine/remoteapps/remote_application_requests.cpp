// The requests that arrive at the sharing host: the catalogue, the window
// lists of watched applications and their rescan, the end of a watch, and
// refusals. Streams are in the streams file.

#include "engine/remoteapps/remote_application_host.h"

#include <algorithm>

namespace quandrel {

namespace {

// A bare bundle identifier that may be shared: valid and no viewer of ours.
bool isSharedBundle(const std::optional<std::string>& bundle) {
  return bundle && RemoteApplication{*bundle, std::string(RemoteApplicationHost::kValidationName)}.isNativeSource();
}

}  // namespace

void RemoteApplicationHost::receiveCatalogueRequest(const Uuid& peer, const WireMessage& message) {
  if (!available_ || !allowed_.contains(peer) || !message.transfer) {
    logger_.notice("App catalogue denied peer={}", {pub(peer.toString())});
    return deny(peer, message.lease);
  }
  catalogueWatchers_[peer] = *message.transfer;
  sendRunningCatalogue(peer, *message.transfer);
}

void RemoteApplicationHost::receiveWindowsRequest(const Uuid& peer, const WireMessage& message) {
  const std::optional<std::string> bundle = message.appBundleID ? std::optional<std::string>(*message.appBundleID)
                                                                : std::nullopt;
  if (!allowed_.contains(peer) || !inputAllowed_.contains(peer) || !isSharedBundle(bundle)) {
    return deny(peer, std::nullopt);
  }
  if (!message.transfer) return;
  auto& peerWatched = watched_[peer];
  if (watchedCount() >= kMaximumWatched && !peerWatched.contains(*bundle)) {
    if (peerWatched.empty()) watched_.erase(peer);
    return;
  }
  const Uuid token = *message.transfer;
  peerWatched[*bundle] = token;
  const std::string key = inventoryKey(peer, *bundle);
  if (message.appVisible.value_or(false)) {
    pendingWindowRestores_[key] = token;
  } else {
    pendingWindowRestores_.erase(key);
  }
  if (auto sent = sentInventories_.find(peer); sent != sentInventories_.end()) sent->second.erase(*bundle);
  enumerate(*bundle, peer, token);
  scheduleRescan();
}

// The peer's streams of the application end with its watch (each sends
// "appEnd").
void RemoteApplicationHost::receiveUnwatch(const Uuid& peer, const WireMessage& message) {
  if (!message.appBundleID) return;
  const std::string& bundle = *message.appBundleID;
  pendingWindowRestores_.erase(inventoryKey(peer, bundle));
  if (auto found = watched_.find(peer); found != watched_.end()) {
    found->second.erase(bundle);
    if (found->second.empty()) watched_.erase(found);
  }
  if (auto sent = sentInventories_.find(peer); sent != sentInventories_.end()) sent->second.erase(bundle);
  stopStreams([&](const Stream& stream) { return stream.peer == peer && stream.window.bundleID == bundle; });
  stopRescanIfIdle();
}

void RemoteApplicationHost::deny(const Uuid& peer, const std::optional<Uuid>& session) {
  send(RemoteAppMessenger::reply(WireCommand::appDenied, session), peer);
}

// --- watching ---

std::string RemoteApplicationHost::inventoryKey(const Uuid& peer, std::string_view bundle) {
  return peer.toString() + ":" + std::string(bundle);
}

std::size_t RemoteApplicationHost::watchedCount() const {
  std::size_t count = 0;
  for (const auto& [peer, bundles] : watched_) count += bundles.size();
  return count;
}

// Listings follow the window services' change reports where they give
// them; elsewhere they run on a tick.
void RemoteApplicationHost::scheduleRescan() {
  if (!windowWatch_ && services_.windows) {
    const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
    MainQueue& main = services_.mainQueue;
    auto made = services_.windows->watchWindows([weak, &main] {
      main.async([weak] {
        if (auto self = weak.lock()) self->windowsChanged();
      });
    });
    if (made) {
      windowWatch_ = std::move(*made);
    } else {
      logger_.notice("Window changes unheard, listing every second: {}", {pub(made.error().reason)});
    }
  }
  if (windowWatch_ || scanTimer_) return;
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  scanTimer_ = services_.scheduler.after(kRescanInterval, [weak] {
    if (auto self = weak.lock()) self->rescan();
  });
}

// One listing for the reports of a change, and none sooner than a second
// after the last.
void RemoteApplicationHost::windowsChanged() {
  if (watched_.empty() || scanTimer_) return;
  const double wait = std::max(kRescanSettle, lastRescan_ + kRescanInterval - services_.scheduler.now());
  const std::weak_ptr<RemoteApplicationHost> weak = weak_from_this();
  scanTimer_ = services_.scheduler.after(wait, [weak] {
    if (auto self = weak.lock()) self->rescan();
  });
}

// Every watched application is listed again; only changed lists are sent.
void RemoteApplicationHost::rescan() {
  scanTimer_.reset();
  lastRescan_ = services_.scheduler.now();
  for (const auto& [peer, bundles] : std::map(watched_)) {
    for (const auto& [bundle, token] : bundles) enumerate(bundle, peer, token);
  }
  if (!watched_.empty()) scheduleRescan();
}

void RemoteApplicationHost::stopRescanIfIdle() {
  if (!watched_.empty()) return;
  windowWatch_.reset();
  if (!scanTimer_) return;
  scanTimer_->cancel();
  scanTimer_.reset();
}

void RemoteApplicationHost::unwatchAll(const Uuid& peer) {
  watched_.erase(peer);
  sentInventories_.erase(peer);
  const std::string prefix = peer.toString() + ":";
  std::erase_if(pendingWindowRestores_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
  stopRescanIfIdle();
}

}  // namespace quandrel
