#pragma once

#include <functional>
#include <memory>
#include <set>

#include "app/workspace_feature.h"
#include "app/workspace_pasteboard.h"
#include "engine/clipboard/clipboard_transfer_coordinator.h"
#include "platform/image_codec.h"

namespace quandrel {

// Clipboard sharing in the workspace: the clipboard engine over the
// desktop's pasteboard, its lane reports turned into the published
// `clipboard` slice, the kinds each peer may send and receive handed over
// with every rules push, the preparation of a paste bound for a peer that
// takes the clipboard before a paste, and the per-peer clipboard settings.
class ClipboardFeature final : public WorkspaceFeature {
public:
  // `pasteboard`: none without a desktop pasteboard (clipboard sharing is
  // then off); `codec`: none, only PNG images are shared.
  ClipboardFeature(WorkspaceContext& context, std::shared_ptr<WorkspacePasteboard> pasteboard,
                   std::shared_ptr<platform::ImageCodec> codec, PeerTransport::Services lane, std::uint16_t port);

  // Asked before a paste goes to a peer that takes the clipboard before a
  // paste: pushes this device's clipboard there when sharing is on and the
  // peer accepts it. `completion` runs once: false at once when the paste
  // may not wait for the clipboard, else on the main queue true once the
  // peer has it (or there was nothing to push), false when it failed (which
  // the clipboard status then says).
  void prepareClipboardPaste(const Uuid& peer, std::function<void(bool ready)> completion);

  // The per-peer settings (save first, then apply).
  void shareClipboard(const Uuid& peer, bool shared);
  void acceptClipboard(const Uuid& peer, bool accepted);
  void setShareOnPaste(const Uuid& peer, bool shared);
  // "Share Current Clipboard": pushes this device's clipboard to the peer
  // now, with the kinds its rules send; the clipboard status says when none
  // are. Nothing without a pasteboard.
  void sendCurrent(const Uuid& peer);

  void runtimeStarted() override;
  void rulesApplied(const WorkspaceRules& rules) override;
  void stopped() override;
  void terminating() override;
  void peersChanged(const std::vector<TrustedPeer>& peers) override;
  void connectionHints(const std::vector<std::pair<TrustedPeer, std::string>>& hosts) override;

private:
  void connected(const Uuid& peer);
  bool sharesAny(const PeerSet& peers) const;
  void disconnected(const Uuid& peer);
  void statusChanged(ClipboardStatus status);
  void published(const Uuid& peer, const std::set<ClipboardKind>& kinds);

  std::shared_ptr<WorkspacePasteboard> pasteboard_;
  // None without a pasteboard.
  std::shared_ptr<ClipboardTransferCoordinator> clipboard_;
};

}  // namespace quandrel
