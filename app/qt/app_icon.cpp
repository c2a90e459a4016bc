#include "app/qt/app_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace quandrel {

namespace {

// The drawing is laid out on a 64 by 64 grid, like quandrel.svg.
constexpr double kIconGrid = 64;
const QColor kIconTeal(0x1F, 0x6F, 0x78);
const QColor kIconOverlap(0x9E, 0xD8, 0xDB);

}  // namespace

QPixmap appIconImage(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / kIconGrid, size / kIconGrid);

  painter.setPen(Qt::NoPen);
  painter.setBrush(kIconTeal);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);

  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 4));
  painter.drawRoundedRect(QRectF(11, 14, 26, 20), 3, 3);

  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(27, 30, 26, 20), 3, 3);
  painter.setBrush(kIconOverlap);
  painter.drawRect(QRectF(27, 30, 10, 4));
  return pixmap;
}

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(appIconImage(size));
  return icon;
}

}  // namespace quandrel
