#include "app/qt/brand_mark.h"

#include <QIconEngine>
#include <QPainter>
#include <array>

namespace quandrel {

namespace {

// The two rectangles in design units, already 20 units inside the canvas:
// the upper-left one and the lower-right one.
constexpr QRectF kUpperRect(20, 20, 230, 180);
constexpr QRectF kLowerRect(146, 142, 230, 180);
constexpr double kOuterRadius = 36;
constexpr double kInnerRadius = 16;
constexpr double kDotSide = 10;
constexpr double kDotRadius = 2;
constexpr double kDotPitch = 13;
// From a dot row's bottom to its rectangle's lower edge.
constexpr double kDotLift = 30;

// One corner of a closed outline: `corner` is the sharp point, the path
// arrives from `from` and leaves towards `to`, rounded by `radius`. The
// curve is the quadratic one with `corner` as its control point, written as
// its equivalent cubic.
void roundCorner(QPainterPath& path, QPointF from, QPointF corner, QPointF to, double radius) {
  const auto towards = [](QPointF a, QPointF b, double distance) {
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    return a + d * (distance / length);
  };
  const QPointF start = towards(corner, from, radius);
  const QPointF end = towards(corner, to, radius);
  path.lineTo(start);
  path.cubicTo(start + (corner - start) * (2.0 / 3.0), end + (corner - end) * (2.0 / 3.0), end);
}

class MenuBarIconEngine final : public QIconEngine {
public:
  explicit MenuBarIconEngine(QColor ink) : ink_(ink) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    BrandMark::draw(*painter, square, BrandMark::kMenuBarSize, ink_);
  }
  QIconEngine* clone() const override { return new MenuBarIconEngine(ink_); }

private:
  QColor ink_;
};

}  // namespace

QPainterPath BrandMark::outline() {
  // The union's corners in order, clockwise from the upper rectangle's top
  // left; the two concave ones are where an edge of one rectangle meets the
  // other.
  const std::array<std::pair<QPointF, double>, 8> corners{{
      {kUpperRect.topLeft(), kOuterRadius},
      {kUpperRect.topRight(), kOuterRadius},
      {QPointF(kUpperRect.right(), kLowerRect.top()), kInnerRadius},
      {kLowerRect.topRight(), kOuterRadius},
      {kLowerRect.bottomRight(), kOuterRadius},
      {kLowerRect.bottomLeft(), kOuterRadius},
      {QPointF(kLowerRect.left(), kUpperRect.bottom()), kInnerRadius},
      {kUpperRect.bottomLeft(), kOuterRadius},
  }};
  QPainterPath path;
  const std::size_t count = corners.size();
  // Starts halfway along the closing edge, so every corner is drawn alike.
  const QPointF first = corners[count - 1].first;
  const QPointF second = corners[0].first;
  path.moveTo((first + second) / 2);
  for (std::size_t i = 0; i < count; ++i) {
    roundCorner(path, corners[(i + count - 1) % count].first, corners[i].first, corners[(i + 1) % count].first,
                corners[i].second);
  }
  path.closeSubpath();
  return path;
}

std::vector<QRectF> BrandMark::dots() {
  std::vector<QRectF> squares;
  const double rowWidth = 2 * kDotPitch + kDotSide;
  for (const QRectF& rect : {kUpperRect, kLowerRect}) {
    const double left = rect.center().x() - rowWidth / 2;
    const double top = rect.bottom() - kDotLift - kDotSide;
    for (int i = 0; i < 3; ++i) squares.emplace_back(left + i * kDotPitch, top, kDotSide, kDotSide);
  }
  return squares;
}

void BrandMark::draw(QPainter& painter, const QRectF& rect, double size, const QColor& ink) {
  const double scale = rect.width() / kCanvasWidth;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(rect.x() + (rect.width() - kCanvasWidth * scale) / 2,
                    rect.y() + (rect.height() - kCanvasHeight * scale) / 2);
  painter.scale(scale, scale);
  // The outline's bounding box is placed 20 units inside the canvas.
  const QRectF bounds = outline().boundingRect();
  painter.translate(kInset - bounds.x(), kInset - bounds.y());
  painter.setPen(QPen(ink, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(outline());
  if (size >= kDotsFrom) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    for (const QRectF& dot : dots()) painter.drawRoundedRect(dot, kDotRadius, kDotRadius);
  }
  painter.restore();
}

QImage BrandMark::image(double size, double pixelRatio) {
  const int pixels = static_cast<int>(std::ceil(size * pixelRatio));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  draw(painter, QRectF(0, 0, size, size), size, Qt::black);
  painter.end();
  image.setText(QString::fromLatin1(kDescriptionKey), QString::fromLatin1(kAccessibleName));
  return image;
}

const QImage& BrandMark::menuBar() {
  static const QImage made = image(kMenuBarSize);
  return made;
}

const QImage& BrandMark::sidebar() {
  static const QImage made = image(kSidebarSize);
  return made;
}

QImage BrandMark::tinted(const QImage& mark, const QColor& ink) {
  QImage colored = mark.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&colored);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(), colored.deviceIndependentSize()), ink);
  return colored;
}

QIcon BrandMark::menuBarIcon(const QColor& ink) { return QIcon(new MenuBarIconEngine(ink)); }

}  // namespace quandrel
