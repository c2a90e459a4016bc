#include "viewer/ui/remote_cursor_shapes.h"

#include <cmath>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace quandrel {

namespace {

// Reads the PNG after checking the size its header states.
std::optional<QImage> readPng(const Bytes& png) {
  QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return std::nullopt;
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1 ||
      size.width() > RemoteCursorShapes::kMaximumPixelSide || size.height() > RemoteCursorShapes::kMaximumPixelSide) {
    return std::nullopt;
  }
  QImage image = reader.read();
  if (image.isNull() || image.size() != size) return std::nullopt;
  return image;
}

}  // namespace

Qt::CursorShape RemoteCursorShapes::shape(RemoteSystemCursorStyle style) {
  using S = RemoteSystemCursorStyle;
  switch (style) {
    case S::arrow:
      return Qt::ArrowCursor;
    case S::pointingHand:
      return Qt::PointingHandCursor;
    case S::iBeam:
      return Qt::IBeamCursor;
    case S::crosshair:
      return Qt::CrossCursor;
    case S::openHand:
      return Qt::OpenHandCursor;
    case S::closedHand:
      return Qt::ClosedHandCursor;
    case S::resizeLeftRight:
      return Qt::SizeHorCursor;
    case S::resizeUpDown:
      return Qt::SizeVerCursor;
    case S::operationNotAllowed:
      return Qt::ForbiddenCursor;
    case S::contextualMenu:
      return Qt::ArrowCursor;
    case S::dragCopy:
      return Qt::DragCopyCursor;
    case S::dragLink:
      return Qt::DragLinkCursor;
  }
  return Qt::ArrowCursor;
}

std::optional<QCursor> RemoteCursorShapes::cursor(const RemoteCursorAppearance& appearance) {
  if (!appearance.isValid()) return std::nullopt;
  if (appearance.systemStyle) return QCursor(shape(*appearance.systemStyle));
  std::optional<QImage> image = readPng(appearance.image);
  if (!image) return std::nullopt;
  // The image spans the appearance's size in points; the hot spot is in points.
  QPixmap pixmap = QPixmap::fromImage(*image);
  pixmap.setDevicePixelRatio(static_cast<qreal>(image->width()) / appearance.width);
  return QCursor(pixmap, static_cast<int>(std::lround(appearance.hotX)),
                 static_cast<int>(std::lround(appearance.hotY)));
}

}  // namespace quandrel
