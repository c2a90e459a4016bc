#include "platform/qt/remote_video_view.h"

#include <cstdlib>
#include <string_view>

#include <QOpenGLContext>

#include "platform/qt/remote_video_gl_widget.h"
#include "platform/qt/remote_video_software_widget.h"
#include "runtime/clock.h"
#include "runtime/logger.h"

namespace quandrel::platform {

namespace {

RemoteVideoView::Backend chooseBackend() {
  const char* asked = std::getenv(RemoteVideoView::kBackendVariable);
  if (asked != nullptr && std::string_view(asked) == "software") return RemoteVideoView::Backend::software;
  return RemoteVideoView::openGLAvailable() ? RemoteVideoView::Backend::openGL : RemoteVideoView::Backend::software;
}

}  // namespace

bool RemoteVideoView::openGLAvailable() {
  QOpenGLContext context;
  return context.create();
}

std::unique_ptr<RemoteVideoView> RemoteVideoView::create(std::unique_ptr<RemoteFrameDecoder> decoder,
                                                         MainQueue& mainQueue, QWidget* parent,
                                                         std::optional<Backend> forced) {
  std::unique_ptr<RemoteVideoView> view(new RemoteVideoView());
  view->backend_ = forced.value_or(chooseBackend());
  view->decodeQueue_ = std::make_unique<SerialQueue>(RemoteVideoRenderer::kQueueLabel);
  std::shared_ptr<RemoteVideoSurface> surface;
  if (view->backend_ == Backend::openGL) {
    auto* widget = new RemoteVideoGlWidget(parent);
    surface = widget->surface();
    view->widget_ = widget;
  } else {
    auto* widget = new RemoteVideoSoftwareWidget(parent);
    surface = widget->surface();
    view->widget_ = widget;
  }
  static const Logger logger("video-pipeline");
  logger.info("Remote video view uses {}", {pub(view->backend_ == Backend::openGL ? "OpenGL" : "software")});
  view->renderer_ =
      RemoteVideoRenderer::make(std::move(decoder), std::move(surface), *view->decodeQueue_, mainQueue, uptimeNow);
  return view;
}

RemoteVideoView::~RemoteVideoView() {
  // The renderer goes first so that frames the widget still holds complete
  // into nothing; the queue joins last, after any step still running.
  renderer_.reset();
  delete widget_.data();
  decodeQueue_.reset();
}

}  // namespace quandrel::platform
