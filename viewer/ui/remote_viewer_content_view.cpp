#include "viewer/ui/remote_viewer_content_view.h"

#include <cmath>

#include <QPainter>

#include "core/remote_view_error.h"
#include "engine/pointer/client_cursor_geometry.h"
#include "runtime/error.h"
#include "viewer/ui/remote_cursor_shapes.h"

namespace quandrel {

namespace {

bool sameSize(const std::optional<Size>& a, const std::optional<Size>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

RemoteViewerContentView::RemoteViewerContentView(std::unique_ptr<RemoteFrameDecoder> decoder, MainQueue& mainQueue,
                                                 VideoTelemetry& telemetry, QWidget* parent,
                                                 std::optional<RemoteVideoView::Backend> backend)
    : RemoteCursorSurfaceView(parent), mainQueue_(mainQueue), self_(std::make_shared<RemoteViewerContentView*>(this)) {
  if (decoder) video_ = RemoteVideoView::create(std::move(decoder), mainQueue, telemetry, this, backend);
  if (video_) {
    std::weak_ptr<RemoteViewerContentView*> weak = self_;
    // Presentations arrive on the main queue.
    video_->renderer().setOnPresented([weak](const RemoteViewFrame& frame, const auto&) {
      if (auto self = weak.lock()) (*self)->presented(frame);
    });
    // Failures may arrive on the decode queue: they are judged on the main
    // queue, against the session current there.
    video_->renderer().setOnFailure([weak, &mainQueue](const RemoteViewFrame& frame, bool codecFailure) {
      mainQueue.async([weak, frame, codecFailure] {
        if (auto self = weak.lock()) (*self)->failed(frame, codecFailure);
      });
    });
    video_->widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  refreshSurfaceCursor();
}

RemoteViewerContentView::~RemoteViewerContentView() {
  self_.reset();
  video_.reset();
}

void RemoteViewerContentView::presented(const RemoteViewFrame& frame) {
  if (!session_ || *session_ != frame.session) return;
  setPictureVisible(true);
  const Uuid session = frame.session;
  if (onReadyForDisplay) onReadyForDisplay(session);
  if (onPresented) onPresented(frame);
}

void RemoteViewerContentView::failed(const RemoteViewFrame& frame, bool codecFailure) {
  if (!session_ || *session_ != frame.session) return;
  if (onDecodeFailure) onDecodeFailure(frame, codecFailure);
}

void RemoteViewerContentView::configurePresentation(RemoteScreenScaling scaling, std::optional<Size> logicalSize) {
  if (scaling == screenScaling_ && sameSize(logicalSize, logicalSize_)) return;
  screenScaling_ = scaling;
  logicalSize_ = logicalSize;
  layoutPicture();
}

void RemoteViewerContentView::display(const RemoteViewFrame& frame, const Bytes& data) {
  if (!video_) fail(RemoteViewError::invalidFrame);
  if (session_ != frame.session) session_ = frame.session;
  if (inputOnly_ || video_->widget()->isHidden()) setInputOnly(false);
  video_->renderer().submit(frame, data);
}

void RemoteViewerContentView::setInputOnly(bool inputOnly) {
  inputOnly_ = inputOnly;
  setPictureVisible(!inputOnly);
  update();
  refreshSurfaceCursor();
}

void RemoteViewerContentView::reset() {
  session_.reset();
  cursorSession_.reset();
  inputOnly_ = false;
  remoteCursor_ = QCursor(Qt::ArrowCursor);
  if (video_) video_->renderer().reset();
  refreshSurfaceCursor();
}

void RemoteViewerContentView::setClientCursor(bool enabled, const std::optional<Uuid>& session) {
  const std::optional<Uuid> next = enabled ? session : std::nullopt;
  if (next != cursorSession_) remoteCursor_ = QCursor(Qt::ArrowCursor);
  cursorSession_ = next;
  refreshSurfaceCursor();
}

void RemoteViewerContentView::setCursorAppearance(const RemoteCursorAppearance& appearance) {
  if (!cursorSession_) return;
  std::optional<QCursor> cursor = RemoteCursorShapes::cursor(appearance);
  if (!cursor) return;
  remoteCursor_ = *cursor;
  refreshSurfaceCursor();
}

QCursor RemoteViewerContentView::surfaceCursor() const {
  if (inputOnly_) return QCursor(Qt::BlankCursor);
  if (!session_) return remoteCursor_;
  if (!cursorSession_) return QCursor(Qt::BlankCursor);
  return remoteCursor_;
}

RemoteVideoRenderer* RemoteViewerContentView::renderer() const { return video_ ? &video_->renderer() : nullptr; }

QWidget* RemoteViewerContentView::pictureWidget() const { return video_ ? video_->widget() : nullptr; }

void RemoteViewerContentView::setPictureVisible(bool visible) {
  if (video_ && video_->widget()) video_->widget()->setVisible(visible);
}

QRect RemoteViewerContentView::targetRect() const {
  if (screenScaling_ != RemoteScreenScaling::original || !logicalSize_) return rect();
  const DisplayPacket bounds{0, 0, static_cast<double>(width()), static_cast<double>(height())};
  const DisplayPacket fitted = ClientCursorGeometry::fittedRect(*logicalSize_, bounds, RemoteScreenScaling::original);
  return QRect(static_cast<int>(std::lround(fitted.x)), static_cast<int>(std::lround(fitted.y)),
               static_cast<int>(std::lround(fitted.width)), static_cast<int>(std::lround(fitted.height)));
}

void RemoteViewerContentView::layoutPicture() {
  if (video_ && video_->widget()) video_->widget()->setGeometry(targetRect());
}

void RemoteViewerContentView::resizeEvent(QResizeEvent* event) {
  RemoteCursorSurfaceView::resizeEvent(event);
  layoutPicture();
}

void RemoteViewerContentView::paintEvent(QPaintEvent*) {
  // Black around the picture; nothing at all for the input surface.
  if (inputOnly_) return;
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

}  // namespace quandrel
