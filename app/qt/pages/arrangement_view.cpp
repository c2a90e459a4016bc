#include "app/qt/pages/arrangement_view.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStringList>
#include <cmath>

#include "app/qt/pages/arrangement_accessibility.h"
#include "app/qt/texts/arrangement_texts.h"
#include "app/qt/ui_text.h"
#include "runtime/app_localization.h"

namespace quandrel {

namespace {

using Occupant = ArrangementGrid::Occupant;

constexpr std::string_view kArrangementEditorComment = "Arrangement editor";
constexpr TextKey kArrangementHeader = "Drag to match your desk · drop on another computer to swap";
constexpr TextKey kArrangementThisComputer = "This computer";
constexpr TextKey kArrangementAttachedDisplay = "Attached display";
constexpr TextKey kArrangementConnected = "Connected";
constexpr TextKey kArrangementOffline = "Offline";

// The arrangement's colours, from the window's palette.
QColor arrangementAccentColor(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor arrangementSecondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
// "Connected" reads green on light and dark windows alike.
const QColor kArrangementConnectedColor(0x2e, 0xa0, 0x43);

QString arrangementEditorText(TextKey english) { return uiText(english, kArrangementEditorComment); }

QString arrangementPlacementLabel(const DevicePlacement& cell) { return placementText(cell); }

// What a local display is called: this computer's name for its built-in one.
QString arrangementDisplayTitle(const LocalWorkspaceDisplay& display, const std::string& localName) {
  return modelText(display.title(localName));
}

// The smaller lines below a local display's title.
QStringList arrangementDisplaySubtitle(const LocalWorkspaceDisplay& display, const std::string& localName) {
  if (display.builtIn) return {arrangementEditorText(kArrangementThisComputer)};
  return {modelText(localName), arrangementEditorText(kArrangementThisComputer)};
}

QFont arrangementSized(QFont font, double points, bool bold = false) {
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// Longer translations may set a cell's words this much smaller before they
// are cut.
constexpr double kArrangementSmallestScale = 0.8;

// `font`, made smaller (to kArrangementSmallestScale of its size at most)
// until `text` set with `flags` fits `box`.
QFont arrangementFitted(QFont font, const QString& text, const QRectF& box, int flags) {
  const double points = font.pointSizeF();
  for (int step = 0; 1.0 - 0.05 * step >= kArrangementSmallestScale - 1e-9; ++step) {
    font.setPointSizeF(points * (1.0 - 0.05 * step));
    const QRectF needed = QFontMetricsF(font).boundingRect(QRectF(0, 0, box.width(), 1000), flags, text);
    if (needed.width() <= box.width() && needed.height() <= box.height()) break;
  }
  return font;
}

// A one-line text, smaller where it is long, cut at its end where it still
// does not fit `box`.
void arrangementTextLine(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                         const QColor& colour) {
  const QFont fitted = arrangementFitted(font, text, box, Qt::TextSingleLine);
  painter.setFont(fitted);
  painter.setPen(colour);
  const QString cut = QFontMetricsF(fitted).elidedText(text, Qt::ElideRight, box.width());
  painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, cut);
}

// The small pictures of a cell: a laptop, a display, or an arrow toward the
// cell from this computer.
void arrangementDrawLaptop(QPainter& painter, const QRectF& box) {
  const QRectF screen(box.center().x() - 9, box.top() + 2, 18, 12);
  painter.drawRoundedRect(screen, 1.5, 1.5);
  painter.drawLine(QPointF(box.center().x() - 12, box.top() + 16), QPointF(box.center().x() + 12, box.top() + 16));
}

void arrangementDrawDisplay(QPainter& painter, const QRectF& box) {
  const QRectF screen(box.center().x() - 10, box.top() + 1, 20, 13);
  painter.drawRoundedRect(screen, 1.5, 1.5);
  painter.drawLine(QPointF(box.center().x(), box.top() + 14), QPointF(box.center().x(), box.top() + 18));
  painter.drawLine(QPointF(box.center().x() - 5, box.top() + 18), QPointF(box.center().x() + 5, box.top() + 18));
}

void arrangementDrawArrow(QPainter& painter, const QRectF& box, const DevicePlacement& cell) {
  const double dx = static_cast<double>((cell.column() > 0) - (cell.column() < 0));
  const double dy = static_cast<double>((cell.row() > 0) - (cell.row() < 0));
  const double length = std::hypot(dx, dy);
  const QPointF centre = box.center();
  const QPointF tip = centre + QPointF(dx, dy) * (7 / length);
  painter.drawLine(centre - QPointF(dx, dy) * (7 / length), tip);
  const QLineF shaft(tip, centre);
  for (const double turn : {35.0, -35.0}) {
    QLineF head = shaft;
    head.setLength(5);
    head.setAngle(shaft.angle() + turn);
    painter.drawLine(head);
  }
}

}  // namespace

ArrangementView::ArrangementView(QWidget* parent) : QWidget(parent) {
  ArrangementAccessibility::install();
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setObjectName(QStringLiteral("arrangementGrid"));
  setAccessibleName(arrangementEditorText(ArrangementAccessibility::kGridName));
}

ArrangementView::~ArrangementView() = default;

void ArrangementView::setGrid(ArrangementGrid grid, std::optional<Uuid> selected) {
  const std::vector<QString> before = labelsHeard();
  grid_ = std::move(grid);
  selected_ = std::move(selected);
  setMinimumSize(grid_.minimumSize().toSize());
  updateGeometry();
  update();
  announceCells(before);
}

QSize ArrangementView::sizeHint() const { return grid_.minimumSize().toSize(); }

// --- choosing ---

void ArrangementView::selectCell(std::size_t index) {
  const auto cells = grid_.cells();
  if (index >= cells.size()) return;
  const auto& cell = cells[index];
  std::optional<Uuid> chosen;
  if (const ArrangementCard* card = grid_.card(cell)) {
    chosen = card->id;
  } else if (const ArrangementAttachedDisplay* display = grid_.attachedDisplay(cell)) {
    chosen = display->owner;
  }
  if (!cell || grid_.localDisplay(cell)) chosen.reset();
  selected_ = chosen;
  if (onSelectLocal) onSelectLocal(!cell.has_value());
  if (onSelect) onSelect(selected_);
  update();
}

// --- the pointer ---

void ArrangementView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  origin_ = event->position();
  dragging_ = false;
  destination_.reset();
  dragged_.reset();
  const auto index = grid_.hit(origin_, width());
  if (!index) return;
  focusIndex_ = *index;
  selectCell(*index);
  const auto cell = grid_.cells()[*index];
  if (!cell || grid_.localDisplay(cell)) return;
  if (const ArrangementCard* card = grid_.card(cell)) dragged_ = card->id;
}

void ArrangementView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  if (!(event->buttons() & Qt::LeftButton)) {
    updateCursor(point);
    return;
  }
  if (!dragged_ || !grid_.cardOf(*dragged_)) {
    endDrag();
    return;
  }
  if (QScrollArea* area = scrollArea()) {
    area->ensureVisible(static_cast<int>(point.x()), static_cast<int>(point.y()), 8, 8);
  }
  if (QLineF(origin_, point).length() >= kDragDistance) dragging_ = true;
  destination_.reset();
  if (const auto index = grid_.hit(point, width())) {
    const auto cell = grid_.cells()[*index];
    if (cell && !grid_.localDisplay(cell)) destination_ = cell;
  }
  updateCursor(point);
  update();
}

