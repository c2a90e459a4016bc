#include "app/qt/pages/workspace_view_input.h"

#include <algorithm>

#include "app/features/apps_feature.h"
#include "app/features/arrangement_feature.h"
#include "app/features/pairing_feature.h"
#include "app/features/permissions_feature.h"
#include "app/features/presence_feature.h"
#include "app/features/proximity_feature.h"
#include "app/workspace_model.h"
#include "engine/presence/automatic_screen_action.h"

namespace quandrel {

namespace {

std::map<Uuid, WorkspaceViewInput::PeerProximity> proximityOf(WorkspaceModel& model) {
  const WorkspaceState& state = model.state();
  auto& proximity = model.feature<ProximityFeature>();
  std::map<Uuid, WorkspaceViewInput::PeerProximity> shown;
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

// A connected peer's switch can not be used while the peer holds this
// computer's closed-lid claim or its screen hand-off keeps it awake by itself.
std::map<Uuid, WorkspaceViewInput::KeepAwakeSwitch> keepAwakeOf(WorkspaceModel& model) {
  const WorkspaceState& state = model.state();
  std::map<Uuid, WorkspaceViewInput::KeepAwakeSwitch> shown;
  for (const Uuid& id : state.workspace.connected) {
    const auto awake = state.presence.peerAwakeStates.find(id);
    const bool claimed = awake != state.presence.peerAwakeStates.end() && awake->second.automaticLid.value_or(false);
    const bool automatic = usesScreenEnvironment(model.preferences().preferences(id).resolvedScreenHandoffMode());
    shown[id] = {model.feature<PresenceFeature>().remoteKeepsAwake(id), !claimed && !automatic};
  }
  return shown;
}

// The applications each peer offers, by name, with its status line; the
// block is off while the peer's access record forbids shared apps.
std::map<Uuid, SharedAppsContent> sharedAppsOf(WorkspaceModel& model) {
  const WorkspaceState& state = model.state();
  auto& apps = model.feature<AppsFeature>();
  std::map<Uuid, SharedAppsContent> shown;
  for (const Uuid& id : state.apps.connected) {
    SharedAppsContent content;
    for (const auto& app : apps.availableSharedApps(id)) content.names.push_back(app.name);
    if (auto status = state.apps.status.find(id); status != state.apps.status.end()) content.status = status->second;
    const auto access = state.workspace.peerAccess.find(id);
    content.allowed = access == state.workspace.peerAccess.end() || access->second.sharedApps();
    shown[id] = std::move(content);
  }
  return shown;
}

}  // namespace

WorkspaceViewInput WorkspaceViewInput::of(WorkspaceModel& model) {
  WorkspaceViewInput input;
  input.state = model.state();
  input.preferences = model.preferences();
  input.localName = model.advertisedName();
  for (const auto& peer : input.state.workspace.peers) input.peerNames[peer.id()] = model.displayName(peer.id());
  const auto claims = model.feature<PresenceFeature>().automaticLidClaimPeers();
  input.automaticLidClaims = PeerSet(claims.begin(), claims.end());
  input.proximity = proximityOf(model);
  input.keepAwake = keepAwakeOf(model);
  input.sharedApps = sharedAppsOf(model);
  input.localAddresses = model.feature<PairingFeature>().localAddresses();
  input.savedSection = model.feature<PermissionsFeature>().workspaceSection();
  const auto displays = model.feature<ArrangementFeature>().localDisplays();
  input.displayCount = static_cast<int>(displays.size());
  input.displaysInSeveralRows = std::any_of(displays.begin(), displays.end(),
                                            [](const auto& display) { return display.row != 0; });
  return input;
}

std::string WorkspaceViewInput::nameOf(const TrustedPeer& peer) const {
  const auto known = peerNames.find(peer.id());
  return known == peerNames.end() || known->second.empty() ? peer.name() : known->second;
}

}  // namespace quandrel
