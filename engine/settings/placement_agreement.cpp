#include "engine/settings/placement_agreement.h"

#include <algorithm>
#include <cstdlib>

namespace quandrel {

namespace {

using Placement = DevicePlacement;

// Right, left, above, below first: the pointer crosses to a peer there over
// a whole edge, not only through a corner.
std::vector<Placement> makeOrder() {
  std::vector<Placement> order{Placement::right, Placement::left, Placement::top, Placement::bottom};
  for (const auto& named : Placement::allCases) {
    if (std::find(order.begin(), order.end(), named) == order.end()) order.push_back(named);
  }
  // Then ring by ring outward; in a ring the cells nearest the axes first,
  // then from the top row down, left to right.
  for (std::int64_t ring = 1; ring <= Placement::kLimit; ++ring) {
    std::vector<Placement> cells;
    for (std::int64_t row = -ring; row <= ring; ++row) {
      for (std::int64_t column = -ring; column <= ring; ++column) {
        if (std::max(std::abs(row), std::abs(column)) != ring) continue;
        auto cell = Placement::make(column, row);
        if (cell && std::find(order.begin(), order.end(), *cell) == order.end()) cells.push_back(*cell);
      }
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Placement& a, const Placement& b) {
      return std::min(std::abs(a.column()), std::abs(a.row())) < std::min(std::abs(b.column()), std::abs(b.row()));
    });
    order.insert(order.end(), cells.begin(), cells.end());
  }
  return order;
}

bool contains(const std::vector<Placement>& cells, const Placement& cell) {
  return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

}  // namespace

const std::vector<DevicePlacement>& PlacementAgreement::cellOrder(bool mirrored) {
  static const std::vector<Placement> order = makeOrder();
  static const std::vector<Placement> opposite = [] {
    std::vector<Placement> cells;
    for (const auto& cell : order) cells.push_back(cell.opposite());
    return cells;
  }();
  return mirrored ? opposite : order;
}

std::optional<DevicePlacement> PlacementAgreement::firstFree(const Grid& grid, bool mirrored) {
  for (const auto& cell : cellOrder(mirrored)) {
    const bool taken = contains(grid.displays, cell) || std::any_of(grid.peers.begin(), grid.peers.end(),
                                                                    [&](const auto& p) { return p.second == cell; });
    if (!taken) return cell;
  }
  return std::nullopt;
}

PlacementAgreement::Outcome PlacementAgreement::unique(const Grid& grid) {
  Outcome outcome;
  Grid kept{.peers = {}, .displays = grid.displays};
  for (std::size_t i = 0; i < grid.peers.size(); ++i) {
    const auto& [peer, cell] = grid.peers[i];
    Placement at = cell;
    const bool taken = contains(kept.displays, cell) || std::any_of(kept.peers.begin(), kept.peers.end(),
                                                                    [&](const auto& p) { return p.second == cell; });
    if (taken) {
      // Placed with the later peers still where they are, so that each of
      // them keeps its own cell.
      Grid rest = kept;
      rest.peers.insert(rest.peers.end(), grid.peers.begin() + static_cast<std::ptrdiff_t>(i) + 1, grid.peers.end());
      if (auto free = firstFree(rest)) {
        at = *free;
        outcome.moves.emplace_back(peer, at);
      }
    }
    kept.peers.emplace_back(peer, at);
  }
  return outcome;
}

bool PlacementAgreement::decides(const Uuid& peer) const { return self_.toString() < peer.toString(); }

Uuid PlacementAgreement::decider(const Uuid& peer) const { return decides(peer) ? self_ : peer; }

bool PlacementAgreement::mayTake(const Cells& cells, const Grid& grid, const Uuid& peer, DevicePlacement cell) const {
  if (contains(grid.displays, cell)) return false;
  for (const auto& [other, at] : cells) {
    if (other == peer || at != cell) continue;
    // The claim whose pair is decided by the lower identity holds; within
    // the pairs this device decides, the newer placement holds.
    return decider(other).toString() >= decider(peer).toString();
  }
  return true;
}

std::optional<DevicePlacement> PlacementAgreement::freeFor(const Cells& cells, const Grid& grid,
                                                           const Uuid& peer) const {
  const auto refused = refused_.find(peer);
  for (const auto& cell : cellOrder()) {
    if (contains(grid.displays, cell)) continue;
    if (refused != refused_.end() && contains(refused->second, cell)) continue;
    const bool taken = std::any_of(cells.begin(), cells.end(),
                                   [&](const auto& p) { return p.first != peer && p.second == cell; });
    if (!taken) return cell;
  }
  return std::nullopt;
}

void PlacementAgreement::place(Cells& cells, const Grid& grid, const Uuid& peer, DevicePlacement cell,
                               Outcome& outcome) {
  const Placement old = cells.at(peer);
  cells.at(peer) = cell;
  for (auto& [other, at] : cells) {
    if (other == peer || at != cell) continue;
    const auto refused = refused_.find(other);
    const bool takesOld = refused == refused_.end() || !contains(refused->second, old);
    if (takesOld) {
      at = old;
    } else if (auto free = freeFor(cells, grid, other)) {
      at = *free;
    }
    tell(other, at, outcome);
    break;
  }
}

void PlacementAgreement::collectMoves(const Grid& grid, const Cells& cells, Outcome& outcome) {
  for (const auto& [peer, cell] : grid.peers) {
    if (const Placement now = cells.at(peer); now != cell) outcome.moves.emplace_back(peer, now);
  }
}

void PlacementAgreement::tell(const Uuid& peer, DevicePlacement cell, Outcome& outcome) {
  if (!connected_.contains(peer) || told_[peer] >= kTellLimit) return;
  if (std::find(outcome.tell.begin(), outcome.tell.end(), peer) != outcome.tell.end()) return;
  ++told_[peer];
  toldCell_.insert_or_assign(peer, cell);
  outcome.tell.push_back(peer);
}

PlacementAgreement::Outcome PlacementAgreement::connected(const Grid& grid, const Uuid& peer) {
  disconnected(peer);
  connected_.insert(peer);
  Outcome outcome;
  auto found = std::find_if(grid.peers.begin(), grid.peers.end(), [&](const auto& p) { return p.first == peer; });
  if (found != grid.peers.end() && decides(peer)) tell(peer, found->second, outcome);
  return outcome;
}

void PlacementAgreement::disconnected(const Uuid& peer) {
  connected_.erase(peer);
  refused_.erase(peer);
  told_.erase(peer);
  toldCell_.erase(peer);
}

PlacementAgreement::Outcome PlacementAgreement::reported(const Grid& grid, const Uuid& peer, DevicePlacement cell) {
  Cells cells(grid.peers.begin(), grid.peers.end());
  Outcome outcome;
  const auto current = cells.find(peer);
  if (current == cells.end() || current->second == cell) return outcome;
  // The peer was told where it sits here and answers with another cell: it
  // would not take that one, which is not offered to it again in this
  // connection.
  if (auto told = toldCell_.find(peer); told != toldCell_.end() && told->second == current->second) {
    if (auto& refused = refused_[peer]; !contains(refused, told->second)) refused.push_back(told->second);
  }
  if (mayTake(cells, grid, peer, cell)) {
    place(cells, grid, peer, cell, outcome);
    // A decider confirms what it was asked for, so that a claim of its own
    // that crossed the request on the way is overridden on the other side.
    if (decides(peer)) tell(peer, cell, outcome);
  } else {
    // Where it sits now, unless it would not take that either.
    const auto refused = refused_.find(peer);
    std::optional<Placement> chosen = current->second;
    if (refused != refused_.end() && contains(refused->second, *chosen)) chosen = freeFor(cells, grid, peer);
    if (chosen) {
      place(cells, grid, peer, *chosen, outcome);
      tell(peer, *chosen, outcome);
    }
  }
  collectMoves(grid, cells, outcome);
  return outcome;
}

PlacementAgreement::Outcome PlacementAgreement::moved(const Grid& grid, const Uuid& peer, DevicePlacement target) {
  Cells cells(grid.peers.begin(), grid.peers.end());
  Outcome outcome;
  const auto current = cells.find(peer);
  if (current == cells.end() || current->second == target || contains(grid.displays, target)) return outcome;
  const Placement old = current->second;
  cells.at(peer) = target;
  tell(peer, target, outcome);
  for (auto& [other, at] : cells) {
    if (other == peer || at != target) continue;
    at = old;
    tell(other, old, outcome);
    break;
  }
  collectMoves(grid, cells, outcome);
  return outcome;
}

}  // namespace quandrel