void ArrangementView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const auto index = grid_.hit(event->position(), width());
  const auto cell = index ? grid_.cells()[*index] : std::nullopt;
  const std::optional<Uuid> moved = dragged_;
  const bool drops = dragging_ && moved && cell && !grid_.localDisplay(cell) && grid_.cardOf(*moved);
  endDrag();
  updateCursor(event->position());
  if (!drops) return;
  focusIndex_ = *index;
  if (onMove) onMove(*moved, *cell);
}

void ArrangementView::endDrag() {
  dragged_.reset();
  dragging_ = false;
  destination_.reset();
  update();
}

// Open hand over a card, closed while dragging one; the arrow elsewhere.
void ArrangementView::updateCursor(QPointF point) {
  const auto index = grid_.hit(point, width());
  const auto cell = index ? grid_.cells()[*index] : std::nullopt;
  if (grid_.occupant(cell) == Occupant::card && index) {
    setCursor(dragging_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  } else if (dragging_) {
    setCursor(Qt::ClosedHandCursor);
  } else {
    unsetCursor();
  }
}

// --- the keyboard ---

void ArrangementView::keyPressEvent(QKeyEvent* event) {
  const std::size_t count = grid_.cells().size();
  if (count == 0) return QWidget::keyPressEvent(event);
  focusIndex_ = std::min(focusIndex_, count - 1);
  switch (event->key()) {
    case Qt::Key_Escape:
      endDrag();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      selectCell(focusIndex_);
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      moveFocus(event->key(), event->modifiers().testFlag(Qt::AltModifier));
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// The focus steps to the neighbouring cell, never off the grid or round to
// another row; with `movesSelection` the selected computer goes along.
void ArrangementView::moveFocus(int key, bool movesSelection) {
  const auto cells = grid_.cells();
  const auto columns = static_cast<long>(grid_.columnRange().count());
  const long step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : key == Qt::Key_Down ? columns : -columns;
  const long from = static_cast<long>(focusIndex_);
  const long target = from + step;
  if (target < 0 || target >= static_cast<long>(cells.size())) return;
  if ((key == Qt::Key_Left || key == Qt::Key_Right) && target / columns != from / columns) return;
  const auto& cell = cells[static_cast<std::size_t>(target)];
  if (movesSelection && selected_ && cell && !grid_.localDisplay(cell) && onMove) onMove(*selected_, *cell);
  focusIndex_ = static_cast<std::size_t>(target);
  update();
  scrollToCell(focusIndex_);
  if (hasFocus()) {
    ArrangementAccessibility::announceFocus(*this, focusIndex_);
  }
}

void ArrangementView::scrollToCell(std::size_t index) {
  QScrollArea* area = scrollArea();
  if (!area) return;
  const QRectF frame = grid_.rect(index, width());
  area->ensureVisible(static_cast<int>(frame.center().x()), static_cast<int>(frame.center().y()),
                      static_cast<int>(frame.width() / 2 + 8), static_cast<int>(frame.height() / 2 + 8));
}

// The scroll area the view is shown in (its viewport's parent), if any.
QScrollArea* ArrangementView::scrollArea() const {
  return qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget() : nullptr);
}

void ArrangementView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void ArrangementView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// --- the context menu ---

void ArrangementView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = menuAt(event->pos());
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

QMenu* ArrangementView::menuAt(QPointF point) {
  const auto index = grid_.hit(point, width());
  if (!index) return nullptr;
  const auto cells = grid_.cells();
  const auto& at = cells[*index];
  const ArrangementCard* card = grid_.card(at);
  if (!at || !card) return nullptr;
  const Uuid peer = card->id;
  selected_ = peer;
  if (onSelect) onSelect(selected_);
  focusIndex_ = *index;
  update();
  auto* menu = new QMenu(this);
  menu->setAccessibleName(arrangementEditorText(ArrangementAccessibility::kGridName));
  for (const auto& cell : cells) {
    if (!cell || grid_.localDisplay(cell)) continue;
    QAction* item = menu->addAction(placementMoveText(*cell));
    item->setData(QString::fromStdString(cell->rawValue()));
    item->setCheckable(true);
    item->setChecked(*cell == *at);
    const DevicePlacement target = *cell;
    connect(item, &QAction::triggered, this, [this, target] {
      if (!selected_) return;
      if (const auto index = grid_.indexOf(target)) focusIndex_ = *index;
      if (onMove) onMove(*selected_, target);
    });
  }
  return menu;
}

// --- assistive technology ---

QString ArrangementView::cellLabel(std::size_t index) const {
  const auto cells = grid_.cells();
  return index < cells.size() ? labelOf(cells[index]) : QString();
}

std::vector<QString> ArrangementView::labelsHeard() const {
  std::vector<QString> labels;
  if (!QAccessible::isActive()) return labels;
  for (const auto& cell : grid_.cells()) labels.push_back(labelOf(cell));
  return labels;
}

QString ArrangementView::labelOf(const std::optional<DevicePlacement>& cell) const {
  QStringList parts;
  const auto state = [](bool connected) {
    return arrangementEditorText(connected ? kArrangementConnected : kArrangementOffline);
  };
  switch (grid_.occupant(cell)) {
    case Occupant::localDisplay: {
      const LocalWorkspaceDisplay& display = *grid_.localDisplay(cell);
      parts << arrangementDisplayTitle(display, grid_.localName)
            << arrangementDisplaySubtitle(display, grid_.localName);
      break;
    }
    case Occupant::thisComputer:
      parts << modelText(grid_.localName) << arrangementEditorText(kArrangementThisComputer);
      break;
    case Occupant::card: {
      const ArrangementCard& card = *grid_.card(cell);
      if (card.displayName && *card.displayName != card.name) parts << modelText(*card.displayName);
      parts << modelText(card.name) << arrangementPlacementLabel(*cell) << state(card.connected);
      break;
    }
    case Occupant::attachedDisplay: {
      const ArrangementAttachedDisplay& display = *grid_.attachedDisplay(cell);
      parts << (display.displayName ? modelText(*display.displayName)
                                    : arrangementEditorText(kArrangementAttachedDisplay))
            << modelText(display.name) << arrangementPlacementLabel(*cell);
      break;
    }
    case Occupant::empty:
      parts << arrangementPlacementLabel(*cell);
      break;
  }
  return parts.join(QStringLiteral(", "));
}

bool ArrangementView::pressCell(std::size_t index, Occupant occupant) {
  const auto cells = grid_.cells();
  // A cell read before the grid shrank names nothing now.
  if (index >= cells.size()) return false;
  setFocus(Qt::OtherFocusReason);
  focusIndex_ = index;
  const auto& cell = cells[index];
  if (!cell || occupant != Occupant::empty) {
    selectCell(index);
    return true;
  }
  if (!selected_) return false;
  if (onMove) onMove(*selected_, *cell);
  return true;
}

QRect ArrangementView::globalCellRect(std::size_t index) const {
  const QRect local = grid_.rect(index, width()).toRect();
  return QRect(mapToGlobal(local.topLeft()), local.size());
}

void ArrangementView::announceCells(const std::vector<QString>& before) {
  if (!QAccessible::isActive()) return;
  const std::vector<QString> now = labelsHeard();
  if (now.size() != before.size()) {
    ArrangementAccessibility::announceChildren(*this);
    return;
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != before[i]) ArrangementAccessibility::announceName(*this, i);
  }
}

// --- drawing ---

void ArrangementView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  QPainterPath background;
  background.addRoundedRect(QRectF(rect()), 14, 14);
  painter.fillPath(background, colours.color(QPalette::Window));
  arrangementTextLine(painter, QRectF(10, 8, width() - 20, 18), arrangementEditorText(kArrangementHeader),
                      arrangementSized(font(), 8.5), arrangementSecondaryColor(colours));
  const auto cells = grid_.cells();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (grid_.rect(i, width()).intersects(QRectF(event->rect()))) paintCell(painter, i, cells[i]);
  }
}

