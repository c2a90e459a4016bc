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
    : WorkspaceFeature(context), displays_(std::move(displays)) {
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
  // A cell of one of this device's own displays other than the main one is
  // not a peer's place (the main display's cell is no valid placement).
  for (const auto& display : localDisplays()) {
    if (DevicePlacement::make(display.column, display.row) == target) return;
  }
  std::optional<Uuid> occupant;
  if (!storePlacements(peer, target, ArrangementAlert::layoutNotSaved, occupant)) return;
  sendReciprocalPlacement(peer);
  if (occupant) sendReciprocalPlacement(*occupant);
}

void ArrangementFeature::applyReciprocalPlacement(DevicePlacement mirrored, const Uuid& peer) {
  std::optional<Uuid> occupant;
  storePlacements(peer, mirrored, ArrangementAlert::mirroredLayoutNotSaved, occupant);
}

// Moves the peer to `target`, swapping with the peer there; saved first. True
// when something moved; `occupant` is then the peer that swapped, if any.
bool ArrangementFeature::storePlacements(const Uuid& peer, DevicePlacement target, ArrangementAlert failure,
                                         std::optional<Uuid>& occupant) {
  if (!context_.peers.contains(peer)) return false;
  const DevicePlacement old = placement(peer);
  if (old == target) return false;
  for (const auto& other : state().workspace.peers) {
    if (other.id() != peer && placement(other.id()) == target) {
      occupant = other.id();
      break;
    }
  }
  const bool saved = context_.settings.save(
      [&](WorkspacePreferences& edited) {
        auto place = [&edited](const Uuid& who, DevicePlacement cell) {
          auto rules = edited.preferences(who);
          rules.placement = cell;
          rules.edge = cell.fallbackEdge();
          edited.set(rules, who);
        };
        place(peer, target);
        if (occupant) place(*occupant, old);
      },
      failure);
  if (!saved) return false;
  change([&](WorkspaceState& s) {
    s.rules.handoffEdges[peer] = target.fallbackEdge();
    if (occupant) s.rules.handoffEdges[*occupant] = old.fallbackEdge();
  });
  if (onChanged) onChanged();
  return true;
}

void ArrangementFeature::ensureUniquePlacements() {
  context_.settings.correctAtStart([&](WorkspacePreferences& preferences) {
    std::set<std::pair<std::int64_t, std::int64_t>> used;
    auto cellOf = [](const DevicePlacement& p) { return std::make_pair(p.column(), p.row()); };
    bool changed = false;
    for (const auto& peer : state().workspace.peers) {
      auto rules = preferences.preferences(peer.id());
      DevicePlacement cell = rules.resolvedPlacement();
      if (used.contains(cellOf(cell))) {
        auto free = std::find_if(DevicePlacement::allCases.begin(), DevicePlacement::allCases.end(),
                                 [&](const DevicePlacement& c) { return !used.contains(cellOf(c)); });
        if (free != DevicePlacement::allCases.end()) {
          cell = *free;
          rules.placement = cell;
          rules.edge = cell.fallbackEdge();
          preferences.set(rules, peer.id());
          changed = true;
        }
      }
      used.insert(cellOf(cell));
    }
    return changed;
  });
}

void ArrangementFeature::setEdgeHandoff(const Uuid& peer, bool enabled) {
  context_.settings.savePeer(peer, [&](PeerPreferences& r) { r.edgeHandoff = enabled; });
}

// --- the peers' mirrored cells ---

// Of two connected devices only the one with the smaller identifier sends
// its placement on connection.
void ArrangementFeature::peerConnected(const Uuid& peer, const Uuid&) {
  if (context_.identity->id().toString() < peer.toString()) sendReciprocalPlacement(peer);
}

void ArrangementFeature::sendReciprocalPlacement(const Uuid& peer) {
  if (!state().workspace.connected.contains(peer)) return;
  const DevicePlacement cell = placement(peer);
  auto mirror = DevicePlacement::make(-cell.column(), -cell.row());
  if (!mirror) return;
  WireMessage message(WireCommand::workspacePlacement);
  message.placement = mirror->legacyPlacement();
  send(peer, std::move(message));
}

bool ArrangementFeature::receive(const Uuid& peer, const WireMessage& message, const ControlProtocolMessage& admitted) {
  if (admitted.command != WireCommand::workspacePlacement || !message.placement) return false;
  applyReciprocalPlacement(*message.placement, peer);
  return true;
}

}  // namespace quandrel
