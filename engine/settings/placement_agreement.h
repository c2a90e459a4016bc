#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "engine/wire/records/device_placement.h"
#include "runtime/uuid.h"

namespace quandrel {

// How the two ends of every pair come to agree on where they sit, each on
// its own grid: a device at cell c on one grid has the other at -c on its
// own, and no grid holds two peers (or a peer and one of its device's own
// displays) in one cell.
//
// Of each pair the device whose identity text sorts lower decides: it tells
// the other where it sits ("workspacePlacement" carrying its own cell as
// the other sees it) when their channel comes up and whenever it moves the
// other; the other takes that cell. Two claims on one cell of a grid are
// settled by the pairs' deciders: the claim of the pair whose decider sorts
// lower holds, and the other peer is placed on a free cell, which it is
// told; within the pairs this device decides itself, the newer placement
// holds. A device that cannot take a claim says so by telling its decider
// the cell it chose instead; a decider asked for another cell (by the
// other's person or by its conflict) takes it when nothing stronger holds it
// and says so, or decides another cell. Each side remembers, per
// connection, the cells the other would not take, and chooses among the
// rest, so that an exchange of refusals ends; it is also cut off after
// kTellLimit messages to one peer per connection. Devices of earlier
// versions take every reported cell and answer none: they still agree with
// every claim they receive.
//
// A pure value: the caller passes its grid as it stands, stores the cells
// an outcome moves (saved before anything is sent) and then tells the
// peers the outcome lists. Main queue only.
class PlacementAgreement {
public:
  // Messages to one peer within one connection, after which nothing more is
  // told to it until it connects again: a stop for an exchange that would
  // not end. (Sixteen devices placing each other from scratch send one
  // peer at most about 25.)
  static constexpr int kTellLimit = 64;

  // This device's grid: every peer's cell, in the peers' order, and the
  // cells of this device's other displays, which no peer takes.
  struct Grid {
    std::vector<std::pair<Uuid, DevicePlacement>> peers;
    std::vector<DevicePlacement> displays;
  };

  // What to do: store these cells, then tell these connected peers where
  // they sit here (each message carries the mirror of its cell).
  struct Outcome {
    std::vector<std::pair<Uuid, DevicePlacement>> moves;
    std::vector<Uuid> tell;
    friend bool operator==(const Outcome&, const Outcome&) = default;
  };

  explicit PlacementAgreement(Uuid self) : self_(self) {}

  // Whether this device decides where `peer` sits: its identity sorts lower.
  bool decides(const Uuid& peer) const;

  // Every valid cell, in the order a peer is given a free one: right, left,
  // above, below, then the remaining named cells in their order, then the
  // rest ring by ring outward. `mirrored`: each of these as seen from the
  // other side (left, right, below, above, ...), for the device that was
  // paired with rather than the one whose person paired.
  static const std::vector<DevicePlacement>& cellOrder(bool mirrored = false);
  // The first cell of that order that no peer and no display of `grid`
  // takes; none only when all 4224 are taken.
  static std::optional<DevicePlacement> firstFree(const Grid& grid, bool mirrored = false);

  // At start: a peer in a cell an earlier peer or a display already takes
  // moves to the first free cell.
  static Outcome unique(const Grid& grid);

  // The peer's channel came up: a decider tells it where it sits.
  Outcome connected(const Grid& grid, const Uuid& peer);
  void disconnected(const Uuid& peer);
  // The peer reports that it sits at `cell` here.
  Outcome reported(const Grid& grid, const Uuid& peer, DevicePlacement cell);
  // The person moves `peer` to `target`: a peer there swaps with it (a
  // display's cell is refused: nothing happens). Both are told.
  Outcome moved(const Grid& grid, const Uuid& peer, DevicePlacement target);

private:
  using Cells = std::map<Uuid, DevicePlacement>;

  // The pair's decider: the lower of this device and the peer.
  Uuid decider(const Uuid& peer) const;
  // Whether `peer` may hold `cell` in `cells`: free, or held by a peer whose
  // claim gives way (its pair's decider sorts higher, or this device decides
  // both).
  bool mayTake(const Cells& cells, const Grid& grid, const Uuid& peer, DevicePlacement cell) const;
  // The first free cell for `peer`, leaving out those it would not take.
  std::optional<DevicePlacement> freeFor(const Cells& cells, const Grid& grid, const Uuid& peer) const;
  // Puts `peer` on `cell`; a peer there moves to `peer`'s old cell (or a
  // free one, if it would not take that) and is told.
  void place(Cells& cells, const Grid& grid, const Uuid& peer, DevicePlacement cell, Outcome& outcome);
  // The moves that turn `grid` into `cells`, in peer order.
  static void collectMoves(const Grid& grid, const Cells& cells, Outcome& outcome);
  // Lists `peer`, told that it sits at `cell` here, within the limit.
  void tell(const Uuid& peer, DevicePlacement cell, Outcome& outcome);

  Uuid self_;
  std::set<Uuid> connected_;
  // Per connected peer, in this connection: the cells here it would not
  // take, and the messages told to it.
  std::map<Uuid, std::vector<DevicePlacement>> refused_;
  std::map<Uuid, int> told_;
  // The cell each peer was last told it sits at here, in this connection.
  std::map<Uuid, DevicePlacement> toldCell_;
};

}  // namespace quandrel
