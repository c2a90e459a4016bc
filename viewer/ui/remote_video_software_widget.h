#pragma once

#include <memory>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "engine/video/remote_video_presentation.h"
#include "viewer/ui/remote_video_canvas.h"

namespace quandrel {

// Paints pictures with QPainter where OpenGL is unavailable: NV12 pictures are
// converted to RGB on the CPU with their colour matrix. Frames complete when
// the paint event that drew them ends.
class RemoteVideoSoftwareWidget final : public QWidget, public RemoteVideoCanvas {
public:
  explicit RemoteVideoSoftwareWidget(QWidget* parent = nullptr);
  ~RemoteVideoSoftwareWidget() override;

  void accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) override;
  std::shared_ptr<CanvasSurface> surface() const { return surface_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // The picture as an opaque RGB image; a null image when it cannot be converted.
  const QImage& imageOf(const std::shared_ptr<const platform::VideoPicture>& picture);

  std::shared_ptr<CanvasSurface> surface_;
  RemoteVideoPresentation presentation_;
  std::shared_ptr<const platform::VideoPicture> converted_;
  QImage image_;
};

// Draws `image` (the paint's picture) into `painter`'s device of `scale`
// device pixels per point with the paint's plan: only the plan's region of
// the picture, into its viewport, nearest-neighbour where the plan says.
void paintPicture(QPainter& painter, const QImage& image, const RemoteVideoPresentation::Paint& paint, double scale);

// The picture as an opaque RGB32 image (NV12 converted with its own matrix);
// a null image for an NV12 picture that names no matrix or an invalid picture.
QImage imageOfPicture(const platform::VideoPicture& picture);

}  // namespace quandrel
