#pragma once

#include <QMenu>
#include <QPointF>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/qt/pages/arrangement_grid.h"

namespace quandrel {

// The grid view of the display arrangement editor: draws the grid on the
// window's palette and lets the person choose a cell, drag a paired
// computer's card to another cell, move the focus with the arrow keys (Alt
// with an arrow moves the selected computer along) and move a card from its
// context menu. It never changes the arrangement itself: every move goes out
// through `onMove` (the model refuses this computer's display cells and swaps
// two computers). Each cell is an accessible button (ArrangementAccessibility)
// whose press does what a click does, and on an empty cell moves the
// selected computer there. GUI thread only.
class ArrangementView : public QWidget {
  Q_OBJECT

public:
  // A press moves this far before it counts as a drag.
  static constexpr double kDragDistance = 4;
  // The focus starts on the centre of the smallest grid.
  static constexpr std::size_t kInitialFocus = 7;

  explicit ArrangementView(QWidget* parent = nullptr);
  ~ArrangementView() override;

  // Replaces what the grid shows and the selected computer; what a press,
  // drag or the focus started is kept.
  void setGrid(ArrangementGrid grid, std::optional<Uuid> selected);
  const ArrangementGrid& grid() const { return grid_; }
  const std::optional<Uuid>& selected() const { return selected_; }
  std::size_t focusIndex() const { return focusIndex_; }
  // The cell under a drag that a drop would move to (only while dragging).
  std::optional<DevicePlacement> destination() const { return dragging_ ? destination_ : std::nullopt; }

  // The person chose a cell: the selected computer (none for this computer,
  // its displays and empty cells), and whether it was this computer's cell.
  std::function<void(const std::optional<Uuid>&)> onSelect;
  std::function<void(bool)> onSelectLocal;
  // The person asks to move a computer to a cell.
  std::function<void(const Uuid&, DevicePlacement)> onMove;

  // Chooses cell `index` as a click does.
  void selectCell(std::size_t index);
  // The context menu of the cell at `point` (view coordinates): one item
  // per cell a card can go to; none outside a card. The caller owns it.
  QMenu* menuAt(QPointF point);
  // What assistive technology reads for cell `index`.
  QString cellLabel(std::size_t index) const;
  // An accessible press on cell `index`, as it held `occupant` when last
  // read: a click on an occupied cell; on an empty one, moves the selected
  // computer there (false when none is selected, or the cell is gone).
  bool pressCell(std::size_t index, ArrangementGrid::Occupant occupant);
  // The screen rectangle of cell `index`.
  QRect globalCellRect(std::size_t index) const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void paintCell(QPainter& painter, std::size_t index, const std::optional<DevicePlacement>& cell);
  void paintLines(QPainter& painter, const QRectF& frame, const std::optional<DevicePlacement>& cell);
  void moveFocus(int key, bool movesSelection);
  void endDrag();
  void updateCursor(QPointF point);
  void scrollToCell(std::size_t index);
  QScrollArea* scrollArea() const;
  QString labelOf(const std::optional<DevicePlacement>& cell) const;
  // Every cell's label, while assistive technology listens (else none).
  std::vector<QString> labelsHeard() const;
  // Assistive technology hears of changed cells.
  void announceCells(const std::vector<QString>& before);

  ArrangementGrid grid_;
  std::optional<Uuid> selected_;
  std::optional<Uuid> dragged_;
  QPointF origin_;
  bool dragging_ = false;
  std::optional<DevicePlacement> destination_;
  std::size_t focusIndex_ = kInitialFocus;
};

}  // namespace quandrel
