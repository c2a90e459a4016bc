#include "viewer/ui/remote_video_software_widget.h"

#include <cmath>
#include <cstring>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel {

namespace {

// An image over a converted picture's own pixels, which it then owns.
QImage adoptOpaque(platform::VideoPicture&& converted) {
  auto* owned = new platform::VideoPicture(std::move(converted));
  return QImage(
      owned->luma.data(), owned->width, owned->height, static_cast<qsizetype>(owned->lumaStride), QImage::Format_RGB32,
      [](void* picture) { delete static_cast<platform::VideoPicture*>(picture); }, owned);
}

}  // namespace

QImage imageOfPicture(const platform::VideoPicture& picture) {
  if (!picture.isValid()) return {};
  if (picture.format == platform::VideoPicture::Format::nv12) {
    // The conversion writes alpha 255 into tightly packed rows: RGB32 as it is.
    std::optional<platform::VideoPicture> converted = VideoPixelConversion::toBgra(picture);
    if (!converted) return {};
    return adoptOpaque(std::move(*converted));
  }
  QImage image(picture.width, picture.height, QImage::Format_RGB32);
  const auto rowBytes = static_cast<std::size_t>(picture.width) * 4;
  for (int row = 0; row < picture.height; ++row) {
    // RGB32 is 0xffRRGGBB per pixel: B, G, R, 0xff in memory on this
    // little-endian machine; the alpha byte is forced opaque.
    auto* out = image.scanLine(row);
    std::memcpy(out, picture.luma.data() + static_cast<std::size_t>(row) * picture.lumaStride, rowBytes);
    for (std::size_t x = 3; x < rowBytes; x += 4) out[x] = 0xff;
  }
  return image;
}

void paintPicture(QPainter& painter, const QImage& image, const RemoteVideoPresentation::Paint& paint, double scale) {
  const GeometryRect& v = paint.plan.viewport;
  const RemoteFrameContentRect& r = paint.plan.region;
  const QRectF target(v.x / scale, v.y / scale, v.width / scale, v.height / scale);
  const QRectF source(r.x * image.width(), r.y * image.height(), r.width * image.width(), r.height * image.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !paint.plan.nearestFilter);
  painter.drawImage(target, image, source);
}

RemoteVideoSoftwareWidget::RemoteVideoSoftwareWidget(QWidget* parent)
    : QWidget(parent), surface_(std::make_shared<CanvasSurface>(this, this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

RemoteVideoSoftwareWidget::~RemoteVideoSoftwareWidget() { surface_->detach(); }

void RemoteVideoSoftwareWidget::accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) {
  presentation_.accept(std::move(draw), std::move(completion));
  update();
}

const QImage& RemoteVideoSoftwareWidget::imageOf(const std::shared_ptr<const platform::VideoPicture>& picture) {
  if (converted_ != picture) {
    image_ = imageOfPicture(*picture);
    converted_ = picture;
  }
  return image_;
}

void RemoteVideoSoftwareWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const double scale = devicePixelRatioF();
  auto paint = presentation_.beginPaint(std::lround(width() * scale), std::lround(height() * scale));
  if (!paint) return;
  const QImage& image = imageOf(paint->picture);
  if (image.isNull()) {
    presentation_.paintFailed();
    return;
  }
  paintPicture(painter, image, *paint, scale);
  painter.end();
  presentation_.paintFinished();
}

}  // namespace quandrel
