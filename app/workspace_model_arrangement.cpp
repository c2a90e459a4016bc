// The arrangement of paired devices around this one: names and cells of
// peers, moves by the user and mirrored cells reported by peers (each saved
// before it takes effect), unique cells at start, this device's main display
// and the departure choices sent with a route.

#include <algorithm>
#include <set>

#include "app/workspace_model.h"
#include "app/workspace_model_texts.h"
#include "app/workspace_pointer_engines.h"
#include "engine/wire/localized_text.h"
#include "engine/wire/wire_command.h"

namespace quandrel {

namespace {

constexpr std::string_view kLayoutNotSaved = "The workspace layout could not be saved.";
constexpr std::string_view kMirroredLayoutNotSaved = "The mirrored workspace layout could not be saved.";
constexpr std::string_view kUnnamedPeer = "the other Mac";

}  // namespace

std::string WorkspaceModel::displayName(const Uuid& peer) const {
  const auto preferences = preferences_.preferences(peer);
  if (preferences.customName && !preferences.customName->empty()) return *preferences.customName;
  for (const auto& known : state_.peers) {
    if (known.id() == peer) return known.name();
  }
  return localizedText(kUnnamedPeer);
}

// Every peer's stored cell, fitted beside the local displays.
DevicePlacement WorkspaceModel::placement(const Uuid& peer) const {
  std::vector<std::pair<Uuid, DevicePlacement>> stored;
  for (const auto& known : state_.peers) {
    stored.emplace_back(known.id(), preferences_.preferences(known.id()).resolvedPlacement());
  }
  std::vector<LocalWorkspaceDisplay> displays;
  {
    std::lock_guard lock(pointer_->displaysLock);
    displays = pointer_->localDisplays;
  }
  const auto effective = LocalDisplayLayout::effectivePlacements(stored, displays);
  if (auto found = effective.find(peer); found != effective.end()) return found->second;
  return preferences_.preferences(peer).resolvedPlacement();
}

void WorkspaceModel::move(const Uuid& peer, DevicePlacement target) {
  // A cell of one of this device's own displays other than the main one is
  // not a peer's place; those cells join here with the local display layout.
  std::optional<Uuid> occupant;
  if (!storePlacements(peer, target, kLayoutNotSaved, occupant)) return;
  sendReciprocalPlacement(peer);
  if (occupant) sendReciprocalPlacement(*occupant);
}

void WorkspaceModel::applyReciprocalPlacement(DevicePlacement mirrored, const Uuid& peer) {
  std::optional<Uuid> occupant;
  storePlacements(peer, mirrored, kMirroredLayoutNotSaved, occupant);
}

// Moves the peer to `target`, swapping with the peer there; saved first. True
// when something moved; `occupant` is then the peer that swapped, if any.
bool WorkspaceModel::storePlacements(const Uuid& peer, DevicePlacement target, std::string_view failure,
                                     std::optional<Uuid>& occupant) {
  if (!isPaired(peer)) return false;
  const DevicePlacement old = placement(peer);
  if (old == target) return false;
  for (const auto& other : state_.peers) {
    if (other.id() != peer && placement(other.id()) == target) {
      occupant = other.id();
      break;
    }
  }
  auto edited = preferences_;
  auto place = [&edited](const Uuid& who, DevicePlacement cell) {
    auto rules = edited.preferences(who);
    rules.placement = cell;
    rules.edge = cell.fallbackEdge();
    edited.set(rules, who);
  };
  place(peer, target);
  if (occupant) place(*occupant, old);
  try {
    preferencesStore_->save(edited);
  } catch (const std::exception& error) {
    logger_.error("Workspace layout could not be saved: {}", {pub(error.what())});
    change([&](WorkspaceState& s) { s.error = localizedText(failure); });
    return false;
  }
  adoptPreferences(std::move(edited));
  change([&](WorkspaceState& s) {
    s.handoffEdges[peer] = target.fallbackEdge();
    if (occupant) s.handoffEdges[*occupant] = old.fallbackEdge();
  });
  if (auto route = pointer_->workspaceTargets.find(peer); route != pointer_->workspaceTargets.end()) {
    route->second.placement = target;
  }
  if (occupant) {
    if (auto route = pointer_->workspaceTargets.find(*occupant); route != pointer_->workspaceTargets.end()) {
      route->second.placement = old;
    }
  }
  refreshWorkspacePointer();
  return true;
}

void WorkspaceModel::ensureUniquePlacements() {
  std::set<std::pair<std::int64_t, std::int64_t>> used;
  auto cellOf = [](const DevicePlacement& p) { return std::make_pair(p.column(), p.row()); };
  bool changed = false;
  for (const auto& peer : state_.peers) {
    auto rules = preferences_.preferences(peer.id());
    DevicePlacement cell = rules.resolvedPlacement();
    if (used.contains(cellOf(cell))) {
      auto free = std::find_if(DevicePlacement::allCases.begin(), DevicePlacement::allCases.end(),
                               [&](const DevicePlacement& c) { return !used.contains(cellOf(c)); });
      if (free != DevicePlacement::allCases.end()) {
        cell = *free;
        rules.placement = cell;
        rules.edge = cell.fallbackEdge();
        preferences_.set(rules, peer.id());
        changed = true;
      }
    }
    used.insert(cellOf(cell));
  }
  if (!changed) return;
  try {
    preferencesStore_->save(preferences_);
  } catch (const std::exception& error) {
    // The corrected cells stay in memory; the file keeps the old ones.
    logger_.error("Unique placements could not be saved: {}", {pub(error.what())});
  }
}

DisplayPacket WorkspaceModel::mainDisplay() const { return pointer_->mainDisplay(); }

void WorkspaceModel::addDeparturePreferences(WireMessage& message, const Uuid& peer) const {
  const auto rules = preferences_.preferences(peer);
  message.hideCursorOnLeave = rules.hidesCursorOnLeave();
  message.clearFocusOnLeave = rules.clearsFocusOnLeave();
  message.departureVersion = 1;
}

void WorkspaceModel::departurePreference(const Uuid& peer, std::optional<bool> hideCursor,
                                         std::optional<bool> clearFocus) {
  auto edited = preferences_;
  auto rules = edited.preferences(peer);
  if (hideCursor) rules.hideCursorOnLeave = *hideCursor;
  if (clearFocus) rules.clearFocusOnLeave = *clearFocus;
  edited.set(rules, peer);
  try {
    preferencesStore_->save(edited);
  } catch (const std::exception& error) {
    logger_.error("Departure preference could not be saved: {}", {pub(error.what())});
    change([](WorkspaceState& s) { s.error = localizedText(kSettingNotSaved); });
    return;
  }
  adoptPreferences(std::move(edited));
  if (const auto* route = workspaceTarget(peer)) {
    WireMessage message(WireCommand::workspaceDeparturePreferences, std::nullopt, std::nullopt, std::nullopt,
                        route->lease);
    addDeparturePreferences(message, peer);
    sendControl(peer, std::move(message));
  }
}

const WorkspacePointerTarget* WorkspaceModel::workspaceTarget(const Uuid& peer) const {
  auto found = pointer_->workspaceTargets.find(peer);
  return found == pointer_->workspaceTargets.end() ? nullptr : &found->second;
}

}  // namespace quandrel
