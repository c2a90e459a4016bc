#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quandrel {

// The small symbols of the workspace window's settings, drawn here with
// vector paths (no image files): each is a line drawing in one colour on a
// 16-point square.
enum class SettingSymbol {
  help,          // a question mark in a circle
  lockShield,    // a shield with a lock
  cursor,        // a pointer arrow
  display,       // a monitor on a stand
  clipboard,     // two stacked pages
  appWindows,    // a window in front of a frame
  connected,     // a filled circle with a check mark
  reconnecting,  // two arrows chasing round a circle
  pencil,
  refresh,  // one arrow round a circle
  openApp,  // an arrow out of a square
  network,  // three linked nodes
  keyboard,
  antenna,  // a mast sending waves
  laptop,
  hand,     // a raised hand
  waiting,  // a clock face
};

// The symbol as a pixmap `size` points square, drawn in `color` at the
// screen's pixel ratio `ratio`.
QPixmap symbolPixmap(SettingSymbol symbol, const QColor& color, int size = 16, qreal ratio = 2.0);
// The symbol as an icon in `color`.
QIcon symbolIcon(SettingSymbol symbol, const QColor& color);

}  // namespace quandrel
