#include "app/features/arrangement_feature.h"

#include <algorithm>
#include <set>

#include "engine/wire/wire_command.h"
#include "runtime/unicode.h"

namespace quandrel {

namespace {

constexpr std::size_t kMaximumDisplaySummaries = 16;
constexpr std::size_t kMaximumDisplayNameScalars = 128;

}  // namespace

ArrangementFeature::ArrangementFeature(WorkspaceContext& context, std::unique_ptr<platform::DisplayServices> displays)
    : WorkspaceFeature(context), agreement_(context.identity->id()), displays_(std::move(displays)) {
  watchLocalDisplays();
}

// --- this device's displays ---

// This device's displays are read now and after every change the display
// services report.
void ArrangementFeature::watchLocalDisplays() {
  if (!displays_) return;
  {
    std::lock_guard lock(displaysLock_);
    localDisplays_ = LocalDisplayLayout::current(*displays_, ScreenEnvironment::Lid::unknown);
  }
  const DisplayPacket main = mainDisplay();
  logger().notice("Local displays count={} main={}x{}",
                  {pub(static_cast<std::int64_t>(localDisplays().size())), pub(main.width), pub(main.height)});
  auto watch = displays_->watchChanges(
      guarded([this] { refreshLocalDisplayLayout(ScreenEnvironment::Lid::unknown); }));
  if (watch) {
    watch_ = std::move(*watch);
  } else {
    logger().notice("Display changes are not watched reason={}", {pub(watch.error().reason)});
  }
}

// The display tiles are published only when they changed; the routes and
// the connected peers then learn them.
void ArrangementFeature::refreshLocalDisplayLayout(ScreenEnvironment::Lid lid) {
  if (!displays_) return;
  auto current = LocalDisplayLayout::current(*displays_, lid);
  {
    std::lock_guard lock(displaysLock_);
    if (current == localDisplays_) return;
    localDisplays_ = std::move(current);
  }
  announce();
  if (onChanged) onChanged();
  for (const auto& peer : state().workspace.connected) context_.runtime.sendMetadata(peer);
}

void ArrangementFeature::displaysChanged() {
  refreshLocalDisplayLayout(currentLid ? currentLid() : ScreenEnvironment::Lid::unknown);
}

std::vector<LocalWorkspaceDisplay> ArrangementFeature::localDisplays() const {
  std::lock_guard lock(displaysLock_);
  return localDisplays_;
}

// The "local" display's bounds, else the fallback.
DisplayPacket ArrangementFeature::mainDisplay() const {
  std::lock_guard lock(displaysLock_);
  for (const auto& display : localDisplays_) {
    if (display.id == LocalWorkspaceDisplay::kMainId) return display.bounds;
  }
  return fallbackMainDisplay_;
}

// Each name loses its control and format characters and is cut to 128
// scalars, so a peer's check of the list never refuses it for our names.
std::vector<WorkspaceDisplaySummary> ArrangementFeature::displaySummaries() const {
  std::vector<WorkspaceDisplaySummary> summaries;
  for (const auto& tile : localDisplays()) {
    if (summaries.size() == kMaximumDisplaySummaries) break;
    summaries.push_back({.column = tile.column,
                         .row = tile.row,
                         .name = scalarPrefix(replaceControlCharacters(tile.name, ""), kMaximumDisplayNameScalars),
                         .builtIn = tile.builtIn});
  }
  return summaries;
}

// --- the peers' cells ---

// Every peer's stored cell, fitted beside the local displays.
DevicePlacement ArrangementFeature::placement(const Uuid& peer) const {
  std::vector<std::pair<Uuid, DevicePlacement>> stored;
  for (const auto& known : state().workspace.peers) {
    stored.emplace_back(known.id(), preferences().preferences(known.id()).resolvedPlacement());
  }
  const auto effective = LocalDisplayLayout::effectivePlacements(stored, localDisplays());
  if (auto found = effective.find(peer); found != effective.end()) return found->second;
  return preferences().preferences(peer).resolvedPlacement();
}

void ArrangementFeature::move(const Uuid& peer, DevicePlacement target) {
  apply(agreement_.moved(grid(), peer, target), ArrangementAlert::layoutNotSaved);
}

PlacementAgreement::Grid ArrangementFeature::grid() const {
  PlacementAgreement::Grid grid;
  for (const auto& known : state().workspace.peers) grid.peers.emplace_back(known.id(), placement(known.id()));
  // The main display's cell is no valid placement and so not listed.
  for (const auto& display : localDisplays()) {
    if (auto cell = DevicePlacement::make(display.column, display.row)) grid.displays.push_back(*cell);
  }
  return grid;
}

void ArrangementFeature::apply(const PlacementAgreement::Outcome& outcome, ArrangementAlert failure) {
  if (!outcome.moves.empty()) {
    const bool saved = context_.settings.save(
        [&](WorkspacePreferences& edited) {
          for (const auto& [peer, cell] : outcome.moves) {
            auto rules = edited.preferences(peer);
            rules.placement = cell;
            rules.edge = cell.fallbackEdge();
            edited.set(rules, peer);
          }
        },
        failure);
    if (!saved) return;
    change([&](WorkspaceState& s) {
      for (const auto& [peer, cell] : outcome.moves) s.rules.handoffEdges[peer] = cell.fallbackEdge();
    });
    if (onChanged) onChanged();
  }
  for (const auto& peer : outcome.tell) sendReciprocalPlacement(peer);
}

// Only peers sharing a stored cell move: one on a display's cell keeps it
// stored (it is shown beside the display while the display is there).
void ArrangementFeature::ensureUniquePlacements() {
  PlacementAgreement::Grid stored;
  for (const auto& known : state().workspace.peers) {
    stored.peers.emplace_back(known.id(), preferences().preferences(known.id()).resolvedPlacement());
  }
  const auto outcome = PlacementAgreement::unique(stored);
  if (outcome.moves.empty()) return;
  context_.settings.correctAtStart([&](WorkspacePreferences& preferences) {
    for (const auto& [peer, cell] : outcome.moves) {
      auto rules = preferences.preferences(peer);
      rules.placement = cell;
      rules.edge = cell.fallbackEdge();
      preferences.set(rules, peer);
    }
    return true;
  });
}

void ArrangementFeature::setEdgeHandoff(const Uuid& peer, bool enabled) {
  context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.edgeHandoff = enabled; });
}

// --- the peers' mirrored cells ---

// Of two connected devices the one with the smaller identifier tells the
// other where it sits.
void ArrangementFeature::peerConnected(const Uuid& peer, const Uuid&) {
  apply(agreement_.connected(grid(), peer), ArrangementAlert::mirroredLayoutNotSaved);
}

// The exact mirror: a cell off the fourteen named ones would otherwise be
// reported as another cell, and the two ends would disagree.
void ArrangementFeature::sendReciprocalPlacement(const Uuid& peer) {
  if (!state().workspace.connected.contains(peer)) return;
  WireMessage message(WireCommand::workspacePlacement);
  message.placement = placement(peer).opposite();
  send(peer, std::move(message));
}

bool ArrangementFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  if (admitted.command != WireCommand::workspacePlacement || !message.placement) return false;
  apply(agreement_.reported(grid(), peer, *message.placement), ArrangementAlert::mirroredLayoutNotSaved);
  return true;
}

}  // namespace quandrel
