#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "engine/video/remote_video_presentation.h"
#include "viewer/ui/remote_video_canvas.h"

namespace quandrel {

// Paints pictures with QPainter where OpenGL is unavailable. The renderer
// hands it BGRA pictures (its surface's picture format), converted from
// NV12 on the renderer's decode queue where a frame brought NV12, which it
// draws from their own pixels; a picture of another kind (an NV12 still) is
// converted whole on the CPU with its colour matrix. Only the part of the
// screen where a picture differs from the one before is painted again.
// Frames complete when the paint event that drew them ends.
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

  // The part of the widget that shows `changed` of `picture` drawn with `plan`.
  QRect areaOf(const platform::PictureRect& changed, const platform::VideoPicture& picture,
               const RemoteVideoDrawPlan& plan) const;

  std::shared_ptr<CanvasSurface> surface_;
  RemoteVideoPresentation presentation_;
  std::shared_ptr<const platform::VideoPicture> converted_;
  QImage image_;
  std::shared_ptr<const platform::VideoPicture> lastAccepted_;
  // The plan of the last paint, and whether the whole screen then showed
  // `lastAccepted_` with it: only then may the next picture repaint just
  // the part that changed.
  std::optional<RemoteVideoDrawPlan> lastPlan_;
  bool screenFollows_ = false;
};

// Draws `image` (the paint's picture) into `painter`'s device of `scale`
// device pixels per point with the paint's plan: only the plan's region of
// the picture, into its viewport, nearest-neighbour where the plan says.
void paintPicture(QPainter& painter, const QImage& image, const RemoteVideoPresentation::Paint& paint, double scale);

// The picture as an opaque RGB32 image (NV12 converted with its own matrix);
// a null image for an NV12 picture that names no matrix or an invalid picture.
QImage imageOfPicture(const platform::VideoPicture& picture);
// A BGRA picture as an RGB32 image over its own pixels, which the image
// holds; a null image for another picture or rows a QImage cannot take.
// Its pixels must be opaque (alpha 255, as decoding and conversion give).
QImage imageOverPicture(const std::shared_ptr<const platform::VideoPicture>& picture);

}  // namespace quandrel
