#include "app/features/clipboard_feature.h"

#include <algorithm>

namespace quandrel {

ClipboardFeature::ClipboardFeature(WorkspaceContext& context, std::shared_ptr<WorkspacePasteboard> pasteboard,
                                   std::shared_ptr<platform::ImageCodec> codec, PeerTransport::Services lane,
                                   std::uint16_t port)
    : WorkspaceFeature(context), pasteboard_(std::move(pasteboard)) {
  if (!pasteboard_) return;
  ClipboardTransferCoordinator::Options options;
  options.listenPort = port;
  clipboard_ = ClipboardTransferCoordinator::make(context.identity, options,
                                                  ClipboardTransferCoordinator::Services{
                                                      .lane = std::move(lane),
                                                      .pasteboard = *pasteboard_->access,
                                                      .observer = *pasteboard_->observer,
                                                      .imageCodec = std::move(codec),
                                                  });
  clipboard_->onConnected = weakly(&ClipboardFeature::connected);
  clipboard_->onDisconnected = weakly(&ClipboardFeature::disconnected);
  clipboard_->onStatus = weakly(&ClipboardFeature::statusChanged);
  clipboard_->onPublished = weakly(&ClipboardFeature::published);
}

// --- life cycle ---

void ClipboardFeature::runtimeStarted() {
  if (clipboard_) clipboard_->start();
}

// Continuous sending for peers that take every copy; the same kinds before
// a paste for peers that take the clipboard only then.
void ClipboardFeature::rulesApplied(const WorkspaceRules& rules) {
  if (!clipboard_) return;
  for (const auto& [peer, policy] : rules) {
    clipboard_->setOutgoing(peer, policy.permittedOutgoingClipboardKinds(), policy.sendClipboard);
    clipboard_->setIncoming(peer, policy.incomingClipboardKinds());
  }
}

void ClipboardFeature::stopped() {
  change([](WorkspaceState& s) { s.clipboard.connected.clear(); });
  if (clipboard_) clipboard_->stop();
}

void ClipboardFeature::terminating() {
  if (clipboard_) clipboard_->stop();
}

void ClipboardFeature::peersChanged(const std::vector<TrustedPeer>& peers) {
  if (clipboard_) clipboard_->updateTrust(peers);
}

void ClipboardFeature::connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& hosts) {
  if (!clipboard_) return;
  for (const auto& [peer, host] : hosts) clipboard_->setFallbackEndpoint(peer, host);
}

// --- the engine's reports ---

void ClipboardFeature::connected(const Uuid& peer) {
  logger().notice("Clipboard channel ready peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.clipboard.connected.insert(peer);
    s.clipboard.status = sharesAny(s.clipboard.connected) ? ClipboardFeatureStatus::ready
                                                          : ClipboardFeatureStatus::nothingShared;
  });
}

// Whether the clipboard goes either way with any of `peers`.
bool ClipboardFeature::sharesAny(const PeerSet& peers) const {
  return std::ranges::any_of(peers, [&](const Uuid& peer) {
    const auto& rules = preferences().preferences(peer);
    return rules.sendClipboard || rules.receiveClipboard;
  });
}

void ClipboardFeature::disconnected(const Uuid& peer) {
  logger().notice("Clipboard channel closed peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.clipboard.connected.erase(peer);
    if (s.clipboard.connected.empty()) s.clipboard.status = ClipboardFeatureStatus::reconnecting;
  });
}

void ClipboardFeature::statusChanged(ClipboardStatus status) {
  change([&](WorkspaceState& s) { s.clipboard.status = status; });
}

void ClipboardFeature::published(const Uuid&, const std::set<ClipboardKind>&) {
  change([](WorkspaceState& s) { s.clipboard.status = ClipboardStatus::received; });
}

// --- operations ---

void ClipboardFeature::prepareClipboardPaste(const Uuid& peer, std::function<void(bool)> completion) {
  const auto refuse = [&] { completion(false); };
  if (!clipboard_ || !state().workspace.listening || !context_.runtime.runtimeStarted() ||
      !context_.runtime.permissionsGranted()) {
    return refuse();
  }
  const auto rules = preferences().preferences(peer);
  if (!rules.sendClipboard && !rules.sharesOnPaste()) return refuse();
  const auto& access = state().workspace.peerAccess;
  if (auto found = access.find(peer); found != access.end() && found->second.receivesClipboard == false) {
    return refuse();
  }
  clipboard_->preparePaste(peer, [life = life(), this, completion = std::move(completion)](bool ready) {
    if (life.lock() && !ready) {
      change([](WorkspaceState& s) { s.clipboard.status = ClipboardFeatureStatus::pasteFailed; });
    }
    completion(ready);
  });
}

void ClipboardFeature::shareClipboard(const Uuid& peer, bool shared) {
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.sendClipboard = shared; })) return;
  context_.runtime.applyRules();
  change([&](WorkspaceState& s) {
    s.clipboard.status = shared ? ClipboardFeatureStatus::sending : ClipboardFeatureStatus::sendingOff;
  });
}

void ClipboardFeature::sendCurrent(const Uuid& peer) {
  if (clipboard_) clipboard_->sendCurrent(peer);
}

void ClipboardFeature::acceptClipboard(const Uuid& peer, bool accepted) {
  if (!context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.receiveClipboard = accepted; })) return;
  context_.runtime.applyRules();
  change([&](WorkspaceState& s) {
    s.clipboard.status = accepted ? ClipboardFeatureStatus::receiving : ClipboardFeatureStatus::receivingOff;
  });
}

void ClipboardFeature::setShareOnPaste(const Uuid& peer, bool shared) {
  if (preferences().preferences(peer).sendClipboard) return;
  if (context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.shareOnPaste = shared; })) {
    context_.runtime.applyRules();
  }
}

}  // namespace quandrel
