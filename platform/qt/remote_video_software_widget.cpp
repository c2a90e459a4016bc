#include "platform/qt/remote_video_software_widget.h"

#include <cmath>
#include <cstring>

#include <QPainter>

#include "engine/video/video_pixel_conversion.h"

namespace quandrel::platform {

QImage imageOfPicture(const VideoPicture& picture) {
  if (!picture.isValid()) return {};
  std::optional<VideoPicture> converted;
  if (picture.format == VideoPicture::Format::nv12) {
    converted = VideoPixelConversion::toBgra(picture);
    if (!converted) return {};
  }
  const VideoPicture& bgra = converted ? *converted : picture;
  QImage image(bgra.width, bgra.height, QImage::Format_RGB32);
  const auto rowBytes = static_cast<std::size_t>(bgra.width) * 4;
  for (int row = 0; row < bgra.height; ++row) {
    // RGB32 is 0xffRRGGBB per pixel: B, G, R, 0xff in memory on this
    // little-endian machine; the alpha byte is forced opaque.
    auto* out = image.scanLine(row);
    std::memcpy(out, bgra.luma.data() + static_cast<std::size_t>(row) * bgra.lumaStride, rowBytes);
    for (std::size_t x = 3; x < rowBytes; x += 4) out[x] = 0xff;
  }
  return image;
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

const QImage& RemoteVideoSoftwareWidget::imageOf(const std::shared_ptr<const VideoPicture>& picture) {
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
  const GeometryRect& v = paint->plan.viewport;
  const RemoteFrameContentRect& r = paint->plan.region;
  const QRectF target(v.x / scale, v.y / scale, v.width / scale, v.height / scale);
  const QRectF source(r.x * image.width(), r.y * image.height(), r.width * image.width(), r.height * image.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !paint->plan.nearestFilter);
  painter.drawImage(target, image, source);
  painter.end();
  presentation_.paintFinished();
}

}  // namespace quandrel::platform
