#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "engine/video/remote_video_surface.h"

namespace quandrel {

// A widget that paints a renderer's pictures. `accept` runs on the GUI thread.
class RemoteVideoCanvas {
public:
  virtual ~RemoteVideoCanvas() = default;
  virtual void accept(RemoteVideoSurface::Draw draw, RemoteVideoSurface::Completion completion) = 0;
};

// The renderer's surface on a canvas widget that draws pictures of `format`:
// `present` (decode queue) hands the draw to the GUI thread. Once the widget
// is gone, `present` answers false and a draw already on its way completes
// as not drawn.
class CanvasSurface final : public RemoteVideoSurface {
public:
  CanvasSurface(QWidget* widget, RemoteVideoCanvas* canvas, platform::VideoPicture::Format format)
      : widget_(widget), canvas_(canvas), format_(format) {}

  platform::VideoPicture::Format pictureFormat() const override { return format_; }
  bool present(Draw draw, Completion completion) override;
  // Called by the widget's destructor, on the GUI thread.
  void detach();

private:
  std::mutex lock_;
  QWidget* widget_;
  RemoteVideoCanvas* canvas_;
  const platform::VideoPicture::Format format_;
};

}  // namespace quandrel
