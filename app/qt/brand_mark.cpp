#include "app/qt/brand_mark.h"

#include <QPainter>
#include <QPainterPath>

namespace quandrel {

namespace {

// The drawing is laid out on a 64 by 64 grid, like quandrel.svg.
constexpr double kGrid = 64;
const QColor kTeal(0x1F, 0x6F, 0x78);
const QColor kOverlap(0x9E, 0xD8, 0xDB);

}  // namespace

QPixmap brandMark(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / kGrid, size / kGrid);

  painter.setPen(Qt::NoPen);
  painter.setBrush(kTeal);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);

  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 4));
  painter.drawRoundedRect(QRectF(11, 14, 26, 20), 3, 3);

  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(27, 30, 26, 20), 3, 3);
  painter.setBrush(kOverlap);
  painter.drawRect(QRectF(27, 30, 10, 4));
  return pixmap;
}

QIcon brandIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(brandMark(size));
  return icon;
}

}  // namespace quandrel
