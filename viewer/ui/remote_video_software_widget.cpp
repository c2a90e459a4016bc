#include "viewer/ui/remote_video_software_widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QPaintEvent>
#include <QRegion>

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
    : QWidget(parent),
      images_(std::make_shared<SoftwarePictureImages>()),
      surface_(std::make_shared<CanvasSurface>(
          this, this, [images = images_](const RemoteVideoSurface::Draw& draw) { images->prepare(draw); })) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

RemoteVideoSoftwareWidget::~RemoteVideoSoftwareWidget() { surface_->detach(); }

void RemoteVideoSoftwareWidget::accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) {
  const auto picture = draw.picture;
  std::optional<QRect> area;  // nothing: the whole widget
  if (auto prepared = picture ? images_->take(picture.get()) : std::nullopt) {
    if (screenFollows_ && lastPlan_ && prepared->previous != nullptr && prepared->previous == lastAccepted_) {
      // A paint must follow every picture so that its frame completes.
      area = prepared->changed ? areaOf(*prepared->changed, *picture, *lastPlan_) : QRect(0, 0, 1, 1);
    }
    prepared_.emplace(picture, std::move(prepared->image));
  }
  lastAccepted_ = picture;
  presentation_.accept(std::move(draw), std::move(completion));
  if (area && !area->isEmpty()) {
    update(*area);
  } else {
    update();
  }
}

QRect RemoteVideoSoftwareWidget::areaOf(const SoftwarePictureImages::Region& changed,
                                        const platform::VideoPicture& picture, const RemoteVideoDrawPlan& plan) const {
  const RemoteFrameContentRect& r = plan.region;
  const GeometryRect& v = plan.viewport;
  if (r.width <= 0 || r.height <= 0) return rect();
  const double scale = devicePixelRatioF();
  // Target pixels per picture pixel.
  const double sx = v.width / (r.width * picture.width);
  const double sy = v.height / (r.height * picture.height);
  const QRectF area((v.x + (changed.x - r.x * picture.width) * sx) / scale,
                    (v.y + (changed.y - r.y * picture.height) * sy) / scale, changed.width * sx / scale,
                    changed.height * sy / scale);
  // Smooth sampling reaches past the changed pixels.
  const double margin = 2 + std::max(sx, sy) / scale;
  return area.adjusted(-margin, -margin, margin, margin).toAlignedRect() & rect();
}

const QImage& RemoteVideoSoftwareWidget::imageOf(const std::shared_ptr<const platform::VideoPicture>& picture) {
  if (converted_ != picture) {
    if (prepared_ && prepared_->first == picture) {
      image_ = std::move(prepared_->second);
    } else {
      image_ = imageOfPicture(*picture);
    }
    prepared_.reset();
    converted_ = picture;
  }
  return image_;
}

void RemoteVideoSoftwareWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const bool whole = event->region().contains(rect());
  const double scale = devicePixelRatioF();
  auto paint = presentation_.beginPaint(std::lround(width() * scale), std::lround(height() * scale));
  const QImage* image = paint ? &imageOf(paint->picture) : nullptr;
  if (image == nullptr || image->isNull()) {
    painter.fillRect(rect(), Qt::black);
    screenFollows_ = false;
    if (paint) presentation_.paintFailed();
    return;
  }
  // Black only around the picture (the painter is clipped to the update).
  const GeometryRect& v = paint->plan.viewport;
  const QRect covered(QPoint(static_cast<int>(std::ceil(v.x / scale)), static_cast<int>(std::ceil(v.y / scale))),
                      QPoint(static_cast<int>(std::floor((v.x + v.width) / scale)) - 1,
                             static_cast<int>(std::floor((v.y + v.height) / scale)) - 1));
  for (const QRect& around : QRegion(rect()).subtracted(QRegion(covered))) painter.fillRect(around, Qt::black);
  paintPicture(painter, *image, *paint, scale);
  painter.end();
  const bool planKept = lastPlan_ == paint->plan;
  // The rest of the widget still shows the old geometry: paint it all.
  if (!whole && !planKept) update();
  screenFollows_ = paint->picture == lastAccepted_ && (whole || (screenFollows_ && planKept));
  lastPlan_ = paint->plan;
  presentation_.paintFinished();
}

}  // namespace quandrel
