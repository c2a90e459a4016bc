// The user's settings: each operation changes one field of a copy of the
// preferences and saves the copy first. A failed save leaves the file and
// the preferences in memory as they were (the views then show the previous
// value again) and says so in `error`; a saved copy becomes the preferences
// and the operation's follow-up applies it.
//
// Settings whose engine is not built yet are stored all the same; their
// follow-up joins where the comment says, and the engine reads the stored
// value when it arrives.

#include <algorithm>

#include "app/localized_format.h"
#include "app/workspace_model.h"
#include "app/workspace_model_texts.h"
#include "engine/pairing/quandrel_build.h"
#include "engine/wire/localized_text.h"

namespace quandrel {

namespace {

constexpr std::string_view kEnableAccessibility =
    "Enable Accessibility for %@ in System Settings, then check access and enable receiving again. No input is being "
    "received.";
constexpr std::string_view kClipboardSending = "The next copied text, rich text or image will be shared";
constexpr std::string_view kClipboardSendingOff = "Clipboard sending to this Mac is off";
constexpr std::string_view kClipboardReceiving = "Ready to receive portable clipboard content";
constexpr std::string_view kClipboardReceivingOff = "Clipboard receiving from this Mac is off";
constexpr std::string_view kScreenSharing = "This Mac will share its screen only when this paired Mac requests it";
constexpr std::string_view kScreenSharingOff = "Screen sharing with this Mac is off";
constexpr std::string_view kQualityNextTime = "%@ will be used the next time this Mac's screen opens";

}  // namespace

// --- the rule ---

void WorkspaceModel::localizeInitialTexts() {
  for (std::string* text : {&state_.status, &state_.pairingStatus, &state_.pointerStatus, &state_.fileStatus,
                            &state_.clipboardStatus, &state_.viewStatus, &state_.permissionStatus,
                            &state_.startAtLoginStatus}) {
    *text = localizedText(*text);
  }
}

bool WorkspaceModel::savePreferences(const std::function<void(WorkspacePreferences&)>& edit) {
  auto copy = preferences_;
  edit(copy);
  try {
    preferencesStore_->save(copy);
  } catch (const std::exception& error) {
    logger_.error("Setting could not be saved: {}", {pub(error.what())});
    change([](WorkspaceState& s) { s.error = localizedText(kSettingNotSaved); });
    return false;
  }
  adoptPreferences(std::move(copy));
  return true;
}

bool WorkspaceModel::savePeerPreferences(const Uuid& peer, const std::function<void(PeerPreferences&)>& edit) {
  return savePreferences([&](WorkspacePreferences& preferences) {
    auto record = preferences.preferences(peer);
    edit(record);
    preferences.set(record, peer);
  });
}

// Views read the preferences too, so their change is announced like a
// change of the published state.
void WorkspaceModel::adoptPreferences(WorkspacePreferences preferences) {
  announce();
  preferences_ = std::move(preferences);
}

bool WorkspaceModel::isPaired(const Uuid& peer) const {
  return std::any_of(state_.peers.begin(), state_.peers.end(), [&](const TrustedPeer& p) { return p.id() == peer; });
}

// --- workspace-wide ---

void WorkspaceModel::setShowsMenuBarIcon(bool shown) {
  if (preferences_.showsMenuBarIcon() == shown) return;
  if (!savePreferences([&](WorkspacePreferences& p) { p.showMenuBarIcon = shown; })) return;
  if (presentationPreferencesChanged) presentationPreferencesChanged();
}

// Stored for the shell, which applies it to its launcher presence.
void WorkspaceModel::setDockBehavior(WorkspaceDockBehavior behavior) {
  if (preferences_.resolvedDockBehavior() == behavior) return;
  if (!savePreferences([&](WorkspacePreferences& p) { p.dockBehavior = behavior; })) return;
  if (presentationPreferencesChanged) presentationPreferencesChanged();
}

void WorkspaceModel::setBlocksIncomingControl(bool blocks) {
  if (savePreferences([&](WorkspacePreferences& p) { p.blockIncomingControl = blocks; })) applyRuntimePreferences();
}

void WorkspaceModel::setSeparateControlFocus(bool separate) {
  if (savePreferences([&](WorkspacePreferences& p) { p.separateControlFocus = separate; })) followControlFocus();
}

void WorkspaceModel::renameLocal(std::string_view name) {
  const auto normalized = PeerPreferences::normalizedName(name);
  if (!savePreferences([&](WorkspacePreferences& p) { p.localName = normalized; })) return;
  pairing_->setName(advertisedName());
  for (const auto& peer : state_.connected) sendWorkspaceMetadata(peer);
}

// --- per peer ---

void WorkspaceModel::allowControl(const Uuid& peer, bool allowed) {
  if (allowed && !requiredPermissionsGranted()) {
    change([](WorkspaceState& s) { s.error = localizedFormat(kEnableAccessibility, {QuandrelBuild::appName}); });
    return;
  }
  if (savePeerPreferences(peer, [&](PeerPreferences& r) { r.receiveInput = allowed; })) applyRuntimePreferences();
}

void WorkspaceModel::rename(const Uuid& peer, std::string_view name) {
  if (!isPaired(peer)) return;
  const auto normalized = PeerPreferences::normalizedName(name);
  savePeerPreferences(peer, [&](PeerPreferences& r) { r.customName = normalized; });
}

void WorkspaceModel::resetSettings(const Uuid& peer) {
  if (!isPaired(peer)) return;
  if (!savePeerPreferences(peer, [](PeerPreferences& r) { r = r.resettingSettings(); })) return;
  // Shared-application viewers close, the desktop shortcut is registered
  // again, its departure preferences are sent, keep-awake and the keyboard
  // layout are refreshed and the pointer targets rebuilt here once their
  // engines are built.
  change([&](WorkspaceState& s) {
    s.desktopShortcutErrors.erase(peer);
    s.awakeConfirmed.erase(peer);
    s.layoutIssues.erase(peer);
  });
  resetScreenPresentation(peer);
  applyRuntimePreferences();
  prepareRemoteView(peer);
}

void WorkspaceModel::setEdgeHandoff(const Uuid& peer, bool enabled) {
  savePeerPreferences(peer, [&](PeerPreferences& r) { r.edgeHandoff = enabled; });
  // The pointer targets are rebuilt here once the workspace pointer is built.
}

void WorkspaceModel::allowFiles(const Uuid& peer, bool allowed) {
  if (savePeerPreferences(peer, [&](PeerPreferences& r) { r.receiveFiles = allowed; })) applyRuntimePreferences();
}

void WorkspaceModel::shareFiles(const Uuid& peer, bool shared) {
  if (savePeerPreferences(peer, [&](PeerPreferences& r) { r.sendFiles = shared; })) applyRuntimePreferences();
}

void WorkspaceModel::shareClipboard(const Uuid& peer, bool shared) {
  if (!savePeerPreferences(peer, [&](PeerPreferences& r) { r.sendClipboard = shared; })) return;
  applyRuntimePreferences();
  change([&](WorkspaceState& s) { s.clipboardStatus = localizedText(shared ? kClipboardSending : kClipboardSendingOff); });
}

void WorkspaceModel::acceptClipboard(const Uuid& peer, bool accepted) {
  if (!savePeerPreferences(peer, [&](PeerPreferences& r) { r.receiveClipboard = accepted; })) return;
  applyRuntimePreferences();
  change([&](WorkspaceState& s) {
    s.clipboardStatus = localizedText(accepted ? kClipboardReceiving : kClipboardReceivingOff);
  });
}

void WorkspaceModel::setShareOnPaste(const Uuid& peer, bool shared) {
  if (preferences_.preferences(peer).sendClipboard) return;
  if (savePeerPreferences(peer, [&](PeerPreferences& r) { r.shareOnPaste = shared; })) applyRuntimePreferences();
}

void WorkspaceModel::allowScreen(const Uuid& peer, bool allowed) {
  if (!savePeerPreferences(peer, [&](PeerPreferences& r) { r.shareScreen = allowed; })) return;
  applyRuntimePreferences();
  change([&](WorkspaceState& s) { s.viewStatus = localizedText(allowed ? kScreenSharing : kScreenSharingOff); });
}

void WorkspaceModel::screenQuality(const Uuid& peer, RemoteViewQuality quality) {
  if (!savePeerPreferences(peer, [&](PeerPreferences& r) { r.screenQuality = quality; })) return;
  prepareRemoteView(peer);
  change([&](WorkspaceState& s) {
    s.viewStatus = localizedFormat(kQualityNextTime, {localizedText(label(quality))});
  });
}

void WorkspaceModel::lowLatencyMode(const Uuid& peer, bool on) {
  if (savePeerPreferences(peer, [&](PeerPreferences& r) { r.lowLatencyMode = on; })) prepareRemoteView(peer);
}

void WorkspaceModel::screenScaling(const Uuid& peer, RemoteScreenScaling scaling) {
  savePeerPreferences(peer, [&](PeerPreferences& r) { r.screenScaling = scaling; });
  // The pointer targets are rebuilt here once the workspace pointer is built.
}

void WorkspaceModel::syncKeyboardLayout(const Uuid& peer, bool on) {
  if (!savePeerPreferences(peer, [&](PeerPreferences& r) { r.syncKeyboardLayout = on; })) return;
  change([&](WorkspaceState& s) { s.layoutIssues.erase(peer); });
  // The layout is sent again and its monitoring decided here once the
  // keyboard layout engine is built.
}

void WorkspaceModel::setExcludeSharedAppChildWindows(const Uuid& peer, bool excluded) {
  savePeerPreferences(peer, [&](PeerPreferences& r) { r.excludeSharedAppChildWindows = excluded; });
}

}  // namespace quandrel
