#include "app/qt/pages/arrangement_grid.h"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

constexpr std::int64_t kArrangementGridLimit = DevicePlacement::kLimit;

bool sameArrangementCell(const std::optional<DevicePlacement>& cell, std::int64_t column, std::int64_t row) {
  return cell ? cell->column() == column && cell->row() == row : column == 0 && row == 0;
}

// One side of a range: the widest of the fixed minimum, the occupied cells
// (one spare beyond those past `spareFrom`) and this computer's displays with
// one spare around them; within the grid's limit.
std::int64_t arrangementLowerBound(const std::vector<std::int64_t>& occupied, const std::vector<std::int64_t>& own,
                                   std::int64_t minimum) {
  const std::int64_t first = occupied.empty() ? 0 : *std::min_element(occupied.begin(), occupied.end());
  const std::int64_t reach = first <= minimum - 1 ? first - 1 : first;
  const std::int64_t ownFirst = own.empty() ? 0 : *std::min_element(own.begin(), own.end());
  return std::max(-kArrangementGridLimit, std::min({minimum, reach, ownFirst - 1}));
}

std::int64_t arrangementUpperBound(const std::vector<std::int64_t>& occupied, const std::vector<std::int64_t>& own,
                                   std::int64_t minimum) {
  const std::int64_t last = occupied.empty() ? 0 : *std::max_element(occupied.begin(), occupied.end());
  const std::int64_t reach = last >= minimum + 1 ? last + 1 : last;
  const std::int64_t ownLast = own.empty() ? 0 : *std::max_element(own.begin(), own.end());
  return std::min(kArrangementGridLimit, std::max({minimum, reach, ownLast + 1}));
}

}  // namespace

ArrangementGrid::Range ArrangementGrid::columnRange() const {
  std::vector<std::int64_t> occupied, own;
  for (const auto& card : cards) occupied.push_back(card.placement.column());
  for (const auto& display : attachedDisplays) occupied.push_back(display.placement.column());
  for (const auto& display : localDisplays) own.push_back(display.column);
  return {arrangementLowerBound(occupied, own, -2), arrangementUpperBound(occupied, own, 2)};
}

ArrangementGrid::Range ArrangementGrid::rowRange() const {
  std::vector<std::int64_t> occupied, own;
  for (const auto& card : cards) occupied.push_back(card.placement.row());
  for (const auto& display : attachedDisplays) occupied.push_back(display.placement.row());
  for (const auto& display : localDisplays) own.push_back(display.row);
  return {arrangementLowerBound(occupied, own, -1), arrangementUpperBound(occupied, own, 1)};
}

std::vector<std::optional<DevicePlacement>> ArrangementGrid::cells() const {
  const Range columns = columnRange();
  const Range rows = rowRange();
  std::vector<std::optional<DevicePlacement>> all;
  all.reserve(static_cast<std::size_t>(columns.count() * rows.count()));
  for (std::int64_t row = rows.lower; row <= rows.upper; ++row) {
    for (std::int64_t column = columns.lower; column <= columns.upper; ++column) {
      all.push_back(DevicePlacement::make(column, row));
    }
  }
  return all;
}

const LocalWorkspaceDisplay* ArrangementGrid::localDisplay(const std::optional<DevicePlacement>& cell) const {
  const auto found = std::find_if(localDisplays.begin(), localDisplays.end(), [&](const LocalWorkspaceDisplay& d) {
    return sameArrangementCell(cell, d.column, d.row);
  });
  return found == localDisplays.end() ? nullptr : &*found;
}

const ArrangementCard* ArrangementGrid::card(const std::optional<DevicePlacement>& cell) const {
  if (!cell) return nullptr;
  const auto found = std::find_if(cards.begin(), cards.end(),
                                  [&](const ArrangementCard& c) { return c.placement == *cell; });
  return found == cards.end() ? nullptr : &*found;
}

const ArrangementCard* ArrangementGrid::cardOf(const Uuid& id) const {
  const auto found = std::find_if(cards.begin(), cards.end(), [&](const ArrangementCard& c) { return c.id == id; });
  return found == cards.end() ? nullptr : &*found;
}

const ArrangementAttachedDisplay* ArrangementGrid::attachedDisplay(const std::optional<DevicePlacement>& cell) const {
  if (!cell || localDisplay(cell) || card(cell)) return nullptr;
  const auto found = std::find_if(attachedDisplays.begin(), attachedDisplays.end(),
                                  [&](const ArrangementAttachedDisplay& d) { return d.placement == *cell; });
  return found == attachedDisplays.end() ? nullptr : &*found;
}

ArrangementGrid::Occupant ArrangementGrid::occupant(const std::optional<DevicePlacement>& cell) const {
  if (localDisplay(cell)) return Occupant::localDisplay;
  if (!cell) return Occupant::thisComputer;
  if (card(cell)) return Occupant::card;
  if (attachedDisplay(cell)) return Occupant::attachedDisplay;
  return Occupant::empty;
}

QRectF ArrangementGrid::rect(std::size_t index, double width) const {
  const auto columns = static_cast<std::size_t>(columnRange().count());
  const double gridWidth = static_cast<double>(columns) * kPitch - (kPitch - kCellSize);
  const double x = (width - gridWidth) * 0.5 + static_cast<double>(index % columns) * kPitch;
  const double y = static_cast<double>(index / columns) * kPitch + kTop;
  return {x, y, kCellSize, kCellSize};
}

std::optional<std::size_t> ArrangementGrid::hit(QPointF point, double width) const {
  const std::int64_t columns = columnRange().count();
  const std::int64_t rows = rowRange().count();
  // The one cell whose pitch square holds the point, if its rectangle does.
  const QRectF first = rect(0, width);
  const auto column = static_cast<std::int64_t>(std::floor((point.x() - first.left()) / kPitch));
  const auto row = static_cast<std::int64_t>(std::floor((point.y() - first.top()) / kPitch));
  if (column < 0 || column >= columns || row < 0 || row >= rows) return std::nullopt;
  const auto index = static_cast<std::size_t>(row * columns + column);
  if (!rect(index, width).contains(point)) return std::nullopt;
  return index;
}

QSizeF ArrangementGrid::minimumSize() const {
  return {static_cast<double>(columnRange().count()) * kPitch + kSideRoom,
          static_cast<double>(rowRange().count()) * kPitch + kBottomRoom};
}

std::optional<std::size_t> ArrangementGrid::indexOf(const std::optional<DevicePlacement>& cell) const {
  const auto all = cells();
  const auto found = std::find(all.begin(), all.end(), cell);
  if (found == all.end()) return std::nullopt;
  return static_cast<std::size_t>(found - all.begin());
}

}  // namespace quandrel
