#include "app/qt/scroll_area_accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace quandrel {

namespace {

class ScrollAreaAccessible final : public QAccessibleWidget {
public:
  explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QWidgetList shown = children();
    if (index < 0 || index >= shown.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(shown.at(index));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || !child->object()) return -1;
    return static_cast<int>(children().indexOf(qobject_cast<QWidget*>(child->object())));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    if (!widget() || !widget()->isVisible()) return nullptr;
    const QPoint point(x, y);
    for (QWidget* widget : children()) {
      const QRect frame(widget->mapToGlobal(QPoint(0, 0)), widget->size());
      if (frame.contains(point)) return QAccessible::queryAccessibleInterface(widget);
    }
    return nullptr;
  }

private:
  // The viewport, the containers of the shown scroll bars, the shown corner
  // widget: read afresh for every question, as the toolkit's element does.
  QWidgetList children() const {
    auto* area = static_cast<QAbstractScrollArea*>(widget());
    QWidgetList shown;
    if (!area) return shown;
    if (QWidget* viewport = area->viewport()) shown.append(viewport);
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
      if (bar && bar->isVisible() && bar->parentWidget()) shown.append(bar->parentWidget());
    }
    if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible()) shown.append(corner);
    return shown;
  }
};

// Asked for each class of an object's hierarchy, most derived first: item
// views, text editors and the like have their own elements at their own
// classes, so only what the toolkit would give its scroll area element
// comes here.
QAccessibleInterface* scrollAreaInterfaceFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
  auto* area = qobject_cast<QAbstractScrollArea*>(object);
  return area ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

void ScrollAreaAccessibility::install() {
  static const bool installed = [] {
    QAccessible::installFactory(scrollAreaInterfaceFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace quandrel
