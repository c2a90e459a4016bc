#include "app/qt/pages/symbol_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace quandrel {

namespace {

// Each drawing works on a 16 by 16 grid.
void drawHelp(QPainter& p) {
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  QPainterPath hook;
  hook.moveTo(6, 6.2);
  hook.cubicTo(6, 3.8, 10, 3.8, 10, 6.2);
  hook.cubicTo(10, 7.8, 8, 8, 8, 9.8);
  p.drawPath(hook);
  p.drawPoint(QPointF(8, 11.8));
}

void drawLockShield(QPainter& p) {
  QPainterPath shield;
  shield.moveTo(8, 1.5);
  shield.lineTo(13.5, 3.5);
  shield.cubicTo(13.5, 9.5, 11, 12.5, 8, 14.5);
  shield.cubicTo(5, 12.5, 2.5, 9.5, 2.5, 3.5);
  shield.closeSubpath();
  p.drawPath(shield);
  p.drawRect(QRectF(6, 7.5, 4, 3));
  p.drawArc(QRectF(6.5, 5, 3, 4), 0, 180 * 16);
}

void drawCursor(QPainter& p) {
  QPainterPath arrow;
  arrow.moveTo(4, 2);
  arrow.lineTo(4, 13);
  arrow.lineTo(6.8, 10.4);
  arrow.lineTo(8.8, 14.5);
  arrow.lineTo(10.4, 13.7);
  arrow.lineTo(8.5, 9.7);
  arrow.lineTo(12, 9.7);
  arrow.closeSubpath();
  p.drawPath(arrow);
}

void drawDisplay(QPainter& p) {
  p.drawRoundedRect(QRectF(1.5, 2.5, 13, 8.5), 1.2, 1.2);
  p.drawLine(QPointF(8, 11), QPointF(8, 13.5));
  p.drawLine(QPointF(5, 13.5), QPointF(11, 13.5));
}

void drawClipboard(QPainter& p) {
  p.drawRoundedRect(QRectF(2.5, 4.5, 8, 10), 1, 1);
  QPainterPath back;
  back.moveTo(5.5, 4.5);
  back.lineTo(5.5, 1.5);
  back.lineTo(13.5, 1.5);
  back.lineTo(13.5, 11.5);
  back.lineTo(10.5, 11.5);
  p.drawPath(back);
}

void drawAppWindows(QPainter& p) {
  p.drawRect(QRectF(4.5, 1.5, 10, 8));
  p.drawRect(QRectF(1.5, 5.5, 10, 9));
  p.drawLine(QPointF(1.5, 8), QPointF(11.5, 8));
}

void drawConnected(QPainter& p, const QColor& color) {
  p.setBrush(color);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  QPen tick(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(tick);
  p.setBrush(Qt::NoBrush);
  QPainterPath check;
  check.moveTo(4.8, 8.2);
  check.lineTo(7, 10.4);
  check.lineTo(11.2, 5.6);
  p.drawPath(check);
}

void drawArrowHead(QPainter& p, QPointF tip, QPointF left, QPointF right) {
  QPainterPath head;
  head.moveTo(left);
  head.lineTo(tip);
  head.lineTo(right);
  p.drawPath(head);
}

void drawReconnecting(QPainter& p) {
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 20 * 16, 140 * 16);
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 200 * 16, 140 * 16);
  drawArrowHead(p, QPointF(3.1, 6.1), QPointF(1.6, 4.2), QPointF(5.2, 5.2));
  drawArrowHead(p, QPointF(12.9, 9.9), QPointF(14.4, 11.8), QPointF(10.8, 10.8));
}

void drawPencil(QPainter& p) {
  QPainterPath pencil;
  pencil.moveTo(2.5, 13.5);
  pencil.lineTo(3.3, 10.3);
  pencil.lineTo(11, 2.6);
  pencil.lineTo(13.4, 5);
  pencil.lineTo(5.7, 12.7);
  pencil.closeSubpath();
  p.drawPath(pencil);
  p.drawLine(QPointF(9.4, 4.2), QPointF(11.8, 6.6));
}

void drawRefresh(QPainter& p) {
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 290 * 16);
  drawArrowHead(p, QPointF(10.9, 3.3), QPointF(8.6, 1.8), QPointF(9.6, 5.4));
}

void drawOpenApp(QPainter& p) {
  QPainterPath frame;
  frame.moveTo(7, 2.5);
  frame.lineTo(2.5, 2.5);
  frame.lineTo(2.5, 13.5);
  frame.lineTo(13.5, 13.5);
  frame.lineTo(13.5, 9);
  p.drawPath(frame);
  p.drawLine(QPointF(7, 9), QPointF(13.5, 2.5));
  drawArrowHead(p, QPointF(13.5, 2.5), QPointF(9.5, 2.5), QPointF(13.5, 6.5));
}

