// What a peer's cursor appearance becomes on this desktop.

#include "viewer/ui/remote_cursor_shapes.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

namespace quandrel {
namespace {

// Cursors and pixmaps need an application object: one on Qt's offscreen
// platform for the whole program.
class RemoteCursorShapesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "viewer_ui_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(argc, argv);
  }
};

Bytes png(int width, int height, QColor colour = QColor(200, 30, 30)) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

RemoteCursorAppearance appearance(Bytes image, double side, double hotX = 0, double hotY = 0) {
  RemoteCursorAppearance result;
  result.image = std::move(image);
  result.width = side;
  result.height = side;
  result.hotX = hotX;
  result.hotY = hotY;
  return result;
}

TEST_F(RemoteCursorShapesTest, StandardStylesBecomeTheDesktopsShapesWhateverTheImage) {
  using S = RemoteSystemCursorStyle;
  const std::pair<S, Qt::CursorShape> cases[] = {
      {S::arrow, Qt::ArrowCursor},
      {S::pointingHand, Qt::PointingHandCursor},
      {S::iBeam, Qt::IBeamCursor},
      {S::crosshair, Qt::CrossCursor},
      {S::openHand, Qt::OpenHandCursor},
      {S::closedHand, Qt::ClosedHandCursor},
      {S::resizeLeftRight, Qt::SizeHorCursor},
      {S::resizeUpDown, Qt::SizeVerCursor},
      {S::operationNotAllowed, Qt::ForbiddenCursor},
      {S::contextualMenu, Qt::ArrowCursor},
      {S::dragCopy, Qt::DragCopyCursor},
      {S::dragLink, Qt::DragLinkCursor},
  };
  for (const auto& [style, shape] : cases) {
    SCOPED_TRACE(static_cast<int>(style));
    EXPECT_EQ(RemoteCursorShapes::shape(style), shape);
    // An image that is no PNG at all is ignored for a standard style.
    RemoteCursorAppearance standard = appearance(Bytes{1, 2, 3}, 16);
    standard.systemStyle = style;
    const std::optional<QCursor> cursor = RemoteCursorShapes::cursor(standard);
    ASSERT_TRUE(cursor.has_value());
    EXPECT_EQ(cursor->shape(), shape);
  }
}

TEST_F(RemoteCursorShapesTest, ImageAppearanceBecomesABitmapCursorWithItsHotSpot) {
  const std::optional<QCursor> cursor = RemoteCursorShapes::cursor(appearance(png(24, 24), 24, 5, 7));
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(cursor->shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor->hotSpot(), QPoint(5, 7));
  const QImage image = cursor->pixmap().toImage();
  ASSERT_EQ(image.size(), QSize(24, 24));
  EXPECT_EQ(image.pixelColor(12, 12), QColor(200, 30, 30));
  // A high-density image keeps its size in points.
  const std::optional<QCursor> dense = RemoteCursorShapes::cursor(appearance(png(48, 48), 24, 12, 12));
  ASSERT_TRUE(dense.has_value());
  EXPECT_DOUBLE_EQ(dense->pixmap().devicePixelRatio(), 2.0);
}

TEST_F(RemoteCursorShapesTest, UnreadableOrOversizedImagesGiveNoCursor) {
  Bytes truncated = png(16, 16);
  truncated.resize(truncated.size() / 2);
  Bytes notPng = png(16, 16);
  notPng[1] = 'X';
  struct Case {
    const char* name;
    RemoteCursorAppearance appearance;
  };
  const Case cases[] = {
      {"not a PNG", appearance(Bytes(100, 0x41), 16)},
      {"signature broken", appearance(notPng, 16)},
      {"truncated", appearance(truncated, 16)},
      {"header states more than the largest side", appearance(png(2000, 1), 16)},
      {"appearance side above 256 points", appearance(png(16, 16), 300)},
      {"no image", appearance(Bytes{}, 16)},
      {"hot spot outside", appearance(png(16, 16), 16, 17, 0)},
      {"image above 48000 bytes", appearance(Bytes(48001, 0), 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(RemoteCursorShapes::cursor(c.appearance).has_value());
  }
}

}  // namespace
}  // namespace quandrel
