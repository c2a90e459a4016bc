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

// The renderer's surface on a canvas widget: `present` (decode queue) runs
// `prepare` (work for the widget done off its thread, such as converting the
// picture) and hands the draw to the GUI thread. Once the widget is gone,
// `present` answers false and a draw already on its way completes as not
// drawn.
class CanvasSurface final : public RemoteVideoSurface {
public:
  using Prepare = std::function<void(const Draw& draw)>;

  CanvasSurface(QWidget* widget, RemoteVideoCanvas* canvas, Prepare prepare = {})
      : widget_(widget), canvas_(canvas), prepare_(std::move(prepare)) {}

  bool present(Draw draw, Completion completion) override;
  // Called by the widget's destructor, on the GUI thread.
  void detach();

private:
  std::mutex lock_;
  QWidget* widget_;
  RemoteVideoCanvas* canvas_;
  const Prepare prepare_;
};

}  // namespace quandrel
