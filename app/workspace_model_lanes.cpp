// The control lane's connection events and messages: what the model
// forgets, records and sends when a channel to a peer becomes ready or
// closes, the connection-time metadata, "ping" and "pong", and the local
// network access report.

#include <algorithm>

#include "app/workspace_model.h"
#include "app/workspace_pointer_engines.h"
#include "app/workspace_presence_engines.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::size_t kMaximumDisplaySummaries = 16;
constexpr std::size_t kMaximumDisplayNameScalars = 128;

}  // namespace

void WorkspaceModel::sendControl(const Uuid& peer, WireMessage message) { transport_->send(std::move(message), peer); }

// --- connection ready ---

void WorkspaceModel::controlReady(const Uuid& peer, const Uuid& epoch) {
  change([&](WorkspaceState& s) {
    s.peerScreenEnvironment.erase(peer);
    s.updateCapable.erase(peer);
    s.inputReady.erase(peer);
  });
  logger_.notice("Input channel ready peer={}", {pub(peer.toString())});
  remoteEpochs_[peer] = epoch;
  inputConnected(peer, epoch);
  change([&](WorkspaceState& s) {
    s.peerAccess.erase(peer);
    s.connected.insert(peer);
    s.status = localizedText(kStatusSecure);
  });
  if (updateTransactions_.connected(peer, epoch)) {
    change([&](WorkspaceState& s) {
      s.peerUpdateStatus[peer] = localizedText("Reconnected after installation \u00b7 checking version\u2026");
    });
    finishUpdateRequest(peer);
  }
  sendWorkspaceMetadata(peer);
  requestUpdateMetadata(peer);
  requestUpdateMetadataWhileCurrent(peer, epoch);
  change([&](WorkspaceState& s) {
    s.connectionIssues.erase(peer);
    s.peerAwakeStates.erase(peer);
    s.awakeConfirmed.erase(peer);
  });
  // Of two connected devices only the one with the smaller identifier sends
  // its placement on connection.
  if (identity_->id().toString() < peer.toString()) sendReciprocalPlacement(peer);
  pointerConnected(peer);
  checkConnection(peer);
  diagnostics_->connected(peer);
  presenceConnected(peer);
}

void WorkspaceModel::checkConnection(const Uuid& peer) {
  if (!state_.connected.contains(peer)) return;
  sendControl(peer, WireMessage(WireCommand::ping));
}

void WorkspaceModel::requestUpdateMetadataWhileCurrent(const Uuid& peer, const Uuid& epoch) {
  for (double delay : {kFirstMetadataRepeat, kSecondMetadataRepeat}) {
    afterOnMain(delay, [peer, epoch](WorkspaceModel& model) {
      auto current = model.remoteEpochs_.find(peer);
      if (current != model.remoteEpochs_.end() && current->second == epoch) model.requestUpdateMetadata(peer);
    });
  }
}

// --- connection closed ---

void WorkspaceModel::controlClosed(const Uuid& peer) {
  sentAccess_.erase(peer);
  change([&](WorkspaceState& s) {
    s.peerScreenEnvironment.erase(peer);
    s.peerAccess.erase(peer);
    s.layoutUnsupported.erase(peer);
  });
  logger_.notice("Input channel closed peer={}", {pub(peer.toString())});
  change([&](WorkspaceState& s) {
    s.inputReady.erase(peer);
    s.awakeConfirmed.erase(peer);
    s.connected.erase(peer);
  });
  // From now on no control message of the old connection is accepted.
  remoteEpochs_.erase(peer);
  inputClosed(peer);
  pointerClosed(peer);
  change([&](WorkspaceState& s) { s.updateCapable.erase(peer); });
  diagnostics_->disconnected(peer);
  presenceClosed(peer);
}

// --- other lane reports ---

void WorkspaceModel::controlInstalledVersion(const Uuid& peer, const Uuid& epoch,
                                             const WorkspaceInstalledVersion& version) {
  auto current = remoteEpochs_.find(peer);
  if (current == remoteEpochs_.end() || current->second != epoch) return;
  recordPeerVersion(version, peer);
}

void WorkspaceModel::controlKeyboardCapability(const Uuid& peer, bool supported) {
  change([&](WorkspaceState& s) {
    if (supported) {
      s.layoutUnsupported.erase(peer);
    } else {
      s.layoutUnsupported.insert(peer);
    }
  });
  logger_.notice("Keyboard layout capability peer={} supported={}", {pub(peer.toString()), pub(supported ? "true" : "false")});
}

void WorkspaceModel::controlConnectionIssue(const Uuid& peer) {
  change([&](WorkspaceState& s) { s.connectionIssues[peer] = localizedText(kConnectionIssueText); });
}

void WorkspaceModel::controlStatus(LaneStatus status) {
  change([&](WorkspaceState& s) { s.status = localizedText(laneStatusText(status)); });
}

void WorkspaceModel::controlNetworkChange() {
  logger_.notice("Network changed; starting bounded Bluetooth mobility scans");
  presenceNetworkChanged();
}

// --- messages ---

void WorkspaceModel::controlMessage(const Uuid& peer, const WireMessage& message) {
  if (message.kind == rawValue(WireCommand::ping)) sendControl(peer, WireMessage(WireCommand::pong));
  if (message.kind == rawValue(WireCommand::pong)) {
    logger_.notice("Round trip confirmed peer={}", {pub(peer.toString())});
    change([](WorkspaceState& s) { s.status = localizedText(kStatusRoundTrip); });
  }
  handleControl(peer, message);
}

// --- connection-time messages ---

void WorkspaceModel::sendWorkspaceMetadata(const Uuid& peer) {
  WireMessage display(WireCommand::workspaceDisplay);
  display.display = mainDisplay();
  display.attachedDisplays = localDisplaySummaries();
  display.workspaceName = advertisedName();
  addUpdateMetadata(display);
  sendControl(peer, std::move(display));
  sendWorkspaceAccess(peer, true);
  sendScreenEnvironment(peer, presence_->screenEnvironment->current());
}

std::vector<WorkspaceDisplaySummary> WorkspaceModel::localDisplaySummaries() const {
  // Each name loses its control and format characters and is cut to 128
  // scalars, so a peer's check of the list never refuses it for our names.
  std::vector<WorkspaceDisplaySummary> summaries;
  if (!pointer_) return summaries;
  for (const auto& tile : pointer_->localDisplays) {
    if (summaries.size() == kMaximumDisplaySummaries) break;
    summaries.push_back({.column = tile.column,
                         .row = tile.row,
                         .name = scalarPrefix(replaceControlCharacters(tile.name, ""), kMaximumDisplayNameScalars),
                         .builtIn = tile.builtIn});
  }
  return summaries;
}

void WorkspaceModel::sendReciprocalPlacement(const Uuid& peer) {
  if (!state_.connected.contains(peer)) return;
  const DevicePlacement cell = placement(peer);
  auto mirror = DevicePlacement::make(-cell.column(), -cell.row());
  if (!mirror) return;
  WireMessage message(WireCommand::workspacePlacement);
  message.placement = mirror->legacyPlacement();
  sendControl(peer, std::move(message));
}

}  // namespace quandrel
