#include "app/qt/pages/initial_sheet_focus.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace quandrel {

namespace {

bool holdsText(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->text().isEmpty();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->document()->isEmpty();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->document()->isEmpty();
  return false;
}

// A key press or a left or right mouse press.
bool isInteraction(const QEvent& event) {
  if (event.type() == QEvent::KeyPress) return true;
  if (event.type() != QEvent::MouseButtonPress) return false;
  const auto button = static_cast<const QMouseEvent&>(event).button();
  return button == Qt::LeftButton || button == Qt::RightButton;
}

}  // namespace

bool InitialSheetFocus::apply(QWidget& window, bool userInteracted) {
  if (consumed_) return false;
  consumed_ = true;
  if (userInteracted) return false;
  QWidget* focused = window.focusWidget();
  if (focused && holdsText(focused)) return false;
  if (focused) focused->clearFocus();
  return window.focusWidget() == nullptr || !window.focusWidget()->hasFocus();
}

InitialSheetFocusAnchor::InitialSheetFocusAnchor(QWidget& window) : QObject(&window), window_(&window) {
  window.installEventFilter(this);
  if (window.isActiveWindow()) schedule();
}

InitialSheetFocusAnchor::~InitialSheetFocusAnchor() {
  if (watchingInput_ && qApp) qApp->removeEventFilter(this);
}

bool InitialSheetFocusAnchor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::WindowActivate) schedule();
  if (watchingInput_ && isInteraction(*event)) {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget && widget->window() == window_) interacted_ = true;
  }
  return false;
}

void InitialSheetFocusAnchor::schedule() {
  if (scheduled_) return;
  scheduled_ = true;
  if (window_) window_->removeEventFilter(this);
  watchingInput_ = true;
  qApp->installEventFilter(this);
  QMetaObject::invokeMethod(this, &InitialSheetFocusAnchor::focusStep, Qt::QueuedConnection);
}

void InitialSheetFocusAnchor::focusStep() {
  watchingInput_ = false;
  qApp->removeEventFilter(this);
  if (!window_ || !window_->isVisible() || !window_->isActiveWindow()) return;
  focus_.apply(*window_, interacted_);
}

}  // namespace quandrel
