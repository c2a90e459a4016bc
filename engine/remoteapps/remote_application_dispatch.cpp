// The application message family's dispatcher: the epoch gate, the
// requests that arrive at the sharing machine, refusals and the rescan of
// watched applications. Replies that arrive at the viewing machine go on to
// the viewing file.

#include "engine/remoteapps/remote_application_coordinator.h"

namespace quandrel {

namespace {

// A bare bundle identifier that may be shared: valid and no viewer of ours.
bool isSharedBundle(const std::optional<std::string>& bundle) {
  return bundle &&
         RemoteApplication{*bundle, std::string(RemoteApplicationCoordinator::kValidationName)}.isNativeSource();
}

}  // namespace

// Both sides play at once: a reply that reaches the wrong role finds nothing
// of its own there and is ignored.
void RemoteApplicationCoordinator::receive(const Uuid& peer, const WireMessage& message) {
  const auto recorded = epochs_.find(peer);
  const std::optional<Uuid> epoch = recorded == epochs_.end() ? std::nullopt : std::optional(recorded->second);
  if (epoch != message.epoch) return;
  const auto command = message.command();
  if (!command) return;
  switch (*command) {
    case WireCommand::appCatalogue:
      return receiveCatalogueRequest(peer, message);
    case WireCommand::appWindows:
      return receiveWindowsRequest(peer, message);
    case WireCommand::appUnwatch:
      return receiveUnwatch(peer, message);
    case WireCommand::appStart:
      return receiveStart(peer, message);
    case WireCommand::appFrameACK:
      return receiveFrameAck(peer, message);
    case WireCommand::appResize:
      return receiveResize(peer, message);
    case WireCommand::appEnd:
      return receiveEnd(peer, message);
    case WireCommand::appFocus:
      return receiveFocusRequest(peer, message);
    case WireCommand::appBlur:
      return receiveBlurRequest(peer, message);
    case WireCommand::appCatalogueResult:
      return receiveCatalogue(peer, message);
    case WireCommand::appWindowsResult:
      return receiveWindows(peer, message);
    case WireCommand::appDenied:
      return receiveDenied(peer, message);
    case WireCommand::appUnavailable:
      return watchedUnavailable(peer, message);
    case WireCommand::appFocused:
      return receiveFocused(peer, message);
    case WireCommand::appBlurred:
      return receiveFocusLost(peer, message, false);
    case WireCommand::appFocusUnavailable:
      return receiveFocusLost(peer, message, true);
    case WireCommand::appCursor:
      return receiveCursor(peer, message);
    case WireCommand::appResizeResult:
      return receiveResizeResult(peer, message);
    // Refreshing is not asked for by this machine: ignored.
    default:
      return;
  }
}

// --- requests at the sharing machine ---

void RemoteApplicationCoordinator::receiveCatalogueRequest(const Uuid& peer, const WireMessage& message) {
  if (!available_ || !allowed_.contains(peer) || !message.transfer) {
    logger_.notice("App catalogue denied peer={}", {pub(peer.toString())});
    return deny(peer, message.lease);
  }
  catalogueWatchers_[peer] = *message.transfer;
  sendRunningCatalogue(peer, *message.transfer);
}

void RemoteApplicationCoordinator::receiveWindowsRequest(const Uuid& peer, const WireMessage& message) {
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

void RemoteApplicationCoordinator::receiveUnwatch(const Uuid& peer, const WireMessage& message) {
  if (!message.appBundleID) return;
  const std::string& bundle = *message.appBundleID;
  pendingWindowRestores_.erase(inventoryKey(peer, bundle));
  if (auto found = watched_.find(peer); found != watched_.end()) {
    found->second.erase(bundle);
    if (found->second.empty()) watched_.erase(found);
  }
  if (auto sent = sentInventories_.find(peer); sent != sentInventories_.end()) sent->second.erase(bundle);
  stopRescanIfIdle();
}

void RemoteApplicationCoordinator::deny(const Uuid& peer, const std::optional<Uuid>& session) {
  send(reply(WireCommand::appDenied, session), peer);
}

// --- watching ---

std::string RemoteApplicationCoordinator::inventoryKey(const Uuid& peer, std::string_view bundle) {
  return peer.toString() + ":" + std::string(bundle);
}

std::size_t RemoteApplicationCoordinator::watchedCount() const {
  std::size_t count = 0;
  for (const auto& [peer, bundles] : watched_) count += bundles.size();
  return count;
}

void RemoteApplicationCoordinator::scheduleRescan() {
  if (scanTimer_) return;
  const std::weak_ptr<RemoteApplicationCoordinator> weak = weak_from_this();
  scanTimer_ = services_.scheduler.after(kRescanInterval, [weak] {
    if (auto self = weak.lock()) self->rescan();
  });
}

// Every watched application is listed again; only changed lists are sent.
void RemoteApplicationCoordinator::rescan() {
  scanTimer_.reset();
  for (const auto& [peer, bundles] : std::map(watched_)) {
    for (const auto& [bundle, token] : bundles) enumerate(bundle, peer, token);
  }
  if (!watched_.empty()) scheduleRescan();
}

void RemoteApplicationCoordinator::stopRescanIfIdle() {
  if (!watched_.empty() || !scanTimer_) return;
  scanTimer_->cancel();
  scanTimer_.reset();
}

void RemoteApplicationCoordinator::unwatchAll(const Uuid& peer) {
  watched_.erase(peer);
  sentInventories_.erase(peer);
  const std::string prefix = peer.toString() + ":";
  std::erase_if(pendingWindowRestores_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
  stopRescanIfIdle();
}

}  // namespace quandrel
