#include "app/diagnostic_snapshot_builder.h"

namespace quandrel {

namespace {

void setIf(std::set<DiagnosticFlag>& flags, DiagnosticFlag flag, bool holds) {
  if (holds) flags.insert(flag);
}

// The flags about what the peer told this machine and what it looks like.
void addRemoteFlags(std::set<DiagnosticFlag>& flags, const Uuid& peer, const WorkspaceState& state) {
  if (auto access = state.workspace.peerAccess.find(peer); access != state.workspace.peerAccess.end()) {
    flags.insert(DiagnosticFlag::remoteAccessKnown);
    setIf(flags, DiagnosticFlag::remoteScreenAllowed, access->second.screen);
    setIf(flags, DiagnosticFlag::remoteInputAllowed, access->second.control);
    setIf(flags, DiagnosticFlag::remoteClipboardAllowed, access->second.receivesClipboard.value_or(false));
  }
  auto environment = state.presence.peerScreenEnvironment.find(peer);
  setIf(flags, DiagnosticFlag::remoteLidClosed,
        environment != state.presence.peerScreenEnvironment.end() && environment->second.lid == ScreenEnvironment::Lid::closed);
}

}  // namespace

DiagnosticSnapshot buildDiagnosticSnapshot(const Uuid& peer, const DiagnosticSnapshotFacts& facts) {
  const auto& state = facts.state;
  const auto settings = facts.preferences.preferences(peer);
  DiagnosticSnapshot snapshot;
  std::optional<std::string_view> build;
  if (facts.installedVersion) build = facts.installedVersion->build();
  snapshot.build = DiagnosticSnapshot::reportedBuild(build);
  snapshot.mode = settings.resolvedScreenHandoffMode();
  auto& flags = snapshot.flags;
  setIf(flags, DiagnosticFlag::inputChannel, state.workspace.connected.contains(peer));
  setIf(flags, DiagnosticFlag::videoChannel, state.view.connected.contains(peer));
  setIf(flags, DiagnosticFlag::clipboardChannel, state.clipboard.connected.contains(peer));
  setIf(flags, DiagnosticFlag::fileChannel, state.files.connected.contains(peer));
  setIf(flags, DiagnosticFlag::controllingPeer, facts.controllingPeer == peer);
  setIf(flags, DiagnosticFlag::viewingPeer, facts.viewingPeer == peer);
  setIf(flags, DiagnosticFlag::inputReady, state.pointer.inputReady.contains(peer));
  setIf(flags, DiagnosticFlag::screenPermission, state.rules.sharingScreen.contains(peer));
  setIf(flags, DiagnosticFlag::inputPermission, state.rules.receiving.contains(peer));
  setIf(flags, DiagnosticFlag::sendClipboard, settings.sendClipboard);
  setIf(flags, DiagnosticFlag::receiveClipboard, settings.receiveClipboard);
  setIf(flags, DiagnosticFlag::sendFiles, settings.sendsFiles());
  setIf(flags, DiagnosticFlag::receiveFiles, settings.receiveFiles);
  setIf(flags, DiagnosticFlag::blockControl, facts.preferences.blocksIncomingControl());
  addRemoteFlags(flags, peer, state);
  snapshot.input = facts.input;
  snapshot.sharedWindows = facts.sharedWindows;
  snapshot.environment = facts.environment;
  if (facts.proximity) {
    setIf(flags, DiagnosticFlag::proximityAway, facts.proximity->state == ProximityState::away);
    setIf(flags, DiagnosticFlag::proximityNearby, facts.proximity->state == ProximityState::nearby);
    snapshot.proximity = facts.proximity;
  }
  return snapshot;
}

}  // namespace quandrel
