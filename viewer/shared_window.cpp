#include "viewer/shared_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "viewer/ui/remote_cursor_shapes.h"

namespace quandrel {

SharedWindow::SharedWindow(RemoteApplicationWindow descriptor, std::unique_ptr<RemoteVideoView> video, Reports reports,
                           MainQueue& mainQueue)
    : descriptor_(std::move(descriptor)), video_(std::move(video)), reports_(std::move(reports)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  video_->widget()->setParent(this);
  layout->addWidget(video_->widget());
  video_->renderer().setPreservesIntegralPixels(true);
  const std::weak_ptr<const bool> life = life_;
  video_->renderer().setOnPresented(
      [this, life](const RemoteViewFrame& frame, const std::optional<SharedWindowPresentationProbe>&) {
        if (life.lock() && reports_.presented) reports_.presented(frame);
      });
  video_->renderer().setOnFailure([this, life, &mainQueue](const RemoteViewFrame& frame, bool codecFailure) {
    mainQueue.async([this, life, frame, codecFailure] {
      if (life.lock() && reports_.failed) reports_.failed(frame, codecFailure);
    });
  });
}

SharedWindow::~SharedWindow() {
  video_->renderer().setOnPresented(nullptr);
  video_->renderer().setOnFailure(nullptr);
}

void SharedWindow::display(const RemoteViewFrame& frame, Bytes data) {
  video_->renderer().submit(frame, std::move(data));
}

void SharedWindow::applyRemoteSize() {
  QSize available(1280, 800);
  if (const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen()) {
    available = shown->availableGeometry().size();
  }
  const auto fitted = RemoteWindowPresentation::viewerSize(
      descriptor_.bounds.width, descriptor_.bounds.height,
      {static_cast<double>(available.width()), static_cast<double>(available.height())});
  applyingRemoteSize_ = true;
  resize(static_cast<int>(std::lround(fitted.width)), static_cast<int>(std::lround(fitted.height)));
  applyingRemoteSize_ = false;
}

void SharedWindow::centre() {
  const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!shown) return;
  QRect placed(QPoint(), size());
  placed.moveCenter(shown->availableGeometry().center());
  move(placed.topLeft());
}

void SharedWindow::setRemoteCursor(const RemoteCursorAppearance& appearance) {
  std::optional<QCursor> cursor = RemoteCursorShapes::cursor(appearance);
  if (!cursor) return;
  video_->widget()->setCursor(*cursor);
}

void SharedWindow::closeQuietly() {
  closingQuietly_ = true;
  close();
}

void SharedWindow::resizeEvent(QResizeEvent* event) {
  RemoteCursorSurfaceView::resizeEvent(event);
  if (!applyingRemoteSize_ && isVisible() && reports_.resized) reports_.resized();
}

void SharedWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!closingQuietly_ && reports_.closed) reports_.closed();
}

void SharedWindow::changeEvent(QEvent* event) {
  RemoteCursorSurfaceView::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const bool was = change->oldState() & Qt::WindowMinimized;
    const bool is = windowState() & Qt::WindowMinimized;
    if (was != is && reports_.minimized) reports_.minimized(is);
  } else if (event->type() == QEvent::ActivationChange) {
    if (reports_.activated) reports_.activated(isActiveWindow());
  }
}

}  // namespace quandrel
