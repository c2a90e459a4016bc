// The workspace-wide settings and the per-peer ones that concern the whole
// workspace: each saves first (WorkspaceSettings); a saved change is then
// applied. The settings of one capability live with its feature.

#include "app/workspace_model.h"
#include "engine/pairing/quandrel_build.h"

namespace quandrel {

void WorkspaceModel::setShowsMenuBarIcon(bool shown) {
  if (settings_.preferences().showsMenuBarIcon() == shown) return;
  if (!settings_.save([&](WorkspacePreferences& p) { p.showMenuBarIcon = shown; })) return;
  if (presentationPreferencesChanged) presentationPreferencesChanged();
}

// Stored for the shell, which applies it to its launcher presence.
void WorkspaceModel::setDockBehavior(WorkspaceDockBehavior behavior) {
  if (settings_.preferences().resolvedDockBehavior() == behavior) return;
  if (!settings_.save([&](WorkspacePreferences& p) { p.dockBehavior = behavior; })) return;
  if (presentationPreferencesChanged) presentationPreferencesChanged();
}

void WorkspaceModel::setBlocksIncomingControl(bool blocks) {
  if (settings_.save([&](WorkspacePreferences& p) { p.blockIncomingControl = blocks; })) applyRules();
}

void WorkspaceModel::allowControl(const Uuid& peer, bool allowed) {
  if (allowed && !permissionsGranted()) {
    publication_.showError(UserText<SettingsAlert>(SettingsAlert::enableAccessibility, {std::string(QuandrelBuild::appName)}));
    return;
  }
  if (settings_.savePeer(peer, [&](PeerPreferences& r) { r.receiveInput = allowed; })) applyRules();
}

void WorkspaceModel::rename(const Uuid& peer, std::string_view name) {
  if (!peers_.contains(peer)) return;
  const auto normalized = PeerPreferences::normalizedName(name);
  settings_.savePeer(peer, [&](PeerPreferences& r) { r.customName = normalized; });
}

// Every feature resets what it keeps of the peer's settings; the rules
// follow.
void WorkspaceModel::resetSettings(const Uuid& peer) {
  if (!peers_.contains(peer)) return;
  if (!settings_.savePeer(peer, [](PeerPreferences& r) { r = r.resettingSettings(); })) return;
  each([&](WorkspaceFeature& f) { f.peerReset(peer); });
  applyRules();
}

}  // namespace quandrel