void ArrangementView::paintCell(QPainter& painter, std::size_t index, const std::optional<DevicePlacement>& cell) {
  const QPalette& colours = palette();
  const QRectF frame = grid_.rect(index, width());
  const Occupant occupant = grid_.occupant(cell);
  const ArrangementCard* card = occupant == Occupant::card ? grid_.card(cell) : nullptr;
  const bool highlighted = occupant == Occupant::thisComputer || occupant == Occupant::localDisplay ||
                           (card && card->id == selected_) || (dragging_ && destination_ && destination_ == cell);

  QPainterPath outline;
  outline.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  QColor fill = highlighted ? arrangementAccentColor(colours) : colours.color(QPalette::Base);
  if (highlighted) fill.setAlphaF(0.13);
  painter.fillPath(outline, fill);
  QPen stroke(highlighted ? arrangementAccentColor(colours) : colours.color(QPalette::Mid), highlighted ? 2 : 1);
  if (occupant == Occupant::empty && !highlighted) stroke.setDashPattern({4, 4});
  painter.strokePath(outline, stroke);

  // The picture.
  const bool own = occupant != Occupant::attachedDisplay && occupant != Occupant::empty;
  painter.setPen(QPen(own ? arrangementAccentColor(colours) : arrangementSecondaryColor(colours), 1.6));
  painter.setBrush(Qt::NoBrush);
  const QRectF picture(frame.center().x() - 13, frame.top() + 8, 26, 20);
  const LocalWorkspaceDisplay* display = grid_.localDisplay(cell);
  if (display ? !display->builtIn : occupant == Occupant::attachedDisplay) {
    arrangementDrawDisplay(painter, picture);
  } else if (occupant == Occupant::empty) {
    arrangementDrawArrow(painter, picture, *cell);
  } else {
    arrangementDrawLaptop(painter, picture);
  }

  // The title, up to two lines.
  QString title;
  if (display) {
    title = arrangementDisplayTitle(*display, grid_.localName);
  } else if (occupant == Occupant::thisComputer) {
    title = modelText(grid_.localName);
  } else if (card) {
    title = modelText(card->displayName.value_or(card->name));
  } else if (const ArrangementAttachedDisplay* attached = grid_.attachedDisplay(cell)) {
    title = attached->displayName ? modelText(*attached->displayName)
                                  : arrangementEditorText(kArrangementAttachedDisplay);
  } else {
    title = arrangementPlacementLabel(*cell);
  }
  const QRectF titleBox(frame.left() + 5, frame.top() + 29, frame.width() - 10, 30);
  const QFont titleFont = arrangementFitted(arrangementSized(font(), 8.5, highlighted), title, titleBox,
                                            Qt::TextWordWrap);
  painter.setFont(titleFont);
  painter.setPen(colours.color(QPalette::WindowText));
  const QRectF measured = QFontMetricsF(titleFont).boundingRect(titleBox, Qt::TextWordWrap | Qt::AlignHCenter, title);
  const double height = std::min(std::ceil(measured.height()), 30.0);
  painter.drawText(QRectF(titleBox.left(), titleBox.top() + (30 - height) * 0.5, titleBox.width(), height),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);

  paintLines(painter, frame, cell);

  if (hasFocus() && index == focusIndex_) {
    QPainterPath ring;
    ring.addRoundedRect(frame.adjusted(-3, -3, 3, 3), 12, 12);
    painter.strokePath(ring, QPen(arrangementAccentColor(colours), 1));
  }
}

