// The control lane as the kernel follows it: what it records and sends when
// a channel to a peer becomes ready or closes, the "pong" to its "ping", the
// admission and dispatch of every other control message, and the standing
// workspace records (access grant, display summary, name).

#include <algorithm>

#include "app/workspace_model.h"
#include "engine/pairing/local_network_address.h"
#include "engine/wire/wire_command.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::size_t kMaximumWorkspaceName = 128;

}  // namespace

void WorkspaceModel::wireControlLane() {
  auto& lane = control_.lane();
  auto weakly = [life = std::weak_ptr(life_), this](auto handler) {
    return [life, this, handler](const auto&... args) {
      if (life.lock()) (this->*handler)(args...);
    };
  };
  lane.onStatus = weakly(&WorkspaceModel::controlStatus);
  lane.onConnectionIssue = weakly(&WorkspaceModel::controlConnectionIssue);
  lane.onNetworkChange = weakly(&WorkspaceModel::controlNetworkChange);
  lane.onReady = weakly(&WorkspaceModel::controlReady);
  lane.onClosed = weakly(&WorkspaceModel::controlClosed);
  lane.onMessage = weakly(&WorkspaceModel::controlMessage);
}

// --- connection ready and closed ---

// Of two connected devices only the one with the smaller identifier sends
// its placement on connection (the arrangement's part of `peerConnected`).
void WorkspaceModel::controlReady(const Uuid& peer, const Uuid& epoch) {
  logger_.notice("Input channel ready peer={}", {pub(peer.toString())});
  control_.connected(peer, epoch);
  publication_.change([&](WorkspaceState& s) {
    s.workspace.peerAccess.erase(peer);
    s.workspace.connected.insert(peer);
    s.workspace.connectionIssues.erase(peer);
    s.workspace.status = WorkspaceStatus::secure;
  });
  sendMetadata(peer);
  each([&](WorkspaceFeature& f) { f.peerConnected(peer, epoch); });
  checkConnection(peer);
}

void WorkspaceModel::checkConnection(const Uuid& peer) {
  if (!state().workspace.connected.contains(peer)) return;
  control_.send(peer, WireMessage(WireCommand::ping));
}

void WorkspaceModel::controlClosed(const Uuid& peer) {
  sentAccess_.erase(peer);
  logger_.notice("Input channel closed peer={}", {pub(peer.toString())});
  publication_.change([&](WorkspaceState& s) {
    s.workspace.peerAccess.erase(peer);
    s.workspace.connected.erase(peer);
  });
  // From now on no control message of the old connection is accepted.
  control_.closed(peer);
  each([&](WorkspaceFeature& f) { f.peerClosed(peer); });
}

// --- other lane reports ---

void WorkspaceModel::controlConnectionIssue(const Uuid& peer) {
  publication_.change([&](WorkspaceState& s) { s.workspace.connectionIssues.insert(peer); });
}

void WorkspaceModel::controlStatus(LaneStatus status) {
  publication_.change([&](WorkspaceState& s) { s.workspace.status = status; });
}

void WorkspaceModel::controlNetworkChange() {
  logger_.notice("Network changed; starting bounded Bluetooth mobility scans");
  each([](WorkspaceFeature& f) { f.networkChanged(); });
}

// --- messages ---

// A peer's "ping" is answered by the control lane itself (its keepalive),
// so only the "pong" to this device's own check arrives here.
void WorkspaceModel::controlMessage(const Uuid& peer, const WireMessage& message) {
  if (message.kind == rawValue(WireCommand::pong)) {
    logger_.notice("Round trip confirmed peer={}", {pub(peer.toString())});
    publication_.change([](WorkspaceState& s) { s.workspace.status = WorkspaceStatus::roundTripConfirmed; });
  }
  handleControl(peer, message);
}

// Features take the kinds they own; the workspace records are the kernel's.
// A family whose feature is missing ends without effect, as a message whose
// entry condition fails.
void WorkspaceModel::handleControl(const Uuid& peer, const WireMessage& message) {
  auto admitted = ControlProtocolMessage::admit(message, control_.epoch(peer));
  if (!admitted) return;
  for (const auto& feature : features_) {
    if (feature->receive(peer, message, *admitted)) return;
  }
  receiveRecord(peer, message);
}

// --- the workspace records ---

void WorkspaceModel::sendMetadata(const Uuid& peer) {
  WireMessage display(WireCommand::workspaceDisplay);
  if (displays_) {
    display.display = displays_->mainDisplay();
    display.attachedDisplays = displays_->displaySummaries();
  }
  display.workspaceName = advertisedName();
  describe(display);
  control_.send(peer, std::move(display));
  sendAccess(peer, true);
  each([&](WorkspaceFeature& f) { f.metadataSent(peer); });
}

bool WorkspaceModel::receiveRecord(const Uuid& peer, const WireMessage& message) {
  const auto command = message.command();
  if (command == WireCommand::workspaceAccess && message.workspaceAccess) {
    receiveAccess(peer, *message.workspaceAccess);
    return true;
  }
  if (command == WireCommand::workspaceDisplay) {
    receiveDisplay(peer, message);
    return true;
  }
  return false;
}

void WorkspaceModel::receiveAccess(const Uuid& peer, const WorkspaceAccess& access) {
  std::optional<WorkspaceAccess> previous;
  const auto& known = state().workspace.peerAccess;
  if (auto found = known.find(peer); found != known.end()) previous = found->second;
  publication_.change([&](WorkspaceState& s) { s.workspace.peerAccess.insert_or_assign(peer, access); });
  each([&](WorkspaceFeature& f) { f.accessChanged(peer, previous); });
  // What this device sends the peer depends on what the peer accepts; an
  // absent answer is an answer of its own.
  const bool acceptsChanged =
      previous ? previous->receivesClipboard != access.receivesClipboard || previous->receivesFiles != access.receivesFiles
               : access.receivesClipboard.has_value() || access.receivesFiles.has_value();
  if (acceptsChanged) applyRules();
}

void WorkspaceModel::receiveDisplay(const Uuid& peer, const WireMessage& message) {
  recordWorkspaceName(message.workspaceName.optional(), peer);
  if (message.attachedDisplays && WorkspaceDisplaySummary::valid(*message.attachedDisplays)) {
    publication_.change([&](WorkspaceState& s) { s.workspace.peerDisplays.insert_or_assign(peer, *message.attachedDisplays); });
  }
}

// A peer's own name as it announced it: stored in the peer's record when it
// is a usable name that differs from the stored one.
void WorkspaceModel::recordWorkspaceName(const std::optional<std::string>& name, const Uuid& peer) {
  if (!name || name->empty() || !isValidUtf8(*name) || graphemeCount(*name) > kMaximumWorkspaceName) return;
  if (containsControlCharacter(*name)) return;
  auto peers = peers_.list();
  auto found = std::find_if(peers.begin(), peers.end(), [&](const TrustedPeer& p) { return p.id() == peer; });
  if (found == peers.end() || found->name() == *name) return;
  found->setName(*name);
  try {
    peers_.write(peers);
  } catch (const std::exception& error) {
    logger_.error("Peer name could not be saved: {}", {pub(error.what())});
    publication_.showError(SettingsAlert::peerNameNotSaved);
    return;
  }
  peers_.adopt(std::move(peers));
}

}  // namespace quandrel
