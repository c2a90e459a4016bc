#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <vector>

class QPainter;

namespace quandrel {

// The product's mark, drawn in code: the outline of two overlapping rounded
// rectangles (one towards the upper left, one towards the lower right), each
// with a row of three dots once the image is large enough. A template: the
// ink only marks coverage, and whoever shows it gives it its colour (the
// accent colour in the window's sidebar, the panel's text colour in the
// tray). The tray uses the 18-point mark, the sidebar the 28-point one.
//
// Designed on a canvas of 396 by 342 units, scaled to the image's width and
// centred; the outline is stroked 25 units wide with round joins and lies 20
// units inside the canvas. GUI thread only.
class BrandMark {
public:
  static constexpr double kMenuBarSize = 18;
  static constexpr double kSidebarSize = 28;
  // Images at least this many points wide carry the dots.
  static constexpr double kDotsFrom = 24;
  static constexpr double kCanvasWidth = 396;
  static constexpr double kCanvasHeight = 342;
  static constexpr double kStroke = 25;
  static constexpr double kInset = 20;
  // What assistive technology calls the mark.
  static constexpr const char* kAccessibleName = "Quandrel";
  // The image text that carries that name.
  static constexpr const char* kDescriptionKey = "Description";

  // The outline in design units, y growing downward: straight segments and
  // corners alternate, each corner a quadratic curve drawn as its cubic.
  static QPainterPath outline();
  // The two rows of three dots, in design units.
  static std::vector<QRectF> dots();
  // Draws the mark for an image `size` points wide into `rect` in `ink`.
  static void draw(QPainter& painter, const QRectF& rect, double size, const QColor& ink);
  // A new square image of `size` points at `pixelRatio` device pixels per
  // point, black on transparent (the template), made anew on every call.
  static QImage image(double size, double pixelRatio = 1);
  // The two fixed templates, made once and shared.
  static const QImage& menuBar();
  static const QImage& sidebar();
  // `mark` in `ink`: its coverage kept, its colour replaced.
  static QImage tinted(const QImage& mark, const QColor& ink);
  // The tray's icon: the 18-point mark in `ink`, drawn afresh at whatever
  // size the panel asks for, without dots at any size.
  static QIcon menuBarIcon(const QColor& ink);
};

}  // namespace quandrel
