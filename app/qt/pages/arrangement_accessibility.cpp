#include "app/qt/pages/arrangement_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

#include "app/qt/pages/arrangement_view.h"

namespace quandrel {

namespace {

// One cell as a button. It keeps what the cell held when its grid's
// children were last read; its name follows the cell.
class ArrangementCellAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
  ArrangementCellAccessible(ArrangementView& view, std::size_t index) : view_(&view), index_(index) {}

  std::size_t index() const { return index_; }
  // Remembers what the cell holds now, for a later press.
  void configure() {
    if (!view_) return;
    const auto cells = view_->grid().cells();
    if (index_ < cells.size()) occupant_ = view_->grid().occupant(cells[index_]);
  }

  bool isValid() const override { return !view_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Name && view_ ? view_->cellLabel(index_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return view_ ? view_->globalCellRect(index_) : QRect(); }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.focusable = true;
    if (!view_ || !view_->isVisible() || index_ >= view_->grid().cells().size()) {
      state.invisible = true;
      return state;
    }
    state.focused = view_->hasFocus() && view_->focusIndex() == index_;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && view_) view_->pressCell(index_, occupant_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
  QPointer<ArrangementView> view_;
  const std::size_t index_;
  ArrangementGrid::Occupant occupant_ = ArrangementGrid::Occupant::empty;
};

// The grid: a group of its cells' buttons.
class ArrangementViewAccessible final : public QAccessibleWidget {
public:
  explicit ArrangementViewAccessible(ArrangementView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}
  ~ArrangementViewAccessible() override {
    for (const QAccessible::Id id : cells_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return static_cast<int>(view().grid().cells().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (cells_.size() <= static_cast<std::size_t>(index)) {
      auto* cell = new ArrangementCellAccessible(view(), cells_.size());
      cells_.push_back(QAccessible::registerAccessibleInterface(cell));
    }
    auto* cell = static_cast<ArrangementCellAccessible*>(QAccessible::accessibleInterface(cells_[index]));
    cell->configure();
    return cell;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      if (QAccessible::accessibleInterface(cells_[i]) == child) {
        return i < static_cast<std::size_t>(childCount()) ? static_cast<int>(i) : -1;
      }
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = view().mapFromGlobal(QPoint(x, y));
    const auto index = view().grid().hit(QPointF(local), view().width());
    return index ? child(static_cast<int>(*index)) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    return view().hasFocus() ? child(static_cast<int>(view().focusIndex())) : nullptr;
  }

private:
  ArrangementView& view() const { return *static_cast<ArrangementView*>(widget()); }

  // Made on first reading, never removed (a reader may hold one).
  mutable std::vector<QAccessible::Id> cells_;
};

QAccessibleInterface* arrangementInterfaceFactory(const QString&, QObject* object) {
  if (auto* view = qobject_cast<ArrangementView*>(object)) return new ArrangementViewAccessible(view);
  return nullptr;
}

QAccessibleInterface* arrangementCellInterface(ArrangementView& view, std::size_t index) {
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(&view);
  return grid ? grid->child(static_cast<int>(index)) : nullptr;
}

}  // namespace

void ArrangementAccessibility::install() {
  static const bool installed = [] {
    QAccessible::installFactory(arrangementInterfaceFactory);
    return true;
  }();
  (void)installed;
}

void ArrangementAccessibility::announceChildren(ArrangementView& view) {
  QAccessibleEvent event(&view, QAccessible::ObjectReorder);
  QAccessible::updateAccessibility(&event);
}

void ArrangementAccessibility::announceName(ArrangementView& view, std::size_t index) {
  if (QAccessibleInterface* cell = arrangementCellInterface(view, index)) {
    QAccessibleEvent event(cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void ArrangementAccessibility::announceFocus(ArrangementView& view, std::size_t index) {
  if (!QAccessible::isActive()) return;
  if (QAccessibleInterface* cell = arrangementCellInterface(view, index)) {
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

}  // namespace quandrel
