#include "app/qt/workspace_view_source.h"

#include <algorithm>

#include "app/features/apps_feature.h"
#include "app/features/arrangement_feature.h"
#include "app/features/diagnostics_feature.h"
#include "app/features/pairing_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/features/updates_feature.h"
#include "app/workspace_model.h"
#include "engine/presence/automatic_screen_action.h"

namespace quandrel {

namespace {

std::map<Uuid, PeerProximity> proximityOf(const WorkspaceModel& model, const WorkspaceFeatures& features) {
  const WorkspaceState& state = model.state();
  auto& proximity = *features.proximity;
  std::map<Uuid, PeerProximity> shown;
  for (const auto& peer : state.workspace.peers) {
    const Uuid& id = peer.id();
    if (!usesProximity(model.preferences().preferences(id).resolvedScreenHandoffMode())) continue;
    shown[id] = {
        proximity.proximityStatus(id),
        ProximityDiagnosticsContent::of(proximity.proximityDiagnostics(id), state.workspace.connected.contains(id),
                                        proximity.proximityThresholdStatus(id))};
  }
  return shown;
}

// A peer's switch can be used only while it is connected, no change waits
// for its answer, the peer holds no closed-lid claim and its screen hand-off
// does not keep it awake by itself.
std::map<Uuid, KeepAwakeSwitch> keepAwakeOf(const WorkspaceModel& model, const WorkspaceFeatures& features) {
  const WorkspaceState& state = model.state();
  auto& presence = *features.presence;
  std::map<Uuid, KeepAwakeSwitch> shown;
  for (const auto& peer : state.workspace.peers) {
    const Uuid& id = peer.id();
    const auto awake = state.presence.peerAwakeStates.find(id);
    const bool claimed = awake != state.presence.peerAwakeStates.end() && awake->second.automaticLid.value_or(false);
    const bool automatic = usesScreenEnvironment(model.preferences().preferences(id).resolvedScreenHandoffMode());
    const bool pending = presence.remoteKeepAwakePending(id);
    const bool connected = state.workspace.connected.contains(id);
    shown[id] = {presence.remoteKeepsAwake(id), connected && !pending && !claimed && !automatic, pending};
  }
  return shown;
}

// Each peer's applications: those it offers, by name, then the remembered
// ones it does not offer now (by the name they were remembered with), with
// its status line and its "Exclude child windows" setting; the block is off
// while the peer's access record forbids shared apps.
std::map<Uuid, SharedAppsContent> sharedAppsOf(const WorkspaceModel& model, const WorkspaceFeatures& features) {
  const WorkspaceState& state = model.state();
  auto& apps = *features.apps;
  std::map<Uuid, SharedAppsContent> shown;
  for (const auto& peer : state.workspace.peers) {
    const Uuid& id = peer.id();
    const PeerPreferences preferences = model.preferences().preferences(id);
    const auto remembered = preferences.sharedApplications.value_or(std::vector<std::string>{});
    const auto names = preferences.sharedApplicationNames.value_or(std::map<std::string, std::string>{});
    const auto isRemembered = [&](const std::string& bundle) {
      return std::find(remembered.begin(), remembered.end(), bundle) != remembered.end();
    };
    SharedAppsContent content;
    for (const auto& app : apps.availableSharedApps(id)) {
      content.apps.push_back({.name = app.name, .bundle = app.id, .remembered = isRemembered(app.id)});
    }
    for (const auto& bundle : remembered) {
      const bool listed = std::any_of(content.apps.begin(), content.apps.end(),
                                      [&](const SharedAppLine& line) { return line.bundle == bundle; });
      if (listed) continue;
      const auto name = names.find(bundle);
      content.apps.push_back({.name = name == names.end() ? bundle : name->second,
                              .bundle = bundle,
                              .remembered = true,
                              .offered = false});
    }
    if (auto status = state.apps.status.find(id); status != state.apps.status.end()) content.status = status->second;
    const auto access = state.workspace.peerAccess.find(id);
    content.allowed = access == state.workspace.peerAccess.end() || access->second.sharedApps();
    content.viewConnected = state.apps.connected.contains(id);
    content.excludesChildWindows = preferences.excludesSharedAppChildWindows();
    shown[id] = std::move(content);
  }
  return shown;
}

}  // namespace

WorkspaceViewInput workspaceViewInput(const WorkspaceModel& model, const WorkspaceFeatures& features) {
  WorkspaceViewInput input;
  input.state = model.state();
  input.preferences = model.preferences();
  input.localName = model.advertisedName();
  for (const auto& peer : input.state.workspace.peers) input.peerNames[peer.id()] = model.displayName(peer.id());
  const auto claims = features.presence->automaticLidClaimPeers();
  input.automaticLidClaims = PeerSet(claims.begin(), claims.end());
  input.proximity = proximityOf(model, features);
  input.keepAwake = keepAwakeOf(model, features);
  input.sharedApps = sharedAppsOf(model, features);
  for (const auto& peer : input.state.workspace.peers) {
    if (features.updates->canUpdateComputer(peer.id())) input.updatable.insert(peer.id());
  }
  const auto& diagnostics = features.diagnostics->diagnostics();
  input.diagnosticsLocallyEnabled = diagnostics.locallyEnabled();
  const auto requested = diagnostics.requestedPeers();
  input.diagnosticsRequested = PeerSet(requested.begin(), requested.end());
  input.localAddresses = features.pairing->localAddresses();
  input.savedSection = features.permissions->workspaceSection();
  auto& arrangement = *features.arrangement;
  for (const auto& peer : input.state.workspace.peers)
    input.placements.insert_or_assign(peer.id(), arrangement.placement(peer.id()));
  const auto displays = arrangement.localDisplays();
  input.localDisplays = displays;
  input.displayCount = static_cast<int>(displays.size());
  input.displaysInSeveralRows = std::any_of(displays.begin(), displays.end(),
                                            [](const auto& display) { return display.row != 0; });
  return input;
}

}  // namespace quandrel
