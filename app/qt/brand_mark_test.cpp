// The brand mark as a template: its outline on the design canvas, the dots
// only from 24 points, and the shared fixed images.

#include "app/qt/brand_mark.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace quandrel {
namespace {

// Whether the image of `size` points, drawn at `ratio` pixels per point,
// covers the design point `at`.
bool covers(const QImage& image, double size, double ratio, QPointF at) {
  const double scale = size / BrandMark::kCanvasWidth;
  const double top = (size - BrandMark::kCanvasHeight * scale) / 2;
  const QPoint pixel(static_cast<int>(at.x() * scale * ratio), static_cast<int>((top + at.y() * scale) * ratio));
  return qAlpha(image.pixel(pixel)) > 128;
}

TEST(BrandMarkTest, TheOutlineLiesInsideTheCanvasAndIsClosed) {
  const QPainterPath outline = BrandMark::outline();
  EXPECT_EQ(outline.boundingRect(), QRectF(20, 20, 356, 302)) << "20 units inside every edge";
  EXPECT_EQ(outline.elementAt(0).x, outline.elementAt(outline.elementCount() - 1).x);
  EXPECT_EQ(outline.elementAt(0).y, outline.elementAt(outline.elementCount() - 1).y);
  int curves = 0;
  for (int i = 0; i < outline.elementCount(); ++i) curves += outline.elementAt(i).isCurveTo();
  EXPECT_EQ(curves, 8) << "eight corners, each one cubic";
  EXPECT_EQ(BrandMark::dots().size(), 6u);
}

TEST(BrandMarkTest, DotsShowFromTwentyFourPointsOn) {
  constexpr double kRatio = 12;
  const QPointF dot = BrandMark::dots().front().center();
  const struct {
    double size;
    bool dots;
  } cases[] = {{BrandMark::kMenuBarSize, false}, {23.9, false}, {24, true}, {BrandMark::kSidebarSize, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QImage image = BrandMark::image(c.size, kRatio);
    EXPECT_EQ(covers(image, c.size, kRatio, dot), c.dots);
    EXPECT_TRUE(covers(image, c.size, kRatio, QPointF(20, 150))) << "the outline's left edge";
  }
  EXPECT_NEAR(BrandMark::kStroke * BrandMark::kMenuBarSize / BrandMark::kCanvasWidth, 1.14, 0.01);
}

TEST(BrandMarkTest, TheFixedImagesAreSharedTemplatesNamedQuandrel) {
  EXPECT_EQ(&BrandMark::menuBar(), &BrandMark::menuBar());
  EXPECT_EQ(BrandMark::menuBar().width(), 18);
  EXPECT_EQ(BrandMark::sidebar().width(), 28);
  EXPECT_EQ(BrandMark::sidebar().text(QStringLiteral("Description")), "Quandrel");
  // Black coverage only: whoever shows it colours it.
  const QImage mark = BrandMark::image(100);
  const QImage red = BrandMark::tinted(mark, Qt::red);
  bool inked = false;
  for (int y = 0; y < mark.height(); ++y) {
    for (int x = 0; x < mark.width(); ++x) {
      const QRgb ink = mark.pixel(x, y);
      EXPECT_EQ(qRed(ink) + qGreen(ink) + qBlue(ink), 0);
      EXPECT_EQ(qAlpha(red.pixel(x, y)), qAlpha(ink));
      inked |= qAlpha(ink) == 255 && qRed(red.pixel(x, y)) == 255;
    }
  }
  EXPECT_TRUE(inked);
  // The tray's icon is drawn at whatever size the panel asks for.
  const QPixmap big = BrandMark::menuBarIcon(Qt::white).pixmap(64, 64);
  EXPECT_EQ(big.size(), QSize(64, 64));
}

}  // namespace
}  // namespace quandrel