void drawNetwork(QPainter& p) {
  p.drawLine(QPointF(8, 4.5), QPointF(4, 11.5));
  p.drawLine(QPointF(8, 4.5), QPointF(12, 11.5));
  p.drawLine(QPointF(4, 11.5), QPointF(12, 11.5));
  p.setBrush(p.pen().color());
  for (const QPointF centre : {QPointF(8, 4), QPointF(3.5, 12), QPointF(12.5, 12)}) p.drawEllipse(centre, 2, 2);
}

void drawKeyboard(QPainter& p) {
  p.drawRoundedRect(QRectF(1.5, 4, 13, 8.5), 1.2, 1.2);
  for (const qreal x : {4.0, 6.7, 9.3, 12.0}) p.drawPoint(QPointF(x, 6.8));
  p.drawLine(QPointF(5, 9.8), QPointF(11, 9.8));
}

void drawAntenna(QPainter& p) {
  p.drawLine(QPointF(8, 6.5), QPointF(8, 14.5));
  p.drawEllipse(QPointF(8, 6.5), 1, 1);
  p.drawArc(QRectF(4.5, 3, 7, 7), -45 * 16, 90 * 16);
  p.drawArc(QRectF(4.5, 3, 7, 7), 135 * 16, 90 * 16);
  p.drawArc(QRectF(1.5, 0, 13, 13), -40 * 16, 80 * 16);
  p.drawArc(QRectF(1.5, 0, 13, 13), 140 * 16, 80 * 16);
}

void drawLaptop(QPainter& p) {
  p.drawRoundedRect(QRectF(3, 3, 10, 7.5), 1, 1);
  p.drawLine(QPointF(1, 12.5), QPointF(15, 12.5));
  p.drawLine(QPointF(3, 10.5), QPointF(1, 12.5));
  p.drawLine(QPointF(13, 10.5), QPointF(15, 12.5));
}

void drawHand(QPainter& p) {
  QPainterPath hand;
  hand.moveTo(4.5, 9);
  hand.lineTo(4.5, 4);
  hand.moveTo(6.5, 8);
  hand.lineTo(6.5, 2.5);
  hand.moveTo(8.5, 8);
  hand.lineTo(8.5, 2);
  hand.moveTo(10.5, 8);
  hand.lineTo(10.5, 3);
  hand.moveTo(12.5, 9);
  hand.lineTo(12.5, 5);
  hand.lineTo(12.5, 10);
  hand.cubicTo(12.5, 13, 10.5, 14.5, 8.5, 14.5);
  hand.cubicTo(6, 14.5, 5, 13, 2.5, 9.5);
  hand.lineTo(4.5, 9);
  p.drawPath(hand);
}

void drawWaiting(QPainter& p) {
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.drawLine(QPointF(8, 8), QPointF(8, 4.5));
  p.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
}

void draw(QPainter& p, SettingSymbol symbol, const QColor& color) {
  switch (symbol) {
    case SettingSymbol::help:
      return drawHelp(p);
    case SettingSymbol::lockShield:
      return drawLockShield(p);
    case SettingSymbol::cursor:
      return drawCursor(p);
    case SettingSymbol::display:
      return drawDisplay(p);
    case SettingSymbol::clipboard:
      return drawClipboard(p);
    case SettingSymbol::appWindows:
      return drawAppWindows(p);
    case SettingSymbol::connected:
      return drawConnected(p, color);
    case SettingSymbol::reconnecting:
      return drawReconnecting(p);
    case SettingSymbol::pencil:
      return drawPencil(p);
    case SettingSymbol::refresh:
      return drawRefresh(p);
    case SettingSymbol::openApp:
      return drawOpenApp(p);
    case SettingSymbol::network:
      return drawNetwork(p);
    case SettingSymbol::keyboard:
      return drawKeyboard(p);
    case SettingSymbol::antenna:
      return drawAntenna(p);
    case SettingSymbol::laptop:
      return drawLaptop(p);
    case SettingSymbol::hand:
      return drawHand(p);
    case SettingSymbol::waiting:
      return drawWaiting(p);
  }
}

}  // namespace

QPixmap symbolPixmap(SettingSymbol symbol, const QColor& color, int size, qreal ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  draw(painter, symbol, color);
  return pixmap;
}

QIcon symbolIcon(SettingSymbol symbol, const QColor& color) {
  QIcon icon;
  icon.addPixmap(symbolPixmap(symbol, color, 16, 1.0));
  icon.addPixmap(symbolPixmap(symbol, color, 16, 2.0));
  return icon;
}

}  // namespace quandrel
