#include "app/qt/workspace_view_input.h"

namespace quandrel {

std::string WorkspaceViewInput::nameOf(const TrustedPeer& peer) const {
  const auto known = peerNames.find(peer.id());
  return known == peerNames.end() || known->second.empty() ? peer.name() : known->second;
}

}  // namespace quandrel
