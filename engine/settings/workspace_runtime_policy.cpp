#include "engine/settings/workspace_runtime_policy.h"

namespace quandrel {

namespace {

std::set<ClipboardKind> portableKindsIf(bool on) {
  if (!on) return {};
  return {ClipboardKind::text, ClipboardKind::richText, ClipboardKind::image};
}

}  // namespace

WorkspaceRuntimePolicy::WorkspaceRuntimePolicy(const PeerPreferences& preferences, bool canReceiveInput,
                                               bool blocksIncomingControl,
                                               const std::optional<WorkspaceAccess>& remoteAccess) {
  const bool controlAllowed = preferences.receiveInput && !blocksIncomingControl;
  const bool peerTakesFiles = !remoteAccess || remoteAccess->receivesFiles.value_or(true);
  const bool peerTakesClipboard = !remoteAccess || remoteAccess->receivesClipboard.value_or(true);
  receiveInput = controlAllowed && canReceiveInput;
  keepAwake = controlAllowed;
  remoteUpdates = controlAllowed;
  shareScreen = preferences.shareScreen;
  sendFiles = preferences.sendsFiles() && peerTakesFiles;
  receiveFiles = preferences.receiveFiles;
  sendClipboard = preferences.sendClipboard && peerTakesClipboard;
  shareOnPaste = preferences.sharesOnPaste() && peerTakesClipboard;
  receiveClipboard = preferences.receiveClipboard;
}

std::set<ClipboardKind> WorkspaceRuntimePolicy::outgoingClipboardKinds() const { return portableKindsIf(sendClipboard); }

std::set<ClipboardKind> WorkspaceRuntimePolicy::permittedOutgoingClipboardKinds() const {
  return portableKindsIf(sendClipboard || shareOnPaste);
}

std::set<ClipboardKind> WorkspaceRuntimePolicy::incomingClipboardKinds() const {
  return portableKindsIf(receiveClipboard);
}

}  // namespace quandrel
