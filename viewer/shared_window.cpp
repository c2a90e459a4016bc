#include "viewer/shared_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <cmath>

#include "runtime/clock.h"

#include "viewer/ui/remote_cursor_shapes.h"

namespace quandrel {

SharedWindow::SharedWindow(RemoteApplicationWindow descriptor, std::unique_ptr<RemoteVideoView> video, Reports reports,
                           MainQueue& mainQueue)
    : descriptor_(std::move(descriptor)),
      video_(std::move(video)),
      reports_(std::move(reports)),
      contentWidth_(descriptor_.bounds.width),
      contentHeight_(descriptor_.bounds.height) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  video_->widget()->setParent(this);
  // The picture is never shrunk below what a shareable window may be, so
  // the window keeps at least that much room (its menu bar comes on top).
  video_->widget()->setMinimumSize(static_cast<int>(RemoteApplicationWindow::kMinimumShareableWidth),
                                   static_cast<int>(RemoteApplicationWindow::kMinimumShareableHeight));
  layout->addWidget(video_->widget());
  video_->renderer().setPreservesIntegralPixels(true);
  const std::weak_ptr<const bool> life = life_;
  video_->renderer().setOnPresented(
      [this, life](const RemoteViewFrame& frame, const std::optional<SharedWindowPresentationProbe>& probe) {
        if (life.lock() && reports_.presented) reports_.presented(frame, probe);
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

void SharedWindow::display(const RemoteViewFrame& frame, Bytes data, const std::optional<Uuid>& diagnosticGeneration,
                           std::optional<double> diagnosticUntil) {
  const RemoteFrameContentRect content = frame.resolvedContentRect();
  const double width = static_cast<double>(frame.width) * content.width;
  const double height = static_cast<double>(frame.height) * content.height;
  if (width >= 1 && height >= 1) {
    contentWidth_ = width;
    contentHeight_ = height;
  } else {
    contentWidth_ = static_cast<double>(frame.width);
    contentHeight_ = static_cast<double>(frame.height);
  }
  displayed_ = true;
  std::optional<SharedWindowPresentationProbe> probe;
  if (diagnosticGeneration && diagnosticUntil && std::isfinite(*diagnosticUntil) && *diagnosticUntil > uptimeNow()) {
    probe = SharedWindowPresentationProbe{
        .deadline = *diagnosticUntil, .geometry = presentedGeometry(frame), .generation = *diagnosticGeneration};
  }
  video_->renderer().submit(frame, std::move(data), std::move(probe));
}

// The geometry of the probe: the frame as received and how this window
// shows it (the renderer adds what the drawing learns).
SharedWindowGeometry SharedWindow::presentedGeometry(const RemoteViewFrame& frame) const {
  SharedWindowGeometry geometry;
  geometry.stage = SharedWindowGeometry::Stage::presented;
  geometry.width = frame.width;
  geometry.height = frame.height;
  geometry.content = frame.contentRect;
  const QWidget* picture = video_->widget();
  const double scale = picture ? picture->devicePixelRatioF() : 1;
  const GeometryRect r = contentRect();
  geometry.viewSize = std::vector<double>{picture ? static_cast<double>(picture->width()) : 0,
                                          picture ? static_cast<double>(picture->height()) : 0};
  geometry.layerRect = std::vector<double>{r.x, r.y, r.width, r.height};
  geometry.backingScale = scale > 0 ? scale : 1;
  return geometry;
}

QSize SharedWindow::contentSize() const {
  const int bar = menuBar_ ? menuBar_->sizeHint().height() : 0;
  return {width(), std::max(0, height() - bar)};
}

void SharedWindow::setMenuBar(QMenuBar* menuBar) {
  menuBar_ = menuBar;
  if (auto* box = qobject_cast<QVBoxLayout*>(layout())) box->setMenuBar(menuBar);
}

GeometryRect SharedWindow::contentRect() const {
  const QWidget* picture = video_->widget();
  if (!picture) return {};
  const double scale = picture->devicePixelRatioF();
  return RemoteWindowGeometry::pixelFittedRect(
      contentWidth_, contentHeight_,
      {0, 0, static_cast<double>(picture->width()), static_cast<double>(picture->height())}, scale > 0 ? scale : 1);
}

void SharedWindow::applyRemoteSize() {
  QSize available(1280, 800);
  if (const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen()) {
    available = shown->availableGeometry().size();
  }
  const auto fitted = RemoteWindowPresentation::viewerSize(
      descriptor_.bounds.width, descriptor_.bounds.height,
      {static_cast<double>(available.width()), static_cast<double>(available.height())});
  const int bar = menuBar_ ? menuBar_->sizeHint().height() : 0;
  applyingRemoteSize_ = true;
  resize(static_cast<int>(std::lround(fitted.width)), static_cast<int>(std::lround(fitted.height)) + bar);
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
