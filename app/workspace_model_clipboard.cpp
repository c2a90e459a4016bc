// Clipboard sharing in the workspace: the clipboard engine over the
// desktop's pasteboard, its lane reports turned into the published clipboard
// status, the kinds each peer may send and receive handed over with every
// policy push, and the preparation of a paste bound for a peer that takes
// the clipboard before a paste.

#include "app/workspace_model.h"
#include "engine/wire/localized_text.h"

namespace quandrel {

void WorkspaceModel::buildClipboard() {
  auto board = environment_.platform.createPasteboard();
  if (!board) {
    logger_.notice("No pasteboard ({}); clipboard sharing is off", {pub(board.error().reason)});
    return;
  }
  pasteboard_ = std::move(*board);
  pasteboardAccess_ = std::make_unique<PasteboardAccess>(*pasteboard_);
  std::shared_ptr<platform::ImageCodec> codec;
  if (auto made = environment_.platform.createImageCodec()) {
    codec = std::move(*made);
  } else {
    logger_.notice("No image codec ({}); only PNG images are shared", {pub(made.error().reason)});
  }
  pasteboardObserver_ = PasteboardObserver::make(environment_.makeQueue, environment_.mainQueue);
  ClipboardTransferCoordinator::Options options;
  options.listenPort = environment_.ports.clipboard;
  clipboard_ = ClipboardTransferCoordinator::make(
      identity_, options,
      ClipboardTransferCoordinator::Services{
          .lane = laneServices(),
          .pasteboard = *pasteboardAccess_,
          .observer = *pasteboardObserver_,
          .imageCodec = std::move(codec),
      });
  clipboard_->onConnected = weakly(&WorkspaceModel::clipboardConnected);
  clipboard_->onDisconnected = weakly(&WorkspaceModel::clipboardDisconnected);
  clipboard_->onStatus = weakly(&WorkspaceModel::clipboardStatusChanged);
  clipboard_->onPublished = weakly(&WorkspaceModel::clipboardPublished);
}

void WorkspaceModel::clipboardConnected(const Uuid& peer) {
  logger_.notice("Clipboard channel ready peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.clipboardConnected.insert(peer);
    s.clipboardStatus = localizedText(kClipboardReady);
  });
}

void WorkspaceModel::clipboardDisconnected(const Uuid& peer) {
  logger_.notice("Clipboard channel closed peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.clipboardConnected.erase(peer);
    if (s.clipboardConnected.empty()) s.clipboardStatus = localizedText(kClipboardReconnecting);
  });
}

void WorkspaceModel::clipboardStatusChanged(const std::string& text) {
  change([&](WorkspaceState& s) { s.clipboardStatus = text; });
}

void WorkspaceModel::clipboardPublished(const Uuid&, const std::set<ClipboardKind>&) {
  change([](WorkspaceState& s) { s.clipboardStatus = localizedText(kClipboardReceived); });
}

// Continuous sending for peers that take every copy; the same kinds before
// a paste for peers that take the clipboard only then.
void WorkspaceModel::applyClipboardPolicy(const Uuid& peer, const WorkspaceRuntimePolicy& policy) {
  if (!clipboard_) return;
  clipboard_->setOutgoing(peer, policy.permittedOutgoingClipboardKinds(), policy.sendClipboard);
  clipboard_->setIncoming(peer, policy.incomingClipboardKinds());
}

void WorkspaceModel::prepareClipboardPaste(const Uuid& peer, std::function<void(bool)> completion) {
  const auto refuse = [&] { completion(false); };
  if (!clipboard_ || !state_.listening || !runtimeStarted_ || !requiredPermissionsGranted()) return refuse();
  const auto preferences = preferences_.preferences(peer);
  if (!preferences.sendClipboard && !preferences.sharesOnPaste()) return refuse();
  if (auto access = state_.peerAccess.find(peer);
      access != state_.peerAccess.end() && access->second.receivesClipboard == false)
    return refuse();
  clipboard_->preparePaste(peer, [weak = weak_from_this(), completion = std::move(completion)](bool ready) {
    if (auto self = weak.lock(); self && !ready) {
      self->change([](WorkspaceState& s) { s.clipboardStatus = localizedText(kClipboardPasteFailed); });
    }
    completion(ready);
  });
}

}  // namespace quandrel
