#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/pointer/local_display_layout.h"
#include "engine/wire/records/device_placement.h"
#include "runtime/uuid.h"

namespace quandrel {

// One paired computer on the arrangement grid.
struct ArrangementCard {
  Uuid id;
  // The name the workspace shows for it.
  std::string name;
  // Its effective cell around this computer.
  DevicePlacement placement = DevicePlacement::right;
  bool connected = false;
  // The title when it differs from `name`: the name of its main display
  // when that is an external one. None while it reported no main display.
  std::optional<std::string> displayName;

  friend bool operator==(const ArrangementCard&, const ArrangementCard&) = default;
};

// A further display of a paired computer, in the cell beside its card
// where the computer reports it.
struct ArrangementAttachedDisplay {
  Uuid owner;
  // The owner's name.
  std::string name;
  DevicePlacement placement = DevicePlacement::right;
  // The display's own name as the owner reported it.
  std::optional<std::string> displayName;

  friend bool operator==(const ArrangementAttachedDisplay&, const ArrangementAttachedDisplay&) = default;
};

// The grid of the display arrangement editor: square cells around this
// computer's cell (column 0, row 0), holding this computer's displays, the
// paired computers' cards and their further displays. The grid reaches one
// spare column or row past every card and keeps at least columns -2...2 and
// rows -1...1, never past -32...32. Cells are listed row by row from the top,
// left to right; this computer's cell is the absent placement. Everything is
// computed on demand from the four lists (a value; any thread).
class ArrangementGrid {
public:
  // Cells are 92 points square, 100 apart; the first row starts below the
  // header line.
  static constexpr double kCellSize = 92;
  static constexpr double kPitch = 100;
  static constexpr double kTop = 30;
  // Room around the grid at its smallest size.
  static constexpr double kSideRoom = 24;
  static constexpr double kBottomRoom = 22;

  struct Range {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    std::int64_t count() const { return upper - lower + 1; }
    friend bool operator==(const Range&, const Range&) = default;
  };

  // What occupies a cell, in the order it is decided.
  enum class Occupant { localDisplay, thisComputer, card, attachedDisplay, empty };

  std::vector<ArrangementAttachedDisplay> attachedDisplays;
  std::vector<ArrangementCard> cards;
  std::vector<LocalWorkspaceDisplay> localDisplays;
  std::string localName;

  Range columnRange() const;
  Range rowRange() const;
  std::vector<std::optional<DevicePlacement>> cells() const;

  // This computer's display at `cell` (for this computer's cell, the one at
  // column 0, row 0).
  const LocalWorkspaceDisplay* localDisplay(const std::optional<DevicePlacement>& cell) const;
  // The first card at `cell`.
  const ArrangementCard* card(const std::optional<DevicePlacement>& cell) const;
  // A further display at `cell` that no display of this computer and no card
  // covers.
  const ArrangementAttachedDisplay* attachedDisplay(const std::optional<DevicePlacement>& cell) const;
  Occupant occupant(const std::optional<DevicePlacement>& cell) const;
  // The first card with `id`.
  const ArrangementCard* cardOf(const Uuid& id) const;

  // Cell `index`'s rectangle in a view `width` wide (the grid is centred).
  QRectF rect(std::size_t index, double width) const;
  // The first cell whose rectangle holds `point`.
  std::optional<std::size_t> hit(QPointF point, double width) const;
  // The smallest view that shows the whole grid.
  QSizeF minimumSize() const;
  // The index of `cell`'s entry in `cells()`.
  std::optional<std::size_t> indexOf(const std::optional<DevicePlacement>& cell) const;
};

}  // namespace quandrel
