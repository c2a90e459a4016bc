#include "app/qt/own_window_marker.h"

#include <QEvent>
#include <QWidget>

namespace quandrel {

OwnWindowMarker::OwnWindowMarker(std::unique_ptr<platform::WindowAccess> access, QObject* parent)
    : QObject(parent), access_(std::move(access)) {}

bool OwnWindowMarker::eventFilter(QObject* watched, QEvent* event) {
  if (access_ && event->type() == QEvent::Show) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->isWindow()) {
      const auto id = static_cast<std::uint32_t>(widget->winId());
      if (id != 0 && !marked_.contains(id) && access_->markOwn(id, platform::OwnWindow::program)) marked_.insert(id);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace quandrel
