#include "app/qt/workspace_slices.h"

namespace quandrel {

namespace {

// Sets `slot` to what `map` holds for `key`; leaves it as it is when the
// map holds nothing there.
template <typename Map, typename Slot>
void takeFound(const Map& map, const Uuid& key, Slot& slot) {
  if (const auto found = map.find(key); found != map.end()) slot = found->second;
}

}  // namespace

InspectedPeer inspectedPeerOf(const TrustedPeer& peer, const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  InspectedPeer inspected{.peer = peer,
                          .name = input.nameOf(peer),
                          .localName = input.localName,
                          .preferences = input.preferences.preferences(peer.id())};
  takeFound(state.workspace.peerAccess, peer.id(), inspected.access);
  inspected.connected = state.workspace.connected.contains(peer.id());
  inspected.mode = inspected.preferences.resolvedScreenHandoffMode();
  return inspected;
}

PointerSectionInput pointerSectionInputOf(const InspectedPeer& peer, const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  const Uuid& id = peer.id();
  PointerSectionInput slice{.paused = !state.workspace.pointerRuntimeEnabled,
                            .inputReady = state.pointer.inputReady.contains(id),
                            .departureSupported = state.pointer.departureSupported.contains(id),
                            .layoutIssue = state.pointer.layoutIssues.contains(id),
                            .awakeConfirmed = state.presence.awakeConfirmed.contains(id),
                            .awakeReported = state.presence.peerAwakeStates.contains(id)};
  takeFound(input.keepAwake, id, slice.keepAwake);
  return slice;
}

ScreenSectionInput screenSectionInputOf(const InspectedPeer& peer, const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  const Uuid& id = peer.id();
  ScreenSectionInput slice;
  takeFound(state.presence.peerScreenEnvironment, id, slice.peerEnvironment);
  takeFound(input.proximity, id, slice.proximity);
  takeFound(state.pointer.desktopShortcutErrors, id, slice.shortcutError);
  takeFound(state.pointer.desktopShortcutStatus, id, slice.shortcutStatus);
  return slice;
}

ClipboardSectionInput clipboardSectionInputOf(const InspectedPeer& peer, const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  return {.clipboardConnected = state.clipboard.connected.contains(peer.id()),
          .filesConnected = state.files.connected.contains(peer.id()),
          .fileStatus = state.files.status};
}

DevicePanelInput devicePanelInputOf(const TrustedPeer& peer, const WorkspaceViewInput& input) {
  DevicePanelInput slice{.peer = inspectedPeerOf(peer, input),
                         .blocksIncomingControl = input.preferences.blockIncomingControl.value_or(false),
                         .connectionIssue = input.state.workspace.connectionIssues.contains(peer.id())};
  slice.pointer = pointerSectionInputOf(slice.peer, input);
  slice.screen = screenSectionInputOf(slice.peer, input);
  slice.clipboard = clipboardSectionInputOf(slice.peer, input);
  takeFound(input.placements, peer.id(), slice.placement);
  takeFound(input.sharedApps, peer.id(), slice.sharedApps);
  return slice;
}

ArrangementGrid arrangementGridOf(const WorkspaceViewInput& input) {
  ArrangementGrid grid;
  grid.localName = input.localName;
  grid.localDisplays = input.localDisplays;
  const auto& displays = input.state.workspace.peerDisplays;
  for (const auto& peer : input.state.workspace.peers) {
    const std::string name = input.nameOf(peer);
    const auto placed = input.placements.find(peer.id());
    ArrangementCard card{.id = peer.id(),
                         .name = name,
                         .placement = placed != input.placements.end() ? placed->second : DevicePlacement::right,
                         .connected = input.state.workspace.connected.contains(peer.id())};
    const auto reported = displays.find(peer.id());
    if (reported != displays.end()) {
      for (const auto& summary : reported->second) {
        if (summary.column == 0 && summary.row == 0) {
          if (!card.displayName) card.displayName = summary.title(name);
          continue;
        }
        // A display that would land outside the grid or on this computer's
        // cell is not shown.
        const auto cell = DevicePlacement::make(card.placement.column() + summary.column,
                                                card.placement.row() + summary.row);
        if (cell) grid.attachedDisplays.push_back({peer.id(), name, *cell, summary.name});
      }
    }
    grid.cards.push_back(std::move(card));
  }
  return grid;
}

ThisComputerInput thisComputerInputOf(const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  return {.localName = input.localName,
          .blocksIncomingControl = input.preferences.blockIncomingControl.value_or(false),
          .separateControlFocus = input.preferences.usesSeparateControlFocus(),
          .automaticKeepAwake = !input.automaticLidClaims.empty(),
          .keepAwakeEnabled = state.presence.keepAwakeEnabled,
          .keepAwakeActive = state.presence.keepAwakeActive,
          .screenShared = !state.rules.sharingScreen.empty(),
          .closedLidStatus = state.presence.closedLidStatus,
          .closedLidRegistration = state.presence.closedLidRegistration,
          .sharing = state.apps.sharing};
}

WorkspacePageInput workspacePageInputOf(const WorkspaceViewInput& input) {
  WorkspacePageInput slice{.grid = arrangementGridOf(input),
                           .displaysInSeveralRows = input.displaysInSeveralRows,
                           .severalDisplays = input.displayCount >= 2,
                           .displaySettingsAvailable = input.displaySettingsAvailable,
                           .thisComputer = thisComputerInputOf(input)};
  for (const auto& peer : input.state.workspace.peers) slice.peers.emplace(peer.id(), devicePanelInputOf(peer, input));
  return slice;
}

UpdatesSectionInput updatesSectionInputOf(const WorkspaceViewInput& input) {
  const auto& workspace = input.state.workspace;
  UpdatesSectionInput slice{.updates = input.state.updates,
                            .updatable = input.updatable,
                            .canCheck = input.updatesCanCheck,
                            .automatic = input.updatesAutomatic,
                            .localName = input.localName,
                            .installedVersion = input.installedVersion,
                            .localStatus = input.localUpdateStatus};
  for (const auto& peer : workspace.peers) {
    const auto access = workspace.peerAccess.find(peer.id());
    slice.peers.push_back({.id = peer.id(),
                           .name = input.nameOf(peer),
                           .connected = workspace.connected.contains(peer.id()),
                           .blocked = access != workspace.peerAccess.end() && !access->second.control});
  }
  return slice;
}

std::vector<DiagnosticPeerStatus> diagnosticPeerStatusesOf(const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  std::vector<DiagnosticPeerStatus> peers;
  for (const auto& peer : state.workspace.peers) {
    const Uuid& id = peer.id();
    const auto access = state.workspace.peerAccess.find(id);
    const bool control = access != state.workspace.peerAccess.end() && access->second.control;
    peers.push_back({id, input.nameOf(peer), state.diagnostics.peers.contains(id),
                     input.diagnosticsRequested.contains(id), state.workspace.connected.contains(id) && control});
  }
  return peers;
}

DiagnosticsSectionInput diagnosticsSectionInputOf(const WorkspaceViewInput& input) {
  const bool on = input.state.diagnostics.enabled;
  return {.enabled = on,
          .locallyEnabled = input.diagnosticsLocallyEnabled,
          .peers = on ? diagnosticPeerStatusesOf(input) : std::vector<DiagnosticPeerStatus>{}};
}

SettingsPageInput settingsPageInputOf(const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  const WorkspacePreferences& preferences = input.preferences;
  return {.updates = updatesSectionInputOf(input),
          .diagnostics = diagnosticsSectionInputOf(input),
          .listening = state.workspace.listening,
          .pointerPaused = !state.workspace.pointerRuntimeEnabled,
          .startsAtLogin = state.login.enabled,
          .startAtLoginAvailable = input.startAtLoginAvailable,
          .loginStatus = state.login.status,
          .permissionStatus = state.permissions.permissionStatus,
          .dockBehavior = preferences.dockBehavior.value_or(WorkspaceDockBehavior::whileWindowOpen),
          .showsTrayIcon = preferences.showsMenuBarIcon(),
          .blocksIncomingControl = preferences.blockIncomingControl.value_or(false),
          .connectionStatus = state.workspace.status,
          .pairingStatus = state.pairing.status,
          .pointerStatus = state.pointer.status,
          .filesStatus = state.files.status,
          .clipboardStatus = state.clipboard.status,
          .viewStatus = state.view.status};
}

PairingSheetInput pairingSheetInputOf(const WorkspaceViewInput& input) {
  PairingSheetInput slice{.pairing = input.state.pairing,
                          .blocksIncomingControl = input.preferences.blockIncomingControl.value_or(false),
                          .localName = input.localName,
                          .localAddresses = input.localAddresses};
  for (const auto& peer : input.state.workspace.peers) slice.paired.insert(peer.id());
  return slice;
}

WorkspaceWindowInput workspaceWindowInputOf(const WorkspaceViewInput& input) {
  return {.workspace = workspacePageInputOf(input),
          .settings = settingsPageInputOf(input),
          .sheet = pairingSheetInputOf(input),
          .listening = input.state.workspace.listening,
          .firstPairingRequested = input.state.pairing.firstPairingRequested,
          .pairingFinished = input.state.pairing.finished,
          .pairedComputer = input.state.pairing.pairedComputer,
          .error = input.state.error,
          .savedSection = input.savedSection};
}

}  // namespace quandrel