// The smaller lines below the title.
void ArrangementView::paintLines(QPainter& painter, const QRectF& frame, const std::optional<DevicePlacement>& cell) {
  const QPalette& colours = palette();
  const auto line = [&](double offset, const QString& text, const QColor& colour, double points = 7.5) {
    arrangementTextLine(painter, QRectF(frame.left() + 3, frame.top() + offset, frame.width() - 6, 15), text,
                        arrangementSized(font(), points), colour);
  };
  switch (grid_.occupant(cell)) {
    case Occupant::card: {
      const ArrangementCard& card = *grid_.card(cell);
      const QString state = arrangementEditorText(card.connected ? kArrangementConnected : kArrangementOffline);
      const QColor stateColour = card.connected ? kArrangementConnectedColor : arrangementSecondaryColor(colours);
      if (card.displayName && *card.displayName != card.name) {
        line(59, modelText(card.name), arrangementSecondaryColor(colours));
        line(74, state, stateColour);
      } else {
        line(59, state, stateColour);
      }
      break;
    }
    case Occupant::localDisplay: {
      const LocalWorkspaceDisplay& display = *grid_.localDisplay(cell);
      if (display.builtIn) {
        line(59, arrangementEditorText(kArrangementThisComputer), arrangementSecondaryColor(colours), 7);
      } else {
        line(59, modelText(grid_.localName), arrangementSecondaryColor(colours));
        line(74, arrangementEditorText(kArrangementThisComputer), arrangementSecondaryColor(colours), 7);
      }
      break;
    }
    case Occupant::thisComputer:
      line(59, arrangementEditorText(kArrangementThisComputer), arrangementSecondaryColor(colours));
      break;
    case Occupant::attachedDisplay:
      line(59, modelText(grid_.attachedDisplay(cell)->name), arrangementSecondaryColor(colours));
      break;
    case Occupant::empty:
      break;
  }
}

}  // namespace quandrel
