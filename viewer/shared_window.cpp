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
                           MainQueue& mainQueue, std::function<std::unique_ptr<RemoteVideoView>()> makeReachView)
    : descriptor_(std::move(descriptor)),
      video_(std::move(video)),
      reports_(std::move(reports)),
      contentWidth_(descriptor_.bounds.width),
      contentHeight_(descriptor_.bounds.height),
      makeReachView_(std::move(makeReachView)) {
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
  reachVideo_.reset();
  reachPopup_.reset();
}

namespace {

// What of a picture lies beyond its content on each side, as shares of the
// picture: a menu reaching beyond the window. Bars on both sides of an axis
// are the picture's fitting (letterboxing), not a reach.
struct Reach {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool any() const { return left > 0 || top > 0 || right > 0 || bottom > 0; }
};
constexpr double kEdge = 0.001;

Reach reachOf(const RemoteFrameContentRect& content) {
  Reach reach{content.x, content.y, 1 - content.x - content.width, 1 - content.y - content.height};
  if (reach.left > kEdge && reach.right > kEdge) reach.left = reach.right = 0;
  if (reach.top > kEdge && reach.bottom > kEdge) reach.top = reach.bottom = 0;
  for (double* side : {&reach.left, &reach.top, &reach.right, &reach.bottom}) {
    if (*side <= kEdge) *side = 0;
  }
  return reach;
}

}  // namespace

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
  showReach(frame, data);
  video_->renderer().submit(frame, std::move(data), std::move(probe));
}

// The popup shows the whole picture at the scale of the window's content,
// over the window, the content part exactly where the content is; it takes
// no focus, and its pointer input goes to the window's.
void SharedWindow::showReach(const RemoteViewFrame& frame, const Bytes& data) {
  const RemoteFrameContentRect content = frame.resolvedContentRect();
  const Reach reach = reachOf(content);
  QWidget* picture = video_->widget();
  if (!reach.any() || !makeReachView_ || !picture || !isVisible() || !(content.width > 0) || !(content.height > 0)) {
    if (reachPopup_) reachPopup_->hide();
    return;
  }
  if (!reachPopup_) {
    reachVideo_ = makeReachView_();
    if (!reachVideo_) return;
    reachPopup_ = std::make_unique<QWidget>(nullptr,
                                            Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    reachPopup_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    reachPopup_->setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(reachPopup_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    reachVideo_->widget()->setParent(reachPopup_.get());
    layout->addWidget(reachVideo_->widget());
    reachVideo_->renderer().setPreservesIntegralPixels(true);
    if (input_) reachVideo_->widget()->installEventFilter(input_);
    reachVideo_->widget()->setMouseTracking(true);
  }
  const GeometryRect shown = contentRect();
  const double perPixel = shown.width / (static_cast<double>(frame.width) * content.width);
  const QPoint origin = picture->mapToGlobal(
      QPoint(static_cast<int>(std::lround(shown.x)), static_cast<int>(std::lround(shown.y))));
  const QRect area(origin.x() - static_cast<int>(std::lround(reach.left * static_cast<double>(frame.width) * perPixel)),
                   origin.y() - static_cast<int>(std::lround(reach.top * static_cast<double>(frame.height) * perPixel)),
                   static_cast<int>(std::lround(static_cast<double>(frame.width) * perPixel)),
                   static_cast<int>(std::lround(static_cast<double>(frame.height) * perPixel)));
  if (reachPopup_->geometry() != area) reachPopup_->setGeometry(area);
  RemoteViewFrame whole = frame;
  whole.contentRect.reset();
  reachVideo_->renderer().submit(whole, data, std::nullopt);
  if (!reachPopup_->isVisible()) reachPopup_->show();
  reachPopup_->raise();
}

GeometryRect SharedWindow::reach() const {
  const GeometryRect content = contentRect();
  const QWidget* picture = video_->widget();
  if (!reachPopup_ || !reachPopup_->isVisible() || !picture) return content;
  const QPoint topLeft = picture->mapFromGlobal(reachPopup_->geometry().topLeft());
  const double left = std::min(content.x, static_cast<double>(topLeft.x()));
  const double top = std::min(content.y, static_cast<double>(topLeft.y()));
  const double right = std::max(content.x + content.width, static_cast<double>(topLeft.x() + reachPopup_->width()));
  const double bottom = std::max(content.y + content.height, static_cast<double>(topLeft.y() + reachPopup_->height()));
  return {left, top, right - left, bottom - top};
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
  if (reachPopup_) reachPopup_->hide();
  closingQuietly_ = true;
  close();
}

void SharedWindow::resizeEvent(QResizeEvent* event) {
  RemoteCursorSurfaceView::resizeEvent(event);
  if (!applyingRemoteSize_ && isVisible() && reports_.resized) reports_.resized();
}

void SharedWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (reachPopup_) reachPopup_->hide();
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
