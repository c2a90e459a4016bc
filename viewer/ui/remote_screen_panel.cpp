#include "viewer/ui/remote_screen_panel.h"

#include <QPainter>
#include <QWindow>

namespace quandrel {

RemoteScreenPanel::RemoteScreenPanel()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setGeometry(0, 0, 0, 0);
}

void RemoteScreenPanel::mapForDrawing() {
  if (isVisible()) return;
  setWindowOpacity(0.0);
  setAttribute(Qt::WA_ShowWithoutActivating, true);
  setTakesInput(false);
  show();
}

void RemoteScreenPanel::setTakesInput(bool takesInput) {
  // On the native window only: changing the widget's flags would unmap it.
  winId();
  if (QWindow* handle = windowHandle()) handle->setFlag(Qt::WindowTransparentForInput, !takesInput);
}

void RemoteScreenPanel::presentWithoutActivatingApplication() {
  presented_ = true;
  setTakesInput(true);
  setWindowOpacity(opaque_ ? 1.0 : 0.0);
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  show();
  raise();
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
}

void RemoteScreenPanel::orderOut() {
  presented_ = false;
  hide();
}

bool RemoteScreenPanel::isAvailableForRemoteControl() const {
  const QWindow* handle = windowHandle();
  return presented_ && isVisible() && !isMinimized() && handle != nullptr && handle->isExposed();
}

void RemoteScreenPanel::setOpaque(bool opaque) {
  opaque_ = opaque;
  if (presented_) setWindowOpacity(opaque ? 1.0 : 0.0);
}

void RemoteScreenPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

}  // namespace quandrel
