#include "app/qt/pages/inspected_peer.h"

namespace quandrel {

InspectedPeer InspectedPeer::of(const TrustedPeer& peer, const WorkspaceViewInput& input) {
  const WorkspaceState& state = input.state;
  InspectedPeer inspected{.peer = peer,
                          .name = input.nameOf(peer),
                          .localName = input.localName,
                          .preferences = input.preferences.preferences(peer.id())};
  if (auto access = state.workspace.peerAccess.find(peer.id()); access != state.workspace.peerAccess.end())
    inspected.access = access->second;
  inspected.connected = state.workspace.connected.contains(peer.id());
  inspected.mode = inspected.preferences.resolvedScreenHandoffMode();
  return inspected;
}

}  // namespace quandrel
